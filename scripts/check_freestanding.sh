#!/usr/bin/env bash
# The core needs nothing of a C++ library or of the system's headers: every
# file of src/ compiles freestanding, without the standard library's
# headers, exceptions or run-time type information, for the hosts rustc runs
# on (Windows with the MSVC ABI, macOS and Linux on ARM); and the proc macro
# cargo built links no C++ runtime library.
#
#   scripts/check_freestanding.sh [PROC_MACRO.so]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
cxx=${CLANGXX:-}
if [ -z "$cxx" ]; then
    for c in clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14; do
        if command -v "$c" >/dev/null 2>&1; then
            cxx=$c
            break
        fi
    done
fi
[ -n "$cxx" ] || { echo "no clang++ found" >&2; exit 1; }

status=0
targets=(x86_64-pc-windows-msvc aarch64-apple-darwin aarch64-unknown-linux-gnu)
files=$(find src -name '*.cpp' | sort)
for target in "${targets[@]}"; do
    bad=0
    for f in $files; do
        if ! "$cxx" -std=c++20 -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -Wall -Wextra -Werror \
            -Isrc --target="$target" -c "$f" -o /dev/null; then
            echo "FAILED: $f for $target" >&2
            bad=1
        fi
    done
    if [ $bad -eq 0 ]; then
        echo "ok: $(wc -w <<<"$files") files of src/ compile freestanding for $target"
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
