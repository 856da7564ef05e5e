#!/usr/bin/env bash
# Host builds this Linux machine cannot do for real, simulated: the build
# script, compiled as cargo compiles it, run with the environment cargo
# gives it on
#   x86_64-pc-windows-msvc  with the tools named: CXX=clang-cl, AR=llvm-lib
#                           (MSVC-style commands);
#   x86_64-pc-windows-msvc  in an ordinary shell: no CXX, AR or INCLUDE, no
#                           MSVC tool on PATH, ProgramFiles(x86) pointing at
#                           a fake Visual Studio whose vswhere.exe is a
#                           script and whose cl.exe and lib.exe run LLVM's
#                           clang-cl and llvm-lib, which the build script
#                           must find there; and the same tree without the
#                           VC tools, where it must stop with its message
#                           saying where it looked and what to set;
#   aarch64-apple-darwin    (CXX=clang++ --target=aarch64-apple-darwin
#                            through CXXFLAGS, AR=llvm-ar).
# Each build must succeed and hand the linker COFF (resp. Mach-O) objects,
# or the archive of them where AR names the archiver, that define the
# core's entry points and leave no C++ runtime symbol undefined; the
# script prints the cargo: link lines that host would get and the symbols
# the core takes from the C library.
#
# What is simulated: the compiler and archiver are LLVM's stand-ins for the
# host's own (clang-cl for cl.exe, llvm-lib for lib.exe, clang++ and
# llvm-ar for Apple's), and nothing is linked or run on the host. The fake
# Visual Studio's paths are this machine's: the build script joins paths
# with the separator of the machine it runs on and runs vswhere.exe as a
# program, so its search takes the same steps as on Windows. The clang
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

# The build script, compiled the way cargo compiles it, with the search for
# Visual Studio that it compiles only where it runs on Windows.
mkdir -p "$work"
script=$work/build-script-build
if ! rustc --edition 2021 --crate-name build_script_build --crate-type bin --cfg quillet_msvc_search -o "$script" build.rs; then
    echo "FAILED: rustc could not compile build.rs" >&2
    exit 1
fi

# C++ runtime symbols, Itanium (with Mach-O's extra leading underscore) and
# Microsoft manglings: exception and RTTI support, operator new/delete,
# anything of namespace std, type information, thread-safe statics, pure
# virtual calls.
runtime_symbols='^_?(__cxa_|__gxx_personality|_Unwind_Resume|__dynamic_cast|_Zn[wa]|_Zd[la]|_ZN?K?St|_ZT[IS]|_ZTVN10__cxxabiv)|^\?\?[23]@|^\?\?_[UV]@|@std@@|^__CxxFrameHandler|^_CxxThrowException|^__std_|^_purecall$|^__RTDynamicCast|type_info@@|^_Init_thread_'

# run_build_script NAME TRIPLE VAR=VALUE...: runs the build script for
# TRIPLE with the variables cargo gives it and VAR=VALUE (and no others),
# its output in $work/NAME/stdout and stderr, its OUT_DIR $work/NAME/out.
run_build_script() {
    local name=$1 triple=$2
    shift 2
    local out=$work/$name/out
    rm -rf "$work/$name"
    mkdir -p "$out"
    env -i PATH="$PATH" HOME="${HOME:-/tmp}" \
        CARGO="$(command -v cargo || echo cargo)" RUSTC=rustc RUSTDOC=rustdoc \
        CARGO_MANIFEST_DIR="$root" CARGO_MANIFEST_PATH="$root/Cargo.toml" \
        CARGO_PKG_NAME=quillet_proc_macros CARGO_PKG_VERSION=0.1.0 CARGO_CRATE_NAME=quillet_proc_macros \
        TARGET="$triple" HOST="$triple" OUT_DIR="$out" NUM_JOBS="$jobs" \
        OPT_LEVEL=0 PROFILE=debug DEBUG=true CARGO_ENCODED_RUSTFLAGS= CARGO_CFG_PANIC=unwind \
        CARGO_CFG_TARGET_ENDIAN=little CARGO_CFG_TARGET_POINTER_WIDTH=64 \
        CARGO_CFG_TARGET_HAS_ATOMIC=8,16,32,64,ptr \
        "$@" "$script" >"$work/$name/stdout" 2>"$work/$name/stderr"
}

# simulate NAME TRIPLE FORMAT ENTRY_PREFIX LINKED VAR=VALUE...: runs the
# build script for TRIPLE with cargo's variables and VAR=VALUE, then checks
# what it hands the linker (its cargo:rustc-link-arg= lines): the archive
# LINKED (when a variable names the archiver), or the objects themselves
# (LINKED "objects"); every object of FORMAT (llvm-readobj's "Format"),
# ENTRY_PREFIX + the entry points defined, no C++ runtime symbol undefined.
simulate() {
    local name=$1 triple=$2 format=$3 prefix=$4 linked=$5
    shift 5
    local out=$work/$name/out
    printf '\n=== simulated host: %s (%s) ===\n' "$triple" "$*"
    if ! run_build_script "$name" "$triple" "$@"; then
        echo "FAILED: the build script failed for $triple:" >&2
        cat "$work/$name/stderr" >&2
        return 1
    fi
    local files=()
    mapfile -t files < <(sed -n 's/^cargo:rustc-link-arg=//p' "$work/$name/stdout")
    # What it links is in a directory of its run's, in OUT_DIR.
    local file
    for file in "${files[@]}"; do
        if [ "$(dirname "$(dirname "$file")")" != "$out" ]; then
            echo "FAILED: the build script links $file, not a file of its own run's, for $triple" >&2
            return 1
        fi
    done
    if [ "$linked" != objects ] && { [ "${#files[@]}" -ne 1 ] || [ "$(basename "${files[0]}")" != "$linked" ]; }; then
        echo "FAILED: the build script links ${files[*]:-nothing}, not its archive $linked, for $triple" >&2
        return 1
    fi
    if [ "${#files[@]}" -eq 0 ] || ! ls "${files[@]}" >/dev/null; then
        echo "FAILED: the build script links no file that is there for $triple" >&2
        return 1
    fi
    local what=$linked members formats bad=0
    if [ "$linked" = objects ]; then
        members=${#files[@]}
    else
        members=$("$llvm_ar" t "${files[0]}" | wc -l)
    fi
    formats=$("$llvm_readobj" --file-headers "${files[@]}" | grep '^Format: ' | sort | uniq -c)
    if [ "$members" -eq 0 ] || [ "$(wc -l <<<"$formats")" -ne 1 ] || ! grep -qx " *$members Format: $format" <<<"$formats"; then
        echo "FAILED: $what: not $members objects of format $format:" >&2
        echo "$formats" >&2
        bad=1
    else
        echo "ok: $what: $members objects, all $format"
    fi
    local defined undefined
    defined=$("$llvm_nm" --defined-only --extern-only --format=just-symbols "${files[@]}" 2>/dev/null | grep -v ':$' | grep -v '^$' | sort -u)
    for entry in quillet_expand quillet_free_expansion; do
        if grep -qx "$prefix$entry" <<<"$defined"; then
            echo "ok: $what: defines $prefix$entry"
        else
            echo "FAILED: $what: does not define $prefix$entry" >&2
            bad=1
        fi
    done
    undefined=$("$llvm_nm" --undefined-only --format=just-symbols "${files[@]}" 2>/dev/null | grep -v ':$' | grep -v '^$' | sort -u | comm -23 - <(echo "$defined"))
    local runtime
    runtime=$(grep -E "$runtime_symbols" <<<"$undefined")
    if [ -n "$runtime" ]; then
        echo "FAILED: $what: needs C++ runtime symbols:" >&2
        echo "$runtime" >&2
        bad=1
    else
        echo "ok: no C++ runtime symbol undefined; from the C library: $(tr '\n' ' ' <<<"$undefined")"
    fi
    echo "cargo: link lines for $triple:"
    grep '^cargo:rustc-link' "$work/$name/stdout" | sed "s|$out/|OUT_DIR/|; s/^/  /"
    if grep -q '^cargo:rustc-link-lib=' "$work/$name/stdout"; then
        echo "FAILED: the build script links a library for $triple" >&2
        bad=1
    fi
    return $bad
}

# fake_visual_studio ROOT WITH_VC_TOOLS: a Program Files (x86) and a
# Program Files under ROOT, with Visual Studio's installer (its vswhere.exe a
# script that answers the one question the build script asks, as the real
# one does: the newest installation that has the x64 VC tools) and, if
# WITH_VC_TOOLS is 1, an installation with the x64 VC tools of two versions,
# whose cl.exe and lib.exe run clang-cl and llvm-lib and log each call to
# ROOT/calls. No LLVM in Program Files.
fake_visual_studio() {
    local root=$1 with_tools=$2
    local vs="$root/Program Files (x86)/Microsoft Visual Studio/2022/BuildTools"
    local installer="$root/Program Files (x86)/Microsoft Visual Studio/Installer"
    local wanted="-latest -prerelease -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath"
    rm -rf "$root"
    mkdir -p "$installer" "$vs" "$root/Program Files"
    {
        echo '#!/bin/sh'
        echo '# Stands in for vswhere.exe.'
        echo "if [ \"\$*\" != \"$wanted\" ]; then"
        echo '    echo "vswhere.exe: arguments not expected: $*" >&2'
        echo '    exit 87'
        echo 'fi'
        echo "if [ -d \"$vs/VC/Tools/MSVC\" ]; then printf '%s\\r\\n' \"$vs\"; fi"
    } >"$installer/vswhere.exe"
    chmod +x "$installer/vswhere.exe"
    [ "$with_tools" = 1 ] || return 0
    mkdir -p "$vs/VC/Auxiliary/Build"
    printf '14.38.33130\r\n' >"$vs/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"
    local version bin
    for version in 14.29.30133 14.38.33130; do
        bin="$vs/VC/Tools/MSVC/$version/bin/Hostx64/x64"
        mkdir -p "$bin"
        # clang-cl takes the target from its own host by default; the
        # simulated host is x86_64 whatever this machine is.
        printf '#!/bin/sh\necho "cl.exe %s" >>"%s/calls"\nexec "%s" --target=x86_64-pc-windows-msvc "$@"\n' \
            "$version" "$root" "$(command -v "$clang_cl")" >"$bin/cl.exe"
        printf '#!/bin/sh\necho "lib.exe %s" >>"%s/calls"\nexec "%s" "$@"\n' \
            "$version" "$root" "$(command -v "$llvm_lib")" >"$bin/lib.exe"
        chmod +x "$bin/cl.exe" "$bin/lib.exe"
    done
}

windows_vars=(CARGO_CFG_TARGET_OS=windows CARGO_CFG_TARGET_ENV=msvc CARGO_CFG_TARGET_ARCH=x86_64
    CARGO_CFG_TARGET_FAMILY=windows CARGO_CFG_TARGET_VENDOR=pc CARGO_CFG_WINDOWS=)

status=0
# The tools named, as in any shell. clang-cl takes the target from its own
# host by default; the simulated host is x86_64 whatever this machine is.
simulate windows-msvc x86_64-pc-windows-msvc COFF-x86-64 "" quillet_core.lib "${windows_vars[@]}" \
    CXX="$clang_cl" CXXFLAGS=--target=x86_64-pc-windows-msvc AR="$llvm_lib" || status=1

# An ordinary shell: no CXX, AR, CXXFLAGS or INCLUDE (run_build_script
# starts from an empty environment), no MSVC tool on PATH; the tools found
# through vswhere.exe.
for tool in cl.exe lib.exe cl lib; do
    if command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is on PATH; the ordinary shell's simulation needs it not to be" >&2
        status=1
    fi
done
fake=$work/fake-windows
fake_visual_studio "$fake" 1
# No variable names the archiver, so no archive is made: the objects are
# linked as they are.
if simulate windows-shell x86_64-pc-windows-msvc COFF-x86-64 "" objects "${windows_vars[@]}" \
    "ProgramFiles(x86)=$fake/Program Files (x86)" "ProgramFiles=$fake/Program Files"; then
    if grep -qx 'cl.exe 14.38.33130' "$fake/calls" && ! grep -qv '^cl.exe 14.38.33130$' "$fake/calls"; then
        echo "ok: the build script found and ran the default tools version's cl.exe ($(grep -c '^cl' "$fake/calls") compilations), and no archiver"
    else
        echo "FAILED: the fake Visual Studio's default cl.exe was not the tool run, or an archiver ran:" >&2
        cat "$fake/calls" >&2
        status=1
    fi
else
    status=1
fi

# The same tree without the VC tools: one message, saying where the build
# script looked and what to set.
printf '\n=== simulated host: x86_64-pc-windows-msvc, an ordinary shell, Visual Studio without the VC tools ===\n'
fake_visual_studio "$fake" 0
if run_build_script windows-shell-no-tools x86_64-pc-windows-msvc "${windows_vars[@]}" \
    "ProgramFiles(x86)=$fake/Program Files (x86)" "ProgramFiles=$fake/Program Files"; then
    echo "FAILED: the build script succeeded without any C++ compiler" >&2
    status=1
else
    message=$(cat "$work/windows-shell-no-tools/stderr")
    missing=0
    for part in \
        "quillet_proc_macros: found no C++ compiler for x86_64-pc-windows-msvc; looked for:" \
        "  - cl.exe on PATH (a Developer Command Prompt for Visual Studio puts it there): not there" \
        "  - a Developer Command Prompt's VCToolsInstallDir or VCINSTALLDIR: neither is set" \
        "(Microsoft.VisualStudio.Component.VC.Tools.x86.x64), asked of $fake/Program Files (x86)/Microsoft Visual Studio/Installer/vswhere.exe: it found no installation with them" \
        "  - LLVM's clang-cl.exe and llvm-lib.exe in $fake/Program Files/LLVM/bin: there is no " \
        "or name the tools: set CXX and AR, e.g. CXX=clang-cl and AR=llvm-lib"; do
        if ! grep -qF -- "$part" <<<"$message"; then
            echo "FAILED: the message lacks: $part" >&2
            missing=1
        fi
    done
    if [ "$(wc -l <<<"$message")" -ne 6 ]; then
        echo "FAILED: the message is not the six lines expected" >&2
        missing=1
    fi
    if [ $missing -eq 0 ]; then
        echo "ok: the build script stopped with its message:"
        sed 's/^/  | /' <<<"$message"
    else
        echo "$message" >&2
        status=1
    fi
fi

# This machine has no macOS SDK, and the core needs none (it includes no
# header at all): -nostdlibinc keeps any system header out.
# llvm-ar writes the archive format of the machine it runs on; on a Mac that
# is Darwin's, which --format=darwin asks for here.
simulate macos aarch64-apple-darwin "Mach-O arm64" _ libquillet_core.a \
    CARGO_CFG_TARGET_OS=macos CARGO_CFG_TARGET_ENV= CARGO_CFG_TARGET_ARCH=aarch64 \
    CARGO_CFG_TARGET_FAMILY=unix CARGO_CFG_TARGET_VENDOR=apple CARGO_CFG_UNIX= \
    CXX="$clangxx" CXXFLAGS="--target=aarch64-apple-darwin -nostdlibinc" AR="$llvm_ar --format=darwin" || status=1

if [ $status -eq 0 ]; then
    printf '\nok: every simulated host build passed\n'
else
    printf '\nFAILED: a simulated host build failed\n' >&2
fi
exit $status
