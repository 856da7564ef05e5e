#!/usr/bin/env bash
# Writes the two crates of the program compiled through the macros with
# Rust 1.63, from main.rs and runtime.rs beside this script: WORK/runtime, a
# minimal runtime (the workspace's stand-in needs a newer Rust) depending on
# the crate at CRATE_DIR, and WORK/program, the program, a workspace of its
# own, depending on that runtime. scripts/check_oldest_rust.sh and
# scripts/foreign_hosts/rust_steps.sh build and run them.
#
#   make_crates.sh WORK CRATE_DIR
set -euo pipefail
here=$(dirname "$0")
work=$1
crate=$2

mkdir -p "$work/runtime/src" "$work/program/src"
cp "$here/runtime.rs" "$work/runtime/src/lib.rs"
cp "$here/main.rs" "$work/program/src/main.rs"
cat >"$work/runtime/Cargo.toml" <<EOF
[package]
name = "oldest_runtime"
version = "0.0.0"
edition = "2021"

[dependencies]
quillet_proc_macros = { path = "$crate" }
EOF
cat >"$work/program/Cargo.toml" <<EOF
[package]
name = "oldest_rust_program"
version = "0.0.0"
edition = "2021"

[dependencies]
oldest_runtime = { path = "../runtime" }

[workspace]
EOF
