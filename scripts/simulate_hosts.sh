#!/usr/bin/env bash
# Two host builds this Linux machine cannot do for real, simulated: the
# build script, compiled as cargo compiles it, run with the environment
# cargo gives it on
#   x86_64-pc-windows-msvc  (CXX=clang-cl, AR=llvm-lib: MSVC-style commands)
#   aarch64-apple-darwin    (CXX=clang++ --target=aarch64-apple-darwin
#                            through CXXFLAGS, AR=llvm-ar)
# Each must succeed and leave an archive of COFF (resp. Mach-O) objects that
# defines the bridge's entry points and leaves no C++ runtime symbol
# undefined; the script prints the cargo: link lines that host would get
# and the symbols the archive takes from the C library.
#
# What is simulated: the compiler and archiver are LLVM's stand-ins for the
# host's own (clang-cl for cl.exe, llvm-lib for lib.exe, clang++ and
# llvm-ar for Apple's), and nothing is linked or run on the host. The clang
# tools are found under plain or versioned names (clang-cl-14,
# /usr/lib/llvm-14/bin/clang-cl, ...); scripts/install-deps.sh installs them.
#
#   scripts/simulate_hosts.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD
work=${CARGO_TARGET_DIR:-$root/target}/simulate-hosts
jobs=$(nproc 2>/dev/null || echo 2)

# find_tool NAME: NAME on PATH, else its newest versioned name on PATH
# (NAME-14), else the newest /usr/lib/llvm-*/bin/NAME.
find_tool() {
    local name=$1 found
    if command -v "$name" >/dev/null 2>&1; then
        echo "$name"
        return 0
    fi
    found=$(compgen -c | grep -E "^${name//+/\\+}-[0-9]+$" | sort -V -r | head -n 1)
    if [ -n "$found" ]; then
        echo "$found"
        return 0
    fi
    found=$(ls -d /usr/lib/llvm-*/bin/"$name" 2>/dev/null | sort -V -r | head -n 1)
    if [ -n "$found" ]; then
        echo "$found"
        return 0
    fi
    echo "simulate_hosts: $name not found (as $name, $name-N or /usr/lib/llvm-*/bin/$name); run scripts/install-deps.sh" >&2
    return 1
}

clang_cl=$(find_tool clang-cl) || exit 1
clangxx=$(find_tool clang++) || exit 1
llvm_lib=$(find_tool llvm-lib) || exit 1
llvm_ar=$(find_tool llvm-ar) || exit 1
llvm_nm=$(find_tool llvm-nm) || exit 1
llvm_readobj=$(find_tool llvm-readobj) || exit 1

# The build script, compiled the way cargo compiles it.
mkdir -p "$work"
script=$work/build-script-build
if ! rustc --edition 2021 --crate-name build_script_build --crate-type bin -o "$script" build.rs; then
    echo "FAILED: rustc could not compile build.rs" >&2
    exit 1
fi

# C++ runtime symbols, Itanium (with Mach-O's extra leading underscore) and
# Microsoft manglings: exception and RTTI support, operator new/delete,
# anything of namespace std, type information, thread-safe statics, pure
# virtual calls.
runtime_symbols='^_?(__cxa_|__gxx_personality|_Unwind_Resume|__dynamic_cast|_Zn[wa]|_Zd[la]|_ZN?K?St|_ZT[IS]|_ZTVN10__cxxabiv)|^\?\?[23]@|^\?\?_[UV]@|@std@@|^__CxxFrameHandler|^_CxxThrowException|^__std_|^_purecall$|^__RTDynamicCast|type_info@@|^_Init_thread_'

# simulate NAME TRIPLE FORMAT ENTRY_PREFIX LIBRARY VAR=VALUE...: runs the
# build script for TRIPLE with cargo's variables and VAR=VALUE, then checks
# the archive LIBRARY it leaves: every member of FORMAT (llvm-readobj's
# "Format"), ENTRY_PREFIX + the entry points defined, no C++ runtime
# symbol undefined.
simulate() {
    local name=$1 triple=$2 format=$3 prefix=$4 library=$5
    shift 5
    local out=$work/$name/out
    rm -rf "$work/$name"
    mkdir -p "$out"
    printf '\n=== simulated host: %s (%s) ===\n' "$triple" "$*"
    if ! env -i PATH="$PATH" HOME="${HOME:-/tmp}" \
        CARGO="$(command -v cargo || echo cargo)" RUSTC=rustc RUSTDOC=rustdoc \
        CARGO_MANIFEST_DIR="$root" CARGO_MANIFEST_PATH="$root/Cargo.toml" \
        CARGO_PKG_NAME=quillet_proc_macros CARGO_PKG_VERSION=0.1.0 CARGO_CRATE_NAME=quillet_proc_macros \
        TARGET="$triple" HOST="$triple" OUT_DIR="$out" NUM_JOBS="$jobs" \
        OPT_LEVEL=0 PROFILE=debug DEBUG=true CARGO_ENCODED_RUSTFLAGS= CARGO_CFG_PANIC=unwind \
        CARGO_CFG_TARGET_ENDIAN=little CARGO_CFG_TARGET_POINTER_WIDTH=64 \
        CARGO_CFG_TARGET_HAS_ATOMIC=8,16,32,64,ptr \
        "$@" "$script" >"$work/$name/stdout" 2>"$work/$name/stderr"; then
        echo "FAILED: the build script failed for $triple:" >&2
        cat "$work/$name/stderr" >&2
        return 1
    fi
    local archive=$out/$library
    if [ ! -f "$archive" ]; then
        echo "FAILED: no $library in OUT_DIR for $triple" >&2
        return 1
    fi
    local members formats bad=0
    members=$("$llvm_ar" t "$archive" | wc -l)
    formats=$("$llvm_readobj" --file-headers "$archive" | grep '^Format: ' | sort | uniq -c)
    if [ "$members" -eq 0 ] || [ "$(wc -l <<<"$formats")" -ne 1 ] || ! grep -qx " *$members Format: $format" <<<"$formats"; then
        echo "FAILED: $library is not $members objects of format $format:" >&2
        echo "$formats" >&2
        bad=1
    else
        echo "ok: $library holds $members objects, all $format"
    fi
    local defined undefined
    defined=$("$llvm_nm" --defined-only --extern-only --format=just-symbols "$archive" 2>/dev/null | grep -v ':$' | sort -u)
    for entry in quillet_bridge_expand quillet_bridge_free; do
        if grep -qx "$prefix$entry" <<<"$defined"; then
            echo "ok: $library defines $prefix$entry"
        else
            echo "FAILED: $library does not define $prefix$entry" >&2
            bad=1
        fi
    done
    undefined=$("$llvm_nm" --undefined-only --format=just-symbols "$archive" 2>/dev/null | grep -v ':$' | grep -v '^$' | sort -u | comm -23 - <(echo "$defined"))
    local runtime
    runtime=$(grep -E "$runtime_symbols" <<<"$undefined")
    if [ -n "$runtime" ]; then
        echo "FAILED: $library needs C++ runtime symbols:" >&2
        echo "$runtime" >&2
        bad=1
    else
        echo "ok: no C++ runtime symbol undefined; from the C library: $(tr '\n' ' ' <<<"$undefined")"
    fi
    echo "cargo: link lines for $triple:"
    grep '^cargo:rustc-link' "$work/$name/stdout" | sed 's/^/  /'
    if grep '^cargo:rustc-link-lib=' "$work/$name/stdout" | grep -qv '=static=quillet_core$'; then
        echo "FAILED: the build script links a library besides the core for $triple" >&2
        bad=1
    fi
    return $bad
}

status=0
# clang-cl takes the target from its own host by default; the simulated
# host is x86_64 whatever this machine is.
simulate windows-msvc x86_64-pc-windows-msvc COFF-x86-64 "" quillet_core.lib \
    CARGO_CFG_TARGET_OS=windows CARGO_CFG_TARGET_ENV=msvc CARGO_CFG_TARGET_ARCH=x86_64 \
    CARGO_CFG_TARGET_FAMILY=windows CARGO_CFG_TARGET_VENDOR=pc CARGO_CFG_WINDOWS= \
    CXX="$clang_cl" CXXFLAGS=--target=x86_64-pc-windows-msvc AR="$llvm_lib" || status=1
# This machine has no macOS SDK, and the core needs none: -nostdlibinc
# leaves clang's own <stdint.h> and <stddef.h>, all the core includes.
# llvm-ar writes the archive format of the machine it runs on; on a Mac that
# is Darwin's, which --format=darwin asks for here.
simulate macos aarch64-apple-darwin "Mach-O arm64" _ libquillet_core.a \
    CARGO_CFG_TARGET_OS=macos CARGO_CFG_TARGET_ENV= CARGO_CFG_TARGET_ARCH=aarch64 \
    CARGO_CFG_TARGET_FAMILY=unix CARGO_CFG_TARGET_VENDOR=apple CARGO_CFG_UNIX= \
    CXX="$clangxx" CXXFLAGS="--target=aarch64-apple-darwin -nostdlibinc" AR="$llvm_ar --format=darwin" || status=1

if [ $status -eq 0 ]; then
    printf '\nok: both simulated host builds passed\n'
else
    printf '\nFAILED: a simulated host build failed\n' >&2
fi
exit $status
