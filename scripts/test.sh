#!/usr/bin/env bash
# Runs every test from a fresh clone: first installs what the machine lacks
# (scripts/install-deps.sh), then the C++ core's unit tests built with g++
# and with clang++, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz corpus replayed in each), the Rust
# side (the proc-macro crate, the build script's unit tests, the stand-in
# runtime and the end-to-end tests through rustc), the core freestanding,
# the Windows/MSVC and macOS host builds simulated (scripts/simulate_hosts.sh),
# and the project's conventions.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash "$root/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

section() { printf '\n=== %s ===\n' "$*"; }

cxx_suite() {  # name, compiler, extra cmake args...
    local name=$1 compiler=$2
    shift 2
    section "C++ unit tests: $name"
    cmake -S "$root" -B "$root/build/$name" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" "$@" >/dev/null
    ninja -C "$root/build/$name" -j "$jobs"
    ctest --test-dir "$root/build/$name" --output-on-failure -j "$jobs"
}

cxx_suite gcc g++
cxx_suite clang clang++
cxx_suite sanitize clang++ -DQUILLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

section "Rust: build and tests through rustc"
cargo build --offline --workspace
cargo test --offline --workspace

section "Freestanding core: src/ for three hosts' targets, no C++ runtime linked"
bash "$root/scripts/check_freestanding.sh"

section "Simulated hosts: the build script on Windows/MSVC (clang-cl, llvm-lib) and macOS (clang++, llvm-ar)"
bash "$root/scripts/simulate_hosts.sh"

section "Conventions: formatting, clippy, rustdoc, clang-tidy, packaging, both C++ compilers"
bash "$root/scripts/check_style.sh" "$root/build/gcc"
