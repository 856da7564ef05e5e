#!/usr/bin/env bash
# The project's conventions, checked: C++ formatting and clang-tidy, Rust
# formatting, clippy and rustdoc with warnings denied, the packaged crate
# carrying the C++ core and the licences, the README fit for the crate's
# page, and the cargo build with both C++ compilers.
#
#   scripts/check_style.sh [BUILD_DIR]
#
# BUILD_DIR: a CMake build directory whose compile_commands.json clang-tidy
# uses; without it (or without that file in it) the script configures
# build/style (no build needed).
# Every check runs; the script lists the failed ones and exits 1 if any
# failed. Nothing is rewritten: to fix formatting, run
#   clang-format -i <files>   and   cargo fmt --all
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
failed=()

section() { printf '\n=== %s ===\n' "$*"; }
check() {  # name, command...
    local name=$1
    shift
    section "$name"
    if "$@"; then
        echo "ok: $name"
    else
        echo "FAILED: $name"
        failed+=("$name")
    fi
}

cxx_files() {
    local dirs=()
    for d in src tests/unit tools fuzz bench; do
        [ -d "$d" ] && dirs+=("$d")
    done
    find "${dirs[@]}" -path '*/node_modules' -prune -o -type f \
        \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print | sort
}

# Generated files (a "do not edit by hand" line at the top) are left to
# their generator.
hand_written() {
    while read -r f; do
        head -n 5 "$f" | grep -q 'do not edit by hand' || echo "$f"
    done
}

clang_format_check() {
    cxx_files | hand_written | xargs -r clang-format --style=file --dry-run -Werror
}

compile_db() {
    local dir=${1:-}
    # Without a build directory of its own (the cxx-gcc part's, say, when
    # that part did not run), one configured here; nothing is built.
    if [ -z "$dir" ] || [ ! -f "$dir/compile_commands.json" ]; then
        dir=$root/build/style
        cmake -S "$root" -B "$dir" -G Ninja -DQUILLET_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null ||
            return 1
    fi
    if [ ! -f "$dir/compile_commands.json" ]; then
        echo "no compile_commands.json in $dir" >&2
        return 1
    fi
    echo "$dir"
}

clang_tidy_check() {
    local db
    db=$(compile_db "${build_dir-}") || return 1
    { find src -name '*.cpp'; find tools/expand -name '*.cpp'; } | sort |
        xargs -r -P "$jobs" -n 4 clang-tidy -p "$db" --quiet 2>/dev/null
}

package_check() {
    local list
    list=$(cargo package --list --allow-dirty --offline -p quillet_proc_macros) || return 1
    for f in src/macros/dispatch.cpp src/macros/macros.def src/base/base.hpp build.rs src/lib.rs \
        README.md LICENSE-MIT LICENSE-APACHE; do
        if ! grep -qx "$f" <<<"$list"; then
            echo "the package does not list $f" >&2
            return 1
        fi
    done
    echo "$(wc -l <<<"$list") files, the C++ core and both licences included"
}

# The README is the crate's page on a registry: short, and every relative
# link of the package's Markdown pointing at a file of the package (rustdoc's
# own links, `crate#...` and `macro@crate::...`, are rustdoc's to check).
readme_check() {
    local list lines md dir target path bad=0
    list=$(cargo package --list --allow-dirty --offline -p quillet_proc_macros 2>/dev/null) || return 1
    lines=$(wc -l <README.md)
    if [ "$lines" -gt 300 ]; then
        echo "README.md has $lines lines; the crate's page keeps to 300 (the rest belongs in CONTRIBUTING.md)" >&2
        bad=1
    fi
    while read -r md; do
        dir=$(dirname "$md")
        while read -r target; do
            target=${target%%#*}
            case $target in '' | *://* | mailto:* | *::* | *@* | crate | self | super) continue ;; esac
            path=$(realpath -m --relative-to=. "$dir/$target")
            if ! grep -qx -- "$path" <<<"$list"; then
                echo "$md links $target, which the package does not hold" >&2
                bad=1
            fi
        done < <(grep -o '\]([^)]*)' "$md" | sed 's/^](\(.*\))$/\1/'
                 sed -n 's/^\[[^]]*\]: *\([^ ]*\).*/\1/p' "$md")
    done < <(grep '\.md$' <<<"$list")
    [ "$bad" = 0 ] && echo "README.md: $lines lines; every relative link resolves inside the package"
}

cargo_build_with() {  # compiler
    CXX=$1 CARGO_TARGET_DIR=$root/target/style-$1 cargo build --offline --workspace
}

build_dir=${1-}
check "clang-format (src tests/unit tools fuzz bench)" clang_format_check
check "cargo fmt --check" cargo fmt --all --check
check "cargo clippy -D warnings" cargo clippy --workspace --all-targets --offline -- -D warnings
check "cargo doc -D warnings" env RUSTDOCFLAGS="-D warnings" cargo doc --workspace --no-deps --offline
check "clang-tidy (src)" clang_tidy_check
check "cargo package lists the C++ core and the licences" package_check
check "the README: short, its links inside the package" readme_check
check "CXX=clang++ cargo build" cargo_build_with clang++
check "CXX=g++ cargo build" cargo_build_with g++

section "summary"
if [ ${#failed[@]} -eq 0 ]; then
    echo "all style checks passed"
    exit 0
fi
printf 'failed: %s\n' "${failed[@]}"
exit 1
