#!/usr/bin/env python3
"""Clean-build time of the proc-macro crate against two references.

Each measurement is a clean `cargo build --offline` (dev profile, a fresh
target directory) of one crate:

  ours        quillet_proc_macros (build.rs compiles the C++ core)
  empty       a zero-dependency proc-macro crate with one macro
  rust-stack  a proc-macro crate whose only weight is its dependencies on the
              pure-Rust token stack (token-tree library, quasi-quoting
              library, identifier tables), Debian's packaged sources reached
              through cargo source replacement to /usr/share/cargo/registry

on 2 cores (`-j2`, and `taskset -c 0,1`, or the CPUs of `--cpus`, when
available) and on all cores,
each crate built as the root of its workspace; and once more on 2 cores
built the way a user's build compiles it as a dependency from a registry,
that is without incremental compilation (`CARGO_INCREMENTAL=0`: cargo
compiles only local crates incrementally, and on a clean build that costs
our build script and shim about 0.3 s each); and on 2 cores as what a
user's build really compiles: a small library crate that depends on the
proc-macro crate, built without incremental compilation, so that cargo
builds the proc macro and its dependencies as build-time dependencies, with
its profile's build overrides (no debug info: `debug = false` "when
possible"), as it does for every proc macro a user's crate depends on, ours
and the token stack's alike; and that user's build once more on all cores.
Rounds are interleaved; the figures are medians. The C++ compiler is the
one the build script picks, or `CXX` if it is set for the whole run.

    python3 bench/build_time.py [--rounds 5]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "target" / "bench-work" / "build-time"
DEBIAN_REGISTRY = Path("/usr/share/cargo/registry")

EMPTY_LIB = """use proc_macro::TokenStream;

#[proc_macro]
pub fn noop(input: TokenStream) -> TokenStream {
    input
}
"""

STACK_LIB = """use proc_macro::TokenStream;

#[proc_macro]
pub fn noop(input: TokenStream) -> TokenStream {
    let input = proc_macro2::TokenStream::from(input);
    quote::quote!(#input).into()
}
"""


def manifest(name, deps):
    return f"""[package]
name = "{name}"
version = "0.0.0"
edition = "2021"
publish = false

[lib]
proc-macro = true

[dependencies]
{deps}
[workspace]
"""


def make_crate(name, lib, deps="", replace=False):
    crate = WORK / name
    if crate.exists():
        shutil.rmtree(crate)
    (crate / "src").mkdir(parents=True)
    (crate / "Cargo.toml").write_text(manifest(name, deps))
    (crate / "src" / "lib.rs").write_text(lib)
    if replace:
        (crate / ".cargo").mkdir()
        (crate / ".cargo" / "config.toml").write_text(
            f'[source.crates-io]\nreplace-with = "debian"\n\n[source.debian]\ndirectory = "{DEBIAN_REGISTRY}"\n'
        )
    return crate


USER_LIB = "//! Depends on one proc-macro crate, and is otherwise empty.\n"


def make_user(name, dependency):
    """A library crate whose only dependency is the proc-macro crate at
    `dependency`, under the name `dependency`; it can reach Debian's packaged
    sources too, for the token stack's crate."""
    crate = WORK / "users" / name
    if crate.exists():
        shutil.rmtree(crate)
    (crate / "src").mkdir(parents=True)
    (crate / "Cargo.toml").write_text(
        f'[package]\nname = "user_of_{name.replace("-", "_")}"\nversion = "0.0.0"\nedition = "2021"\n'
        f'publish = false\n\n[dependencies]\ndependency = {{ path = "{dependency}", package = "{package_name(dependency)}" }}\n\n'
        "[workspace]\n"
    )
    (crate / "src" / "lib.rs").write_text(USER_LIB)
    (crate / ".cargo").mkdir()
    (crate / ".cargo" / "config.toml").write_text(
        f'[source.crates-io]\nreplace-with = "debian"\n\n[source.debian]\ndirectory = "{DEBIAN_REGISTRY}"\n'
    )
    return crate


def package_name(crate_dir):
    for line in (Path(crate_dir) / "Cargo.toml").read_text().splitlines():
        if line.startswith("name = "):
            return line.split('"')[1]
    sys.exit(f"no package name in {crate_dir}/Cargo.toml")


def has_debian_stack():
    names = [p.name for p in DEBIAN_REGISTRY.iterdir()] if DEBIAN_REGISTRY.is_dir() else []
    return all(any(n.startswith(dep + "-") for n in names) for dep in ("proc-macro2", "quote", "unicode-ident"))


def unit_times(target, package="quillet_proc_macros"):
    """Seconds of each unit of the last build, from cargo's --timings report:
    the build script's compile, its run (for ours, the C++ core) and the
    library."""
    report = target / "cargo-timings" / "cargo-timing.html"
    if not report.exists():
        return {}
    text = report.read_text()
    start = text.find("const UNIT_DATA = ")
    if start < 0:
        return {}
    data, _ = json.JSONDecoder().raw_decode(text[start + len("const UNIT_DATA = "):])
    names = {"build-script": "build script compile", "build-script (run)": "build script run (C++)"}
    out = {}
    for unit in data:
        if unit["name"] != package:
            continue
        name = names.get(unit["target"].strip(), "library")
        out[name] = out.get(name, 0.0) + unit["duration"]
    return out


def clean_build(crate_dir, package, jobs, pin, env=None, timings=None):
    target = WORK / "target"
    if target.exists():
        shutil.rmtree(target)
    cmd = ["cargo", "build", "--offline", "--quiet", "--target-dir", str(target)]
    if package:
        cmd += ["-p", package]
    if timings is not None:
        cmd += ["--timings"]
    if jobs:
        cmd += ["-j", str(jobs)]
    if pin and shutil.which("taskset"):
        cmd = ["taskset", "-c", pin] + cmd
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=crate_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          env={**os.environ, **(env or {})})
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"build failed in {crate_dir}:\n{proc.stderr[-4000:]}")
    if timings is not None:
        for unit, seconds in unit_times(target).items():
            timings.setdefault(unit, []).append(seconds)
    return elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--json", type=Path, default=ROOT / "target" / "bench-work" / "build_time.json")
    ap.add_argument("--compare", type=Path, metavar="CHECKOUT",
                    help="also build the crate of another checkout (an earlier commit, say), as `before`")
    ap.add_argument("--also", type=Path, metavar="CHECKOUT", action="append", default=[],
                    help="more checkouts to build in the same run (the steps between two commits, say), "
                         "each under its directory's name; repeatable")
    ap.add_argument("--cpus", default="0,1",
                    help="the two CPUs the 2-core rows run on (taskset -c; default 0,1): on a shared machine, "
                         "two that nothing else keeps busy")
    ap.add_argument("--settings", default="all",
                    help="comma-separated: root, all-cores, dep, user, user-all (default: all five)")
    args = ap.parse_args()
    WORK.mkdir(parents=True, exist_ok=True)

    crates = {"ours": (ROOT, "quillet_proc_macros"), "empty": (make_crate("empty_pm", EMPTY_LIB), None)}
    if args.compare:
        crates["before"] = (args.compare.resolve(), "quillet_proc_macros")
    for checkout in args.also:
        crates[checkout.resolve().name] = (checkout.resolve(), "quillet_proc_macros")
    if has_debian_stack():
        crates["rust-stack"] = (
            make_crate("rust_stack_pm", STACK_LIB, 'proc-macro2 = "1"\nquote = "1"\n', replace=True),
            None,
        )
    else:
        print("the pure-Rust token stack is not packaged here (librust-proc-macro2-dev, librust-quote-dev, "
              "librust-unicode-ident-dev): that reference is skipped", file=sys.stderr)

    pin = args.cpus
    settings = {
        "2 cores": (2, pin, None),
        f"all {os.cpu_count()} cores": (None, None, None),
        "2 cores, as dep": (2, pin, {"CARGO_INCREMENTAL": "0"}),
        "2 cores, user's": (2, pin, {"CARGO_INCREMENTAL": "0"}),
        f"all {os.cpu_count()}, user's": (None, None, {"CARGO_INCREMENTAL": "0"}),
    }
    # For the user's build, each crate is built as the dependency of its
    # own small library crate.
    users = {c: (make_user(c, d), None) for c, (d, _) in crates.items()}
    if args.settings != "all":
        names = dict(zip(["root", "all-cores", "dep", "user", "user-all"], settings))
        settings = {names[n]: settings[names[n]] for n in args.settings.split(",")}
    times = {(s, c): [] for s in settings for c in crates}
    # Our crate's units per setting, from cargo's timing report.
    units = {s: {} for s in settings}
    keys = list(times)
    # Fetch nothing during timing: one untimed build of each first.
    for crate_dir, package in list(crates.values()) + list(users.values()):
        clean_build(crate_dir, package, None, None)
    for r in range(args.rounds):
        order = keys[r % len(keys):] + keys[: r % len(keys)]
        for setting, crate in order:
            jobs, pin, env = settings[setting]
            crate_dir, package = (users if setting.endswith("user's") else crates)[crate]
            times[(setting, crate)].append(clean_build(crate_dir, package, jobs, pin, env))
        # Our units come from a build of their own, untimed: `--timings`
        # costs cargo 10 to 15 ms of a 2-core build, which would weigh on
        # our crate's time alone.
        for setting in settings:
            jobs, pin, env = settings[setting]
            crate_dir, package = (users if setting.endswith("user's") else crates)["ours"]
            clean_build(crate_dir, package, jobs, pin, env, units[setting])
        print(f"round {r + 1}/{args.rounds} done", file=sys.stderr)

    results = {}
    print(f"\nclean `cargo build` (dev profile, offline), median of {args.rounds} interleaved rounds, seconds\n")
    # The C++ step: the run of our build script (the core's compile and
    # archive), from cargo's timing report.
    before = "before" in crates and "rust-stack" in crates
    header = (f"{'':<18}" + "".join(f"{c:>12}" for c in crates)
              + f"{'ours/stack':>12}" + (f"{'before/stack':>14}" if before else "")
              + f"{'C++ step':>10}{'ours/empty':>12}")
    print(header)
    for setting in settings:
        med = {c: statistics.median(times[(setting, c)]) for c in crates}
        row = f"{setting:<18}" + "".join(f"{med[c]:>12.2f}" for c in crates)
        stack_ratio = med["ours"] / med["rust-stack"] if "rust-stack" in med else None
        row += f"{stack_ratio:>12.2f}" if stack_ratio else f"{'n/a':>12}"
        if before:
            row += f"{med['before'] / med['rust-stack']:>14.2f}"
        cxx = units[setting].get("build script run (C++)")
        row += f"{statistics.median(cxx):>10.2f}" if cxx else f"{'n/a':>10}"
        row += f"{med['ours'] / med['empty']:>12.2f}"
        print(row)
        results[setting] = {"seconds": med, "ours_over_stack": stack_ratio, "ours_over_empty": med["ours"] / med["empty"]}
    print("\nours, by unit (cargo --timings), median seconds\n")
    unit_names = ["build script compile", "build script run (C++)", "library"]
    print(f"{'':<18}" + "".join(f"{u:>24}" for u in unit_names))
    for setting in settings:
        med = {u: statistics.median(units[setting][u]) for u in unit_names if units[setting].get(u)}
        print(f"{setting:<18}" + "".join(f"{med[u]:>24.2f}" if u in med else f"{'n/a':>24}" for u in unit_names))
        results[setting]["ours_units"] = med
    if args.also and "rust-stack" in crates:
        print("\neach crate over the token stack's, by setting\n")
        print(f"{'':<18}" + "".join(f"{c:>14}" for c in crates if c not in ("empty", "rust-stack")))
        for setting in settings:
            stack = statistics.median(times[(setting, "rust-stack")])
            print(f"{setting:<18}" + "".join(f"{statistics.median(times[(setting, c)]) / stack:>14.2f}"
                                            for c in crates if c not in ("empty", "rust-stack")))
    results["raw"] = {f"{s}/{c}": t for (s, c), t in times.items()}
    args.json.write_text(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
