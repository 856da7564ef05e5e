#!/usr/bin/env python3
"""Expansion cost of every macro inside rustc, against a floor.

Builds the proc macros as cargo builds them for users (dev profile: the
macro's Rust at opt-level 0, the C++ core optimised by build.rs), generates
one crate per variant with N invocations each (inputs in the forwarded form
that the runtime's public macros produce, values varying per call), and
times `RUSTC_BOOTSTRAP=1 rustc -Zunpretty=expanded -Ztime-passes`, reading
rustc's own `expand_crate` time: type checking and constant evaluation of
the output are not counted. The variants, per macro:

  ours    the macro itself
  floor   bench/floor: converts the same input to an owned form and builds
          an output of exactly our output's token count and shape, token by
          token (the shape is read from the core's output for that input)
  noop    returns `()` at once, same input

plus builtin `format_args!` and `concat!` on comparable inputs, and a
baseline crate with the same functions and no macro call, whose time is
subtracted. Rounds are interleaved (every variant once per round, in a
rotated order); the figures are medians over the rounds.

    python3 bench/compiler_bench.py [--calls 5000] [--rounds 5] [--cpu 2]

With `--instructions`, the same crates (use `--calls 300`) are run once
each under valgrind's callgrind instead, and every call's instructions are
split into where they go: the C++ core (`quillet_bridge_expand` and
`quillet_bridge_free`), the compiler turning the macro's trees into its own
(every call into the compiler's proc-macro bridge), the compiler's name
resolution, and the rest. This is the stable form of the comparison, free
of the machine's noise, and it gives the bound no change to the core can
pass: our cost with the core counted as zero, against the floor.

    python3 bench/compiler_bench.py --instructions --calls 300
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "target" / "bench-work"

MACROS = [
    "__concatcp_impl",
    "__formatcp_impl",
    "__formatc_impl",
    "__formatc_if_impl",
    "__formatcp_if_impl",
    "__writec_impl",
    "respan_to",
]

FLOOR_NAME = {m: "floor_" + m.strip("_").removesuffix("_impl") for m in MACROS}


def macro_input(name, i):
    """The inner text of invocation number `i` of `name`, in forwarded form.

    Every call of one macro has the same token count; only values change.
    """
    if name == "__concatcp_impl":
        return f'("key_{i}"), ({i}u32), (\':\'), (V1 + {i}), (FLAG)'
    if name == "__formatcp_impl":
        return f'("row {i}: {{}} = {{:?}}, hex {{name:#x}}"), ((V1)), ((V2 + {i})), (name = ({i}u32))'
    if name == "__formatc_impl":
        return f'("row {i}: {{}} / {{:?}} / {{}}"), ((V1)), ((V2 * {i})), ((|f| f.write_str("tail")))'
    if name == "__formatc_if_impl":
        return f'({{FLAG}}) ("row {i}: {{}} and {{x:?}}"), ((V1)), (x = ({i}))'
    if name == "__formatcp_if_impl":
        return f'({{FLAG}}) ("row {i}: {{}} and {{x:?}}"), ((V1)), (x = ({i}))'
    if name == "__writec_impl":
        return f'(w) ("row {i}: {{}} and {{:x}}"), ((V1)), ((V2 + {i}))'
    if name == "respan_to":
        return f"(V1) ({i} + V2)"
    raise ValueError(name)


def builtin_call(kind, i):
    if kind == "format_args":
        return f'format_args!("row {i}: {{}} = {{:?}}, hex {{name:#x}}", V1, V2 + {i}, name = {i}u32)'
    if kind == "concat":
        return f"concat!(\"key_{i}\", {i}u32, ':', true)"
    raise ValueError(kind)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, **kw)


def cargo_artifacts(manifest_dir, target_dir, package=None):
    """Builds in the dev profile; returns {crate name: [files]} and build-script out dirs."""
    cmd = ["cargo", "build", "--offline", "--message-format=json", "--target-dir", str(target_dir)]
    if package:
        cmd += ["-p", package]
    out = run(cmd, cwd=manifest_dir, stdout=subprocess.PIPE).stdout
    files, out_dirs = {}, {}
    for line in out.splitlines():
        msg = json.loads(line)
        if msg.get("reason") == "compiler-artifact":
            files[msg["target"]["name"]] = msg["filenames"]
        elif msg.get("reason") == "build-script-executed":
            out_dirs[msg["package_id"]] = msg["out_dir"]
    return files, out_dirs


def pick(files, suffix):
    return next(f for f in files if f.endswith(suffix))


def rust_str(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def read_shape(tool, name, text):
    """The core's output for one input, as floor ops (Rust source) and counts."""
    path = WORK / "shape_input.txt"
    path.write_text(text)
    out = run([str(tool), name, str(path)], stdout=subprocess.PIPE).stdout
    data = out.encode()
    pos = 0
    ops = []
    counts = None
    delims = {"p": "Parenthesis", "b": "Brace", "k": "Bracket", "n": "None"}
    while pos < len(data):
        end = data.index(b"\n", pos)
        head = data[pos:end].decode()
        kind = head[0]
        if kind == "N":
            counts = tuple(int(x) for x in head.split()[1:])
            pos = end + 1
        elif kind == "O":
            ops.append(f"Op::Open(Delimiter::{delims[head[2]]})")
            pos = end + 1
        elif kind == "C":
            ops.append("Op::Close")
            pos = end + 1
        elif kind == "P":
            ch = head[2]
            spacing = "Joint" if head[4] == "j" else "Alone"
            ch_src = "\\'" if ch == "'" else ch
            ops.append(f"Op::Punct('{ch_src}', Spacing::{spacing})")
            pos = end + 1
        else:  # I, R, L: `<kind> <len> <bytes>\n`
            space = data.index(b" ", pos + 2)
            length = int(data[pos + 2 : space])
            text = data[space + 1 : space + 1 + length].decode()
            pos = space + 1 + length + 1
            if kind == "I":
                ops.append(f"Op::Ident({rust_str(text)})")
            elif kind == "R":
                ops.append(f"Op::RawIdent({rust_str(text)})")
            else:
                ops.append(literal_op(text))
    return ops, counts


INT_RE = re.compile(r"^([0-9][0-9_]*)(usize|u8|u32|u64|i32)?$")


def literal_op(text):
    # The same cheap constructors our bridge uses where they fit.
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"' and not any(c in text[1:-1] for c in '\\"\r'):
        return f"Op::Str({rust_str(text[1:-1])})"
    m = INT_RE.match(text)
    if m:
        return f"Op::Int({int(m.group(1).replace('_', ''))}, \"{m.group(2) or ''}\")"
    return f"Op::Lit({rust_str(text)})"


def write_shapes(path, shapes):
    lines = [
        "//! Output shapes by macro and input tree count, written by compiler_bench.py.",
        "#![allow(clippy::all)]",
        "use crate::Op;",
        "use proc_macro::{Delimiter, Spacing};",
        "",
    ]
    arms = []
    for index, (name, (count, ops)) in enumerate(shapes.items()):
        lines.append(f"static SHAPE_{index}: &[Op] = &[")
        lines.extend(f"    {op}," for op in ops)
        lines.append("];")
        arms.append(f'        ("{name}", {count}) => Some(SHAPE_{index}),')
    lines += [
        "",
        "pub(crate) fn shape(name: &str, input_trees: usize) -> Option<&'static [Op]> {",
        "    match (name, input_trees) {",
        *arms,
        "        _ => None,",
        "    }",
        "}",
        "",
    ]
    path.write_text("\n".join(lines))


PRELUDE = """#![allow(unused, non_upper_case_globals)]
use standin_runtime as __qx_osRcTFl4A;
use quillet_proc_macros::*;
use bench_floor::*;
const V1: u32 = 7;
const V2: u32 = 9;
const FLAG: bool = true;
"""


def crate_source(calls, body_of):
    parts = [PRELUDE]
    for i in range(calls):
        parts.append(f"pub fn f{i}() {{ let w = 0u8; let _ = {body_of(i)}; }}\n")
    return "".join(parts)


def expand_time(rustc_cmd, source):
    """rustc's expand_crate seconds and the wall seconds of the whole run."""
    import time

    start = time.perf_counter()
    proc = subprocess.run(
        rustc_cmd + [str(source)],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
        env={**os.environ, "RUSTC_BOOTSTRAP": "1"},
    )
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"rustc failed on {source}:\n{proc.stderr[-4000:]}")
    for line in proc.stderr.splitlines():
        if line.rstrip().endswith("\texpand_crate") or re.search(r"\sexpand_crate$", line):
            return float(re.search(r"time:\s+([0-9.]+)", line).group(1)), wall
    sys.exit(f"no expand_crate time in rustc's output for {source}:\n{proc.stderr[-2000:]}")


def callgrind_profile(rustc_cmd, source, out_file):
    """Runs rustc on `source` under callgrind; the inclusive instruction
    counts of the functions that the breakdown names, and the total."""
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}"] + rustc_cmd + [str(source)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
        env={**os.environ, "RUSTC_BOOTSTRAP": "1"},
    )
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", str(out_file)],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
    counts = {"total": 0, "expand": 0, "core": 0, "bridge": 0, "resolve": 0}
    for line in text.splitlines():
        m = re.match(r"\s*([0-9,]+) \([ 0-9.]+%\)\s+(.*)$", line)
        if not m or "=>" in line:
            continue
        n, name = int(m.group(1).replace(",", "")), m.group(2)
        if name.strip() == "PROGRAM TOTALS":
            counts["total"] = n
        if "BangProcMacro as rustc_expand::base::BangProcMacro>::expand " in name:
            counts["expand"] += n
        elif re.search(r":quillet_bridge_(expand|free) ", name):
            counts["core"] += n
        elif re.search(r"bridge/client\.rs:<proc_macro::bridge::Methods>::\w+ ", name):
            counts["bridge"] += n
        elif ":<rustc_resolve::Resolver>::resolve_crate " in name:
            counts["resolve"] += n
    return counts


def instruction_breakdown(rustc_cmd, variants, macros, calls, json_path):
    from concurrent.futures import ThreadPoolExecutor

    out_dir = WORK / "callgrind"
    out_dir.mkdir(exist_ok=True)
    labels = ["baseline"] + [f"{n}/{v}" for n in macros for v in ("ours", "floor")]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        futures = {label: pool.submit(callgrind_profile, rustc_cmd, variants[label],
                                      out_dir / ("callgrind." + label.replace("/", "_")))
                   for label in labels}
        counts = {label: f.result() for label, f in futures.items()}
    base = counts["baseline"]
    per = {label: {k: ((c[k] - base[k]) if k in ("total", "resolve") else c[k]) / calls for k in c}
           for label, c in counts.items() if label != "baseline"}
    print(f"\ninstructions per invocation (callgrind, {calls} calls, baseline crate subtracted), in thousands\n")
    print(f"{'macro':<20} {'':>6} {'total':>8} {'in macro':>9} {'core':>7} {'bridge':>7} {'resolve':>8}"
          f" {'ours/floor':>11} {'core free':>10}")
    results = {"calls": calls, "macros": {}}
    for name in macros:
        ours, floor = per[f"{name}/ours"], per[f"{name}/floor"]
        ratio = ours["total"] / floor["total"]
        bound = (ours["total"] - ours["core"]) / floor["total"]
        for label, c in (("ours", ours), ("floor", floor)):
            extra = f" {ratio:>11.3f} {bound:>10.3f}" if label == "ours" else ""
            print(f"{name if label == 'ours' else '':<20} {label:>6} {c['total'] / 1e3:>8.0f} {c['expand'] / 1e3:>9.0f}"
                  f" {c['core'] / 1e3:>7.0f} {c['bridge'] / 1e3:>7.0f} {c['resolve'] / 1e3:>8.0f}{extra}")
        results["macros"][name] = {"ours": ours, "floor": floor, "ratio": ratio, "ratio_with_free_core": bound}
    print("\ntotal: the whole rustc run; in macro: the expansion calls, the compiler's side of the bridge included;"
          "\ncore: the C++ core; bridge: the compiler building its trees from the macro's; resolve: name resolution;"
          "\ncore free: ours/floor with the core's instructions taken away")
    json_path.write_text(json.dumps(results, indent=2))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--calls", type=int, default=5000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=None, help="pin every rustc run to this CPU (taskset)")
    ap.add_argument("--json", type=Path, default=WORK / "compiler_bench.json")
    ap.add_argument("--source", type=Path, default=ROOT, help="workspace holding the crate (default: this one)")
    ap.add_argument("--only", default=None, help="comma-separated macros to measure (default: all)")
    ap.add_argument("--instructions", action="store_true",
                    help="count instructions under callgrind instead of timing (use --calls 300)")
    args = ap.parse_args()
    if args.instructions and args.json == WORK / "compiler_bench.json":
        args.json = WORK / "compiler_instructions.json"

    WORK.mkdir(parents=True, exist_ok=True)
    cxx = os.environ.get("CXX", "c++")

    # 1. Our macros and the runtime stand-in, as a user's `cargo build` makes them.
    source = args.source.resolve()
    target = WORK / "target" if source == ROOT else WORK / ("target-" + source.name)
    files, out_dirs = cargo_artifacts(source, target, "standin_runtime")
    ours_so = pick(files["quillet_proc_macros"], ".so")
    runtime_rlib = pick(files["standin_runtime"], ".rlib")
    core_dir = next(d for pid, d in out_dirs.items() if "quillet_proc_macros" in pid or "quillet-proc-macros" in pid)
    deps = Path(ours_so).parent

    # 2. The shape tool, on the very core archive that build.rs made, with
    # the lexer (its test host lexes the inputs; the proc macro has none).
    tool = WORK / "bench_shape"
    run([cxx, "-std=c++20", "-O2", f"-I{source / 'src'}",
         str(ROOT / "bench" / "shape_dump.cpp"), str(source / "src" / "lexer" / "lexer.cpp"),
         str(Path(core_dir) / "libquillet_core.a"), "-o", str(tool)])

    # 3. The floor crate with the shapes of our outputs.
    shapes, out_counts = {}, {}
    for name in MACROS:
        ops, counts = read_shape(tool, name, macro_input(name, 0))
        last_ops, last_counts = read_shape(tool, name, macro_input(name, args.calls - 1))
        if counts != last_counts or len(ops) != len(last_ops):
            sys.exit(f"{name}: inputs of different calls have different shapes {counts} {last_counts}")
        shapes[name] = (counts[0], ops)
        out_counts[name] = counts
    floor_dir = WORK / "floor"
    if floor_dir.exists():
        shutil.rmtree(floor_dir)
    shutil.copytree(ROOT / "bench" / "floor", floor_dir, ignore=shutil.ignore_patterns("target", "Cargo.lock"))
    write_shapes(floor_dir / "src" / "shapes.rs", shapes)
    floor_files, _ = cargo_artifacts(floor_dir, WORK / "floor-target")
    floor_so = pick(floor_files["bench_floor"], ".so")

    # 4. One crate per variant.
    src_dir = WORK / "crates"
    src_dir.mkdir(exist_ok=True)
    variants = {}

    def add(label, body_of):
        path = src_dir / f"{label.replace('!', '').replace('/', '_')}.rs"
        path.write_text(crate_source(args.calls, body_of))
        variants[label] = path

    add("baseline", lambda i: "()")
    macros = args.only.split(",") if args.only else MACROS
    for name in macros:
        add(f"{name}/ours", lambda i, n=name: f"{n}!({macro_input(n, i)})")
        add(f"{name}/floor", lambda i, n=name: f"{FLOOR_NAME[n]}!({macro_input(n, i)})")
        add(f"{name}/noop", lambda i, n=name: f"noop!({macro_input(n, i)})")
    add("format_args!", lambda i: builtin_call("format_args", i))
    add("concat!", lambda i: builtin_call("concat", i))

    rustc = ["rustc", "--edition", "2021", "--crate-type", "lib", "--crate-name", "bench_input",
             "-Zunpretty=expanded", "-Ztime-passes", "-L", f"dependency={deps}",
             "--extern", f"standin_runtime={runtime_rlib}", "--extern", f"quillet_proc_macros={ours_so}",
             "--extern", f"bench_floor={floor_so}"]
    if args.cpu is not None and shutil.which("taskset"):
        rustc = ["taskset", "-c", str(args.cpu)] + rustc

    if args.instructions:
        # valgrind follows no exec: the toolchain's own rustc, not rustup's
        # proxy, and no taskset in front of it.
        real = subprocess.run(["rustc", "--print", "sysroot"], stdout=subprocess.PIPE, text=True,
                              check=True).stdout.strip()
        cmd = [str(Path(real) / "bin" / "rustc")] + rustc[rustc.index("rustc") + 1:]
        instruction_breakdown(cmd, variants, macros, args.calls, args.json)
        return

    # 5. Interleaved rounds.
    labels = list(variants)
    times = {label: [] for label in labels}
    walls = {label: [] for label in labels}
    expand_time(rustc, variants["baseline"])  # warm the caches
    for r in range(args.rounds):
        order = labels[r % len(labels):] + labels[: r % len(labels)]
        for label in order:
            t, wall = expand_time(rustc, variants[label])
            times[label].append(t)
            walls[label].append(wall)
        print(f"round {r + 1}/{args.rounds} done", file=sys.stderr)

    base = statistics.median(times["baseline"])
    per_call = {label: (statistics.median(ts) - base) / args.calls * 1e6 for label, ts in times.items()}

    print(f"\nexpansion cost per invocation (rustc expand_crate, minus a baseline of "
          f"{base * 1e3:.1f} ms; median of {args.rounds} interleaved rounds, {args.calls} calls each)\n")
    print(f"{'macro':<20} {'in/out trees':>13} {'ours us':>9} {'floor us':>9} {'noop us':>8} {'ours/floor':>11}")
    results = {"calls": args.calls, "rounds": args.rounds, "baseline_ms": base * 1e3, "macros": {}}
    worst = 0.0
    for name in macros:
        ours, floor, noop = (per_call[f"{name}/{v}"] for v in ("ours", "floor", "noop"))
        ratio = ours / floor
        worst = max(worst, ratio)
        n_in, n_out = out_counts[name]
        print(f"{name:<20} {n_in:>5}/{n_out:<7} {ours:>9.2f} {floor:>9.2f} {noop:>8.2f} {ratio:>11.3f}")
        results["macros"][name] = {"ours_us": ours, "floor_us": floor, "noop_us": noop, "ratio": ratio,
                                   "input_trees": n_in, "output_trees": n_out}
    for label in ("format_args!", "concat!"):
        print(f"{label:<20} {'':>13} {per_call[label]:>9.2f}")
        results[label] = per_call[label]
    print(f"\nworst ours/floor: {worst:.3f}")
    results["worst_ratio"] = worst
    results["raw_seconds"] = times
    args.json.write_text(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
