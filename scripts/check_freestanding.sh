#!/usr/bin/env bash
# The core needs nothing of a C++ library or of any header: every file of
# src/ compiles with no include path but its own (no system headers, not
# even the compiler's own <stdint.h>), without exceptions or run-time type
# information, for the hosts rustc runs on (Windows with the MSVC ABI
# through clang-cl, macOS and Linux on ARM through clang++, this machine
# through g++, and on x86 32-bit x86 through g++ -m32 with GCC's defaults);
# and the proc macro cargo built links no C++ runtime library.
#
#   scripts/check_freestanding.sh [PROC_MACRO.so]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
first_found() {
    for c in "$@"; do
        if command -v "$c" >/dev/null 2>&1; then
            echo "$c"
            return 0
        fi
    done
    return 1
}
versions() {  # base name: the name, then its versioned forms
    echo "$1"
    for v in 19 18 17 16 15 14; do echo "$1-$v"; done
}
cxx=${CLANGXX:-$(first_found $(versions clang++))} || { echo "no clang++ found" >&2; exit 1; }
cl=${CLANG_CL:-$(first_found $(versions clang-cl))} || { echo "no clang-cl found" >&2; exit 1; }
gxx=${GXX:-$(first_found g++)} || { echo "no g++ found" >&2; exit 1; }

gnu_flags=(-std=c++20 -ffreestanding -nostdinc -nostdinc++ -fno-exceptions -fno-rtti -Wall -Wextra -Wpedantic -Werror -Isrc)
# /X leaves out the system's include paths; -nobuiltininc also clang's own.
cl_flags=(/X -Xclang -nobuiltininc /std:c++20 /GR- /EHs-c- /W4 /WX -Isrc)

# One line per host: its name, then the compiler command (the file and the
# output are appended).
hosts=(
    "x86_64-pc-windows-msvc|$cl ${cl_flags[*]} --target=x86_64-pc-windows-msvc /c /Fo/dev/null"
    "aarch64-apple-darwin|$cxx ${gnu_flags[*]} --target=aarch64-apple-darwin -c -o /dev/null"
    "aarch64-unknown-linux-gnu|$cxx ${gnu_flags[*]} --target=aarch64-unknown-linux-gnu -c -o /dev/null"
    "$(uname -m)-linux (g++)|$gxx ${gnu_flags[*]} -c -o /dev/null"
)
# 32-bit x86 as Debian's i386 g++ targets it: GCC's defaults, i686 without
# SSE (so no 16-byte vector unit); an x86_64 g++ does that with -m32.
case $(uname -m) in
x86_64 | i?86) hosts+=("i686-linux (g++ -m32)|$gxx ${gnu_flags[*]} -m32 -c -o /dev/null") ;;
esac

status=0
files=$(find src -name '*.cpp' | sort)
for host in "${hosts[@]}"; do
    name=${host%%|*}
    read -r -a command <<<"${host#*|}"
    bad=0
    for f in $files; do
        if ! "${command[@]}" "$f"; then
            echo "FAILED: $f for $name" >&2
            bad=1
        fi
    done
    if [ $bad -eq 0 ]; then
        echo "ok: $(wc -w <<<"$files") files of src/ compile with no header for $name"
    else
        status=1
    fi
done

so=${1:-}
if [ -z "$so" ]; then
    so=$(ls -t target/debug/deps/libquillet_proc_macros-*.so 2>/dev/null | head -n 1)
fi
if [ -n "$so" ] && [ -f "$so" ]; then
    if ldd "$so" | grep -E 'libstdc\+\+|libc\+\+|libsupc\+\+'; then
        echo "FAILED: $so links a C++ runtime library" >&2
        status=1
    elif nm -D --undefined-only "$so" | grep -E '__cxa_(guard|pure_virtual|throw|begin_catch|allocate_exception)|__gxx_personality|_Znwm|_ZdlPv|_ZSt|_ZNSt'; then
        echo "FAILED: $so needs C++ runtime symbols" >&2
        status=1
    else
        echo "ok: $(basename "$so") links no C++ runtime library"
    fi
else
    echo "FAILED: no built proc macro found (run cargo build first)" >&2
    status=1
fi
exit $status
