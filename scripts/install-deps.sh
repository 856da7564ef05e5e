#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the test command needs and the
# machine lacks: cmake, ninja, clang (with its sanitizer and fuzzer
# runtimes), clang-format, clang-tidy and GoogleTest. Does nothing when all
# are there. Needs root (or sudo) only when something is missing.
set -euo pipefail

missing=()
need_command() {  # command, package
    command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
need_command cmake cmake
need_command ninja ninja-build
need_command clang++ clang
need_command clang-format clang-format
need_command clang-tidy clang-tidy
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a" >/dev/null || missing+=(libclang-rt-dev)

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}"
