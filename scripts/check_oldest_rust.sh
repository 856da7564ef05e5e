#!/usr/bin/env bash
# The published crate built with the oldest Rust it supports (its
# `rust-version`, 1.63: Debian's rustc and cargo in /usr/bin, installed by
# scripts/install-deps.sh --oldest-rust where missing), as a user of that
# compiler gets it: what `cargo package` ships of it and of the bridge crate
# it depends on, unpacked in a directory of their own outside this
# workspace (the bridge taken from there instead of the registry), with a
# lockfile that cargo writes afresh (the workspace's is of a newer format).
# Then one program compiled by that rustc through the macros is run and its
# output checked, with a minimal runtime of its own (the stand-in runtime
# needs a newer Rust): both are in scripts/oldest_rust/. Last, the build
# script is type-checked for a Windows host with that rustc and its
# Windows standard library, since the code only Windows compiles (cargo's
# jobserver as a named semaphore, the search for Visual Studio) runs on no
# machine of this project's.
#
#   scripts/check_oldest_rust.sh
#
# The workspace's own cargo packages the crate; everything after that uses
# only /usr/bin/cargo and /usr/bin/rustc.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD

bash "$root/scripts/install-deps.sh" --oldest-rust || exit 1
old_cargo=/usr/bin/cargo
old_rustc=/usr/bin/rustc
version=$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' Cargo.toml)
echo "rust-version $version; $("$old_rustc" --version), $("$old_cargo" --version)"
case $("$old_rustc" --version) in
"rustc $version."*) ;;
*)
    echo "FAILED: $old_rustc is not Rust $version" >&2
    exit 1
    ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-oldest-rust.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What `cargo package` ships (without its build: that is the next step,
# with the old compiler).
if ! cargo package --offline --no-verify --allow-dirty -p quillet_proc_macros \
    -p quillet_proc_macros_bridge --target-dir "$work/package-target" >"$work/package.log" 2>&1; then
    echo "FAILED: cargo package:" >&2
    cat "$work/package.log" >&2
    exit 1
fi
for crate_file in "$work"/package-target/package/quillet_proc_macros*.crate; do
    tar -xzf "$crate_file" -C "$work"
done
crate=$(ls -d "$work"/quillet_proc_macros-[0-9]*/)
crate=${crate%/}
bridge=$(ls -d "$work"/quillet_proc_macros_bridge-*/)
bridge=${bridge%/}
rm -f "$crate/Cargo.lock" "$bridge/Cargo.lock"
mkdir -p "$work/.cargo"
printf '[patch.crates-io]\nquillet_proc_macros_bridge = { path = "%s" }\n' "$bridge" >"$work/.cargo/config.toml"

# A minimal runtime depending on the unpacked crate, beside it, and the
# program.
bash "$root/scripts/oldest_rust/make_crates.sh" "$work" "$crate" || exit 1
expected=$'quillet 1.63 true\xc3\xa9\nquillet: 250 = 0xfa = 0xFA = 0b11111010; "tab\\there"'

status=0
old() {  # the old cargo, with the old rustc and nothing of the newer toolchain
    env RUSTC="$old_rustc" RUSTDOC=/usr/bin/rustdoc CARGO_TARGET_DIR="$work/target" \
        "$old_cargo" "$@"
}
printf '\n=== the published crate, built by %s ===\n' "$("$old_rustc" --version)"
if (cd "$crate" && old build --offline --lib); then
    echo "ok: the published crate builds with Rust $version"
else
    echo "FAILED: the published crate does not build with Rust $version" >&2
    status=1
fi
printf '\n=== a program through the macros, compiled by %s ===\n' "$("$old_rustc" --version)"
if output=$(cd "$work/program" && old run --offline --quiet); then
    if [ "$output" = "$expected" ]; then
        echo "ok: the program prints what it should:"
        sed 's/^/  | /' <<<"$output"
    else
        echo "FAILED: the program printed" >&2
        echo "$output" >&2
        echo "where this was expected:" >&2
        echo "$expected" >&2
        status=1
    fi
else
    echo "FAILED: the program did not compile or run with Rust $version" >&2
    status=1
fi
printf '\n=== the build script for a Windows host, type-checked by %s ===\n' "$("$old_rustc" --version)"
if "$old_rustc" --edition 2021 --crate-type bin --crate-name build_script_build \
    --target x86_64-pc-windows-gnu --emit=metadata -D warnings \
    -o "$work/windows-build-script.rmeta" "$crate/build.rs"; then
    echo "ok: the build script compiles for x86_64-pc-windows-gnu with Rust $version"
else
    echo "FAILED: the build script does not compile for a Windows host with Rust $version" >&2
    status=1
fi
exit $status
