#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the test command needs and the
# machine lacks: cmake, ninja, clang (with its sanitizer and fuzzer
# runtimes), clang-format, clang-tidy, GoogleTest, ccache (the build
# script's end-to-end check of a compiler cache), and for the simulated
# host builds clang-cl, llvm-lib, llvm-ar, llvm-nm and llvm-readobj (found
# under plain or versioned names: clang-cl-14, /usr/lib/llvm-14/bin/...).
# Does nothing when all are there. Needs root (or sudo) only when something
# is missing. On a machine without apt-get it installs nothing: it says what
# to install and exits 1. scripts/test.sh runs it first.
#
#   scripts/install-deps.sh [--missing] [--oldest-rust | --foreign-hosts | NAME...]
#
# The selection: with none, what the test command's parts need but the two
# below. NAME...: only those of the needs below. --oldest-rust: Debian's
# rustc and cargo (Rust 1.63, in /usr/bin) with its standard library for
# Windows (x86_64-pc-windows-gnu), the oldest compiler the published crate
# supports, and nothing else; only scripts/check_oldest_rust.sh needs them.
# --foreign-hosts: what scripts/check_foreign_hosts.sh needs: Debian's
# rustc and cargo (without the Windows standard library), debootstrap,
# qemu-user-static, the s390x cross g++, cmake and ninja.
# --missing: prints the name of each need of the selection that the
# machine lacks, one a line, and installs nothing (scripts/test.sh asks it
# for each part's selection).
set -euo pipefail

# The needs, one a line: name | Debian packages | how to tell it is there.
# The checks: `command C...` (each on PATH), `llvm T...` (each on PATH, as
# T-<version>, or in /usr/lib/llvm-*/bin), `file F...`, `glob PATTERN`.
needs=(
    "cmake        | cmake           | command cmake"
    "ninja        | ninja-build     | command ninja"
    "clang        | clang           | command clang++"
    "clang-format | clang-format    | command clang-format"
    "clang-tidy   | clang-tidy      | command clang-tidy"
    "ccache       | ccache          | command ccache"
    "gtest        | libgtest-dev    | file /usr/include/gtest/gtest.h"
    "clang-rt     | libclang-rt-dev | glob /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a"
    "clang-cl     | clang-tools     | llvm clang-cl"
    "llvm         | llvm            | llvm llvm-lib llvm-ar llvm-nm llvm-readobj"
    "rust-1.63    | rustc cargo     | file /usr/bin/rustc /usr/bin/cargo"
    "rust-1.63-windows | libstd-rust-dev-windows | glob /usr/lib/rustlib/x86_64-pc-windows-gnu/lib/libstd-*.rlib"
    "debootstrap  | debootstrap     | command debootstrap"
    "qemu-s390x   | qemu-user-static | command qemu-s390x-static"
    "g++-s390x    | g++-s390x-linux-gnu | command s390x-linux-gnu-g++"
)
# What the test command's parts need, unless asked for other names: all
# but the oldest Rust's and the foreign hosts' needs, which their parts
# install themselves, last.
default_needs=(cmake ninja clang clang-format clang-tidy ccache gtest clang-rt clang-cl llvm)

field() {  # entry, index: that field, trimmed
    local fields value
    IFS='|' read -r -a fields <<<"$1"
    value=${fields[$2]}
    value=${value#"${value%%[![:space:]]*}"}
    printf '%s' "${value%"${value##*[![:space:]]}"}"
}

present() {  # check words...
    local kind=$1 item
    shift
    for item in "$@"; do
        case $kind in
            command) command -v "$item" >/dev/null 2>&1 || return 1 ;;
            llvm)
                command -v "$item" >/dev/null 2>&1 && continue
                grep -qE "^$item-[0-9]+$" < <(compgen -c) && continue
                compgen -G "/usr/lib/llvm-*/bin/$item" >/dev/null || return 1
                ;;
            file) [ -e "$item" ] || return 1 ;;
            glob) compgen -G "$item" >/dev/null || return 1 ;;
        esac
    done
}

entry_of() {  # name
    local entry
    for entry in "${needs[@]}"; do
        [ "$(field "$entry" 0)" = "$1" ] && { printf '%s' "$entry"; return 0; }
    done
    echo "install-deps.sh: no need named '$1' (known: $(for e in "${needs[@]}"; do printf '%s ' "$(field "$e" 0)"; done))" >&2
    exit 2
}

missing_of() {  # names... -> the missing ones, one a line
    local name entry check
    for name in "$@"; do
        entry=$(entry_of "$name")
        check=$(field "$entry" 2)
        # shellcheck disable=SC2086 # the check's words are split on purpose
        present $check || echo "$name"
    done
}

report_only=0
if [ "${1:-}" = --missing ]; then
    report_only=1
    shift
fi
case "${1:-}" in
    --oldest-rust) wanted=(rust-1.63 rust-1.63-windows) ;;
    --foreign-hosts) wanted=(rust-1.63 debootstrap qemu-s390x g++-s390x cmake ninja) ;;
    "") wanted=("${default_needs[@]}") ;;
    *) wanted=("$@") ;;
esac

for name in "${wanted[@]}"; do
    entry_of "$name" >/dev/null
done
mapfile -t missing < <(missing_of "${wanted[@]}")
if [ "$report_only" = 1 ]; then
    [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
    exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0
packages=()
for name in "${missing[@]}"; do
    read -r -a more <<<"$(field "$(entry_of "$name")" 1)"
    packages+=("${more[@]}")
done

if ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps.sh: this machine has no apt-get, so nothing was installed. Install these"
    echo "with its own package manager (Debian's package names given), then run again:"
    for name in "${missing[@]}"; do
        entry=$(entry_of "$name")
        printf '  %-13s (Debian: %s; looked for: %s)\n' "$name" "$(field "$entry" 1)" "$(field "$entry" 2)"
    done
    exit 1
fi
echo "installing: ${packages[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${packages[@]}"
