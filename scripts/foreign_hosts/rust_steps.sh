#!/usr/bin/env bash
# The Rust side on one host, for scripts/check_foreign_hosts.sh: run in a
# copy of the repository (TREE) with that host's cargo and rustc (Rust
# 1.63), it builds the crate, then, with --tests, runs the Rust tests that
# Rust 1.63 builds (the bridge's and the build script's unit tests); then
# it writes into WORK what the host's rustc makes through the macros:
# program.out, the output of a program whose strings the macros computed
# (scripts/oldest_rust/), and expansion.rs, what rustc expands a file
# through every macro to (every_macro.rs beside this script). The caller
# compares both with another host's.
#
#   rust_steps.sh TREE WORK [--tests]
#
# CARGO and RUSTC name the tools (default: cargo and rustc on PATH).
set -uo pipefail
tree=$1
work=$2
tests=${3:-}
cargo=${CARGO:-cargo}
export RUSTC=${RUSTC:-rustc}
export CARGO_TARGET_DIR=$work/target
status=0
# The start of a log, where a compiler's first error is, and its end, where
# a test run's summary is.
excerpt() {  # log
    local lines
    lines=$(wc -l <"$1")
    if [ "$lines" -le 60 ]; then
        cat "$1"
    else
        head -n 40 "$1"
        echo "[... $((lines - 55)) lines ...]"
        tail -n 15 "$1"
    fi
}
step() {  # what, command...
    local what=$1
    shift
    if "$@" >"$work/step.log" 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what:" >&2
        excerpt "$work/step.log" >&2
        status=1
    fi
}

# The workspace's lockfile is of a newer format than Rust 1.63's cargo
# reads; with no registry dependencies, cargo writes it afresh.
rm -f "$tree/Cargo.lock"
step "cargo build of the crate ($("$RUSTC" --version))" \
    sh -c 'cd "$1" && "$2" build --offline -p quillet_proc_macros' sh "$tree" "$cargo"
# Everything below needs the crate, and would only repeat its errors.
[ $status -eq 0 ] || exit 1
if [ "$tests" = --tests ]; then
    step "the bridge's and the build script's unit tests" \
        sh -c 'cd "$1" && "$2" test --offline -p quillet_proc_macros_bridge -p quillet_build_script_tests' \
        sh "$tree" "$cargo"
    grep '^test result:' "$work/step.log"
fi

# A program and the expansion file, each a crate of its own beside the tree.
bash "$tree/scripts/oldest_rust/make_crates.sh" "$work" "$tree" || exit 1
mkdir -p "$work/expansion/src"
{
    cat "$tree/scripts/foreign_hosts/every_macro.rs"
    echo 'fn main() {}'
} >"$work/expansion/src/main.rs"
cat >"$work/expansion/Cargo.toml" <<EOF
[package]
name = "every_macro"
version = "0.0.0"
edition = "2021"

[dependencies]
quillet_proc_macros = { path = "$tree" }

[workspace]
EOF

if (cd "$work/program" && "$cargo" run --offline --quiet) >"$work/program.out" 2>"$work/step.log"; then
    echo "ok: a program through the macros, compiled and run"
else
    echo "FAILED: a program through the macros did not compile or run:" >&2
    excerpt "$work/step.log" >&2
    rm -f "$work/program.out"
    status=1
fi
# -Zunpretty is unstable: RUSTC_BOOTSTRAP lets this stable rustc print it.
if (cd "$work/expansion" && RUSTC_BOOTSTRAP=1 "$cargo" rustc --offline --quiet -- -Zunpretty=expanded) \
    >"$work/expansion.rs" 2>"$work/step.log"; then
    echo "ok: every macro expanded"
else
    echo "FAILED: the file through every macro did not expand:" >&2
    excerpt "$work/step.log" >&2
    rm -f "$work/expansion.rs"
    status=1
fi
exit $status
