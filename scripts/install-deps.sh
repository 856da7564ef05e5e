#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the test command needs and the
# machine lacks: cmake, ninja, clang (with its sanitizer and fuzzer
# runtimes), clang-format, clang-tidy, GoogleTest, ccache (the build
# script's end-to-end check of a compiler cache), and for the simulated
# host builds clang-cl, llvm-lib, llvm-ar, llvm-nm and llvm-readobj (found
# under plain or versioned names: clang-cl-14, /usr/lib/llvm-14/bin/...).
# Does nothing when all are there. Needs root (or sudo) only when something
# is missing. scripts/test.sh runs it first.
#
#   scripts/install-deps.sh [--oldest-rust]
#
# --oldest-rust: Debian's rustc and cargo (Rust 1.63, in /usr/bin), the
# oldest compiler the published crate supports, and nothing else; only
# scripts/check_oldest_rust.sh needs them.
set -euo pipefail

missing=()
need_command() {  # command, package
    command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
# need_llvm_tool NAME PACKAGE: NAME on PATH, as NAME-<version>, or in
# /usr/lib/llvm-*/bin.
need_llvm_tool() {
    command -v "$1" >/dev/null 2>&1 && return
    grep -qE "^$1-[0-9]+$" < <(compgen -c) && return
    compgen -G "/usr/lib/llvm-*/bin/$1" >/dev/null && return
    missing+=("$2")
}
if [ "${1:-}" = --oldest-rust ]; then
    [ -x /usr/bin/rustc ] || missing+=(rustc)
    [ -x /usr/bin/cargo ] || missing+=(cargo)
else
    need_command cmake cmake
    need_command ninja ninja-build
    need_command clang++ clang
    need_command clang-format clang-format
    need_command clang-tidy clang-tidy
    need_command ccache ccache
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a" >/dev/null || missing+=(libclang-rt-dev)
    need_llvm_tool clang-cl clang-tools
    for tool in llvm-lib llvm-ar llvm-nm llvm-readobj; do
        need_llvm_tool "$tool" llvm
    done
fi

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}"
