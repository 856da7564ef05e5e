#!/usr/bin/env python3
"""Expansion cost of every macro inside rustc, against a floor.

Builds the proc macros as cargo builds them for users (dev profile: the
macro's Rust at opt-level 0, the C++ core optimised by build.rs; without
incremental compilation, which cargo uses only for a workspace's own
crates and which changes how rustc splits and inlines code at opt-level
0), generates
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
subtracted. Rounds are interleaved (every variant once per round; the
macros in a rotated order, each macro's variants together in a shuffled
order); the times are medians over the rounds, and ours/floor is the median
of each round's own ratio.

    python3 bench/compiler_bench.py [--calls 5000] [--rounds 5] [--cpu 2]

With `--instructions`, the same crates (use `--calls 300`) are run once
each under valgrind's callgrind instead, and every call's instructions are
split into where they go: the C++ core (`quillet_expand` and
`quillet_free_expansion`), the compiler turning the macro's trees into its own
(every call into the compiler's proc-macro bridge), the compiler's name
resolution, and the rest. This is the stable form of the comparison, free
of the machine's noise, and it gives the bound no change to the core can
pass: our cost with the core counted as zero, against the floor.

    python3 bench/compiler_bench.py --instructions --calls 300

With `--cache`, the same crates run once each under callgrind with its
cache simulator (the L1 caches and the per-core L2 of the machine the time
runs use), and each call's instructions and simulated misses in rustc's
expansion pass are reported, the baseline's taken away: instruction-cache
(I1), data-cache (D1) and last-level (LL) misses, and an estimated cost of
instructions plus a weight per I1 miss, measured on that machine (see
I1_MISS_WEIGHT). rustc's own work between two calls evicts the macro's code,
so each call fetches its code again: this mode shows that cost, which the
instruction count does not, without the machine's noise. It also splits
the misses in the proc-macro object by whose code misses (the crate's own,
the C++ core, proc_macro's client, std), and `--top N` lists the functions
of our object with the most misses.

    python3 bench/compiler_bench.py --cache --calls 300 [--top 25]

`--compare CHECKOUT` adds the crate of another checkout (an earlier commit,
built the same way) as `before` to every mode, in the same run.
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "target" / "bench-work"
# The core's two entry points, under their names and under the ones a
# checkout before their renaming (a --compare baseline) has.
CORE_ENTRY_POINTS = ("quillet_expand", "quillet_free_expansion", "quillet_bridge_expand", "quillet_bridge_free")

# The inner text of invocation number `i` of each macro, in forwarded form.
# Every call of one macro has the same token count; only values change.
INPUTS = {
    "__concatcp_impl": lambda i: f'("key_{i}"), ({i}u32), (\':\'), (V1 + {i}), (FLAG)',
    "__formatcp_impl": lambda i: f'("row {i}: {{}} = {{:?}}, hex {{name:#x}}"), ((V1)), ((V2 + {i})), (name = ({i}u32))',
    "__formatc_impl": lambda i: f'("row {i}: {{}} / {{:?}} / {{}}"), ((V1)), ((V2 * {i})), ((|f| f.write_str("tail")))',
    "__formatc_if_impl": lambda i: f'({{FLAG}}) ("row {i}: {{}} and {{x:?}}"), ((V1)), (x = ({i}))',
    "__formatcp_if_impl": lambda i: f'({{FLAG}}) ("row {i}: {{}} and {{x:?}}"), ((V1)), (x = ({i}))',
    "__writec_impl": lambda i: f'(w) ("row {i}: {{}} and {{:x}}"), ((V1)), ((V2 + {i}))',
    "respan_to": lambda i: f"(V1) ({i} + V2)",
}


def table_macros():
    """The macros of the table (src/macros/macros.def), in id order."""
    table = (ROOT / "src" / "macros" / "macros.def").read_text()
    return re.findall(r"^QUILLET_(?:ABORTING_)?MACRO\(\s*\w+\s*,\s*(\w+)", table, re.M)


# Every macro of the table that has an input above (and a floor macro of the
# same name in bench/floor); a new one is measured once it has both.
MACROS = [m for m in table_macros() if m in INPUTS]

FLOOR_NAME = {m: "floor_" + m.strip("_").removesuffix("_impl") for m in MACROS}


def macro_input(name, i):
    """The inner text of invocation number `i` of `name`, in forwarded form."""
    return INPUTS[name](i)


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
    # A user's build compiles the macros as a registry dependency, never
    # incrementally; built incrementally, as a workspace's own crate, rustc
    # splits and inlines the shim's code otherwise at opt-level 0 (the same
    # source measured up to 0.03 apart in ours/floor), and the figures are
    # of code no user runs.
    env = dict(os.environ, CARGO_INCREMENTAL="0")
    out = run(cmd, cwd=manifest_dir, stdout=subprocess.PIPE, env=env).stdout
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


def span_op(source):
    """The floor's span table index for a shape's span field (see `At`)."""
    if source == "c":
        return "0"
    if source == "m":
        return "1"
    return str(int(source) + 2)


def read_shape(tool, name, text):
    """The core's output for one input, as floor ops (Rust source) and counts.

    Every op carries its span's source, so the floor's output resolves
    names as ours does (mixed-site names cost the compiler more to resolve).
    """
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
        kind = chr(data[pos])
        if kind == "N":
            counts = tuple(int(x) for x in data[pos:end].decode().split()[1:])
            pos = end + 1
            continue
        if kind == "C":
            ops.append("Op::Close")
            pos = end + 1
            continue
        after_span = data.index(b" ", pos + 2)
        at = span_op(data[pos + 2 : after_span].decode())
        rest = after_span + 1
        if kind == "O":
            ops.append(f"Op::Open(Delimiter::{delims[chr(data[rest])]}, {at})")
            pos = end + 1
        elif kind == "P":
            ch = chr(data[rest])
            spacing = "Joint" if chr(data[rest + 2]) == "j" else "Alone"
            ch_src = "\\'" if ch == "'" else ch
            ops.append(f"Op::Punct('{ch_src}', Spacing::{spacing}, {at})")
            pos = end + 1
        else:  # I, R, L: `<kind> <span> <len> <bytes>\n`
            space = data.index(b" ", rest)
            length = int(data[rest:space])
            text = data[space + 1 : space + 1 + length].decode()
            pos = space + 1 + length + 1
            if kind == "I":
                ops.append(f"Op::Ident({rust_str(text)}, {at})")
            elif kind == "R":
                ops.append(f"Op::RawIdent({rust_str(text)}, {at})")
            else:
                ops.append(literal_op(text, at))
    return ops, counts


INT_RE = re.compile(r"^([0-9][0-9_]*)(usize|u8|u32|u64|i32)?$")


def literal_op(text, at):
    # The same cheap constructors our bridge uses where they fit.
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"' and not any(c in text[1:-1] for c in '\\"\r'):
        return f"Op::Str({rust_str(text[1:-1])}, {at})"
    m = INT_RE.match(text)
    if m:
        return f"Op::Int({int(m.group(1).replace('_', ''))}, \"{m.group(2) or ''}\", {at})"
    return f"Op::Lit({rust_str(text)}, {at})"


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
    # `-Ztime-passes-format=json` gives nanoseconds (the text form has
    # milliseconds, 1% of a 100 ms expansion).
    for line in proc.stderr.splitlines():
        if line.startswith("time: {"):
            record = json.loads(line[len("time: "):])
            if record.get("pass") == "expand_crate":
                return float(record["time"]), wall
    sys.exit(f"no expand_crate time in rustc's output for {source}:\n{proc.stderr[-2000:]}")


def run_callgrind(rustc_cmd, source, out_file, extra=()):
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}", *extra] + rustc_cmd + [str(source)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
        env={**os.environ, "RUSTC_BOOTSTRAP": "1"},
    )


ANNOTATE_LINE = re.compile(r"\s*((?:(?:[0-9,]+ \([ 0-9.]+%\)|\.)\s+)+)(.*)$")


def annotate(out_file, inclusive):
    """callgrind_annotate's rows of one profile: (event counts, function, object)."""
    text = subprocess.run(["callgrind_annotate", f"--inclusive={'yes' if inclusive else 'no'}", "--threshold=100",
                           str(out_file)],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
    for line in text.splitlines():
        m = ANNOTATE_LINE.match(line)
        if not m or "=>" in line:
            continue
        values = [0 if v == "." else int(v.replace(",", ""))
                  for v in re.findall(r"([0-9,]+|\.)(?: \([ 0-9.]+%\))?\s+", m.group(1))]
        rest = m.group(2)
        obj = ""
        om = re.match(r"(.*) \[(.*)\]$", rest)
        if om:
            rest, obj = om.group(1), om.group(2)
        yield values, rest, obj


def callgrind_profile(rustc_cmd, source, out_file):
    """Runs rustc on `source` under callgrind; the inclusive instruction
    counts of the functions that the breakdown names, and the total."""
    run_callgrind(rustc_cmd, source, out_file)
    counts = {"total": 0, "expand": 0, "core": 0, "bridge": 0, "resolve": 0}
    for values, name, _ in annotate(out_file, inclusive=True):
        n = values[0]
        if name.strip() == "PROGRAM TOTALS":
            counts["total"] = n
        if "BangProcMacro as rustc_expand::base::BangProcMacro>::expand" in name:
            counts["expand"] += n
        elif re.search(r":(%s)$" % "|".join(CORE_ENTRY_POINTS), name):
            counts["core"] += n
        elif re.search(r"bridge/client\.rs:<proc_macro::bridge::Methods>::\w+$", name):
            counts["bridge"] += n
        elif name.endswith(":<rustc_resolve::Resolver>::resolve_crate"):
            counts["resolve"] += n
    return counts


def instruction_breakdown(cmds, variants, macros, calls, json_path):
    from concurrent.futures import ThreadPoolExecutor

    out_dir = WORK / "callgrind"
    out_dir.mkdir(exist_ok=True)
    labels = ["baseline"] + [f"{n}/{v}" for n in macros for v in ("ours", "before", "floor")
                             if f"{n}/{v}" in variants]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        futures = {label: pool.submit(callgrind_profile, cmds[label], variants[label],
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
        rows = [("ours", ours)] + ([("before", per[f"{name}/before"])] if f"{name}/before" in per else [])
        for label, c in rows + [("floor", floor)]:
            extra = ""
            if label != "floor":
                extra = f" {c['total'] / floor['total']:>11.3f} {(c['total'] - c['core']) / floor['total']:>10.3f}"
            print(f"{name if label == 'ours' else '':<20} {label:>6} {c['total'] / 1e3:>8.0f} {c['expand'] / 1e3:>9.0f}"
                  f" {c['core'] / 1e3:>7.0f} {c['bridge'] / 1e3:>7.0f} {c['resolve'] / 1e3:>8.0f}{extra}")
        results["macros"][name] = {"ours": ours, "floor": floor, "ratio": ratio, "ratio_with_free_core": bound}
        if f"{name}/before" in per:
            before = per[f"{name}/before"]
            results["macros"][name].update(before=before, before_ratio=before["total"] / floor["total"])
    print("\ntotal: the whole rustc run; in macro: the expansion calls, the compiler's side of the bridge included;"
          "\ncore: the C++ core; bridge: the compiler building its trees from the macro's; resolve: name resolution;"
          "\ncore free: ours/floor with the core's instructions taken away")
    json_path.write_text(json.dumps(results, indent=2))


# The simulated caches: the L1 instruction and data caches of the machine
# the time runs use (AMD Zen 3: 32 KiB, 8-way, 64-byte lines each), and its
# per-core L2 (512 KiB, 8-way) as the last level, since a miss there goes to
# the shared L3 or memory, several times slower again.
CACHE_GEOMETRY = ["--I1=32768,8,64", "--D1=32768,8,64", "--LL=524288,8,64"]

# The estimated cost of a call, in instructions: each simulated L1
# instruction miss counts as I1_MISS_WEIGHT instructions, and one that misses
# the L2 as well (the code came from L3) I1_LL_MISS_WEIGHT more. Measured on
# the time runs' machine with a calibration proc macro whose variants run
# the same kind of body and differ in code footprint alone, timed as the
# time mode times (6,000 calls, pinned), against 0.21 ns per instruction: a
# miss in one long straight-line function costs about 0.35 ns whether the
# code comes from L2 or L3 (the prefetcher hides it); a miss in a chain of
# calls to a thousand small functions scattered over the object costs
# 2.3 ns from L2 and 4.5 ns from L3 (the call first evicts L2 with 2 MiB of
# data, as rustc's work between two calls does to our code). Unoptimised
# Rust is the second kind: every helper is a call into its own small copy.
I1_MISS_WEIGHT = 10
# The simulated L1 instruction cache's ways (`--i1-ways`). With the real 8,
# where our code lands against rustc's decides a share of the misses, so a
# change that moves our code moves the count by several per cent either way;
# 64 ways leave capacity alone, which is what a change to our code's size
# and paths does, so comparisons of two builds are steadier there.
I1_WAYS = 8
I1_LL_MISS_WEIGHT = 10

EVENTS = ("Ir", "I1mr", "D1mr", "D1mw", "ILmr", "DLmr", "DLmw")


def read_callgrind(out_file):
    """A callgrind profile as {(object, function): (self counts, inclusive
    counts)} and the event names. A function's inclusive counts are its own
    and those of the calls it makes; a recursive function's deeper levels
    are functions of their own (`name'2`), so its first level holds them."""
    names = {"ob": {}, "fl": {}, "fn": {}}
    table_of = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
                "fn": "fn", "cfn": "fn"}
    events = []
    costs = {}
    ob = fn = ""
    in_call = False
    current = None
    with open(out_file) as f:
        for line in f:
            c = line[0]
            if c.isdigit() or c in "+-*":
                values = line.split()[1:]
                own, inclusive = current
                if not in_call:
                    for k, v in enumerate(values):
                        own[k] += int(v)
                for k, v in enumerate(values):
                    inclusive[k] += int(v)
                in_call = False
                continue
            key, eq, rest = line.rstrip("\n").partition("=")
            if eq and key in table_of or key == "calls":
                if key == "calls":
                    in_call = True
                    continue
                m = re.match(r"\((\d+)\)(?: (.*))?$", rest)
                if m:
                    table = names[table_of[key]]
                    if m.group(2) is not None:
                        table[m.group(1)] = m.group(2)
                    rest = table.get(m.group(1), "?")
                if key in ("ob", "fn"):
                    if key == "ob":
                        ob = rest
                    else:
                        fn = rest
                        current = costs.setdefault((ob, fn), ([0] * len(events), [0] * len(events)))
            elif line.startswith("events:"):
                events = line.split()[1:]
    return costs, events


def cache_profile(rustc_cmd, source, out_file):
    """Runs rustc on `source` under callgrind with the cache simulator; the
    inclusive counts of every event for rustc's expansion pass (what the
    timed mode reads), the macro calls inside it, and the C++ core inside
    those, and the self counts of the code in each proc-macro object."""
    geometry = [f"--I1=32768,{I1_WAYS},64"] + CACHE_GEOMETRY[1:]
    run_callgrind(rustc_cmd, source, out_file, ["--cache-sim=yes", *geometry])
    zero = dict.fromkeys(EVENTS, 0)
    counts = {"expand_crate": dict(zero), "macro": dict(zero), "core": dict(zero), "objects": {}, "functions": {}}
    costs, names = read_callgrind(out_file)

    def add(into, values):
        for event, v in zip(names, values):
            if event in into:
                into[event] += v

    for (obj, name), (own, inclusive) in costs.items():
        if name == "<rustc_expand::expand::MacroExpander>::expand_crate":
            add(counts["expand_crate"], inclusive)
        elif name == "<rustc_expand::proc_macro::BangProcMacro as rustc_expand::base::BangProcMacro>::expand":
            add(counts["macro"], inclusive)
        elif name in CORE_ENTRY_POINTS:
            add(counts["core"], inclusive)
        if obj.startswith(str(WORK)) and obj.endswith(".so"):
            add(counts["objects"].setdefault(Path(obj).name.split("-")[0].split(".")[0], dict(zero)), own)
            add(counts["functions"].setdefault(name, dict(zero)), own)
    return counts


def code_kind(function):
    """Whose code a function of a proc-macro object is."""
    if "quillet_proc_macros::" in function or "bench_floor::" in function:
        return "crate"
    if "quillet::" in function or function.startswith((*CORE_ENTRY_POINTS, "_ZN7quillet")):
        return "core"
    if "proc_macro::" in function:
        return "proc_macro"
    return "std"


def cache_summary(c):
    """Ir, I1 misses, D1 misses, LL misses and the estimated cost of counts."""
    i1 = c["I1mr"]
    d1 = c["D1mr"] + c["D1mw"]
    ll = c["ILmr"] + c["DLmr"] + c["DLmw"]
    est = c["Ir"] + I1_MISS_WEIGHT * i1 + I1_LL_MISS_WEIGHT * c["ILmr"]
    return {"Ir": c["Ir"], "I1": i1, "I1LL": c["ILmr"], "D1": d1, "LL": ll, "est": est}


def cache_breakdown(cmds, variants, labels, macros, calls, json_path, top=0):
    from concurrent.futures import ThreadPoolExecutor

    out_dir = WORK / "callgrind"
    out_dir.mkdir(exist_ok=True)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        futures = {label: pool.submit(cache_profile, cmds[label], variants[label],
                                      out_dir / ("cachegrind." + label.replace("/", "_").replace("!", "")))
                   for label in labels}
        counts = {label: f.result() for label, f in futures.items()}
    base = counts["baseline"]["expand_crate"]
    per = {}
    for label, c in counts.items():
        if label == "baseline":
            continue
        expand = {e: (c["expand_crate"][e] - base[e]) / calls for e in EVENTS}
        per[label] = {
            "expand_crate": cache_summary(expand),
            "macro": cache_summary({e: v / calls for e, v in c["macro"].items()}),
            "core": cache_summary({e: v / calls for e, v in c["core"].items()}),
            "objects": {o: cache_summary({e: v / calls for e, v in oc.items()}) for o, oc in c["objects"].items()},
            "kinds": {},
        }
        for function, fc in c["functions"].items():
            kind = per[label]["kinds"].setdefault(code_kind(function), {"Ir": 0, "I1": 0})
            kind["Ir"] += fc["Ir"] / calls
            kind["I1"] += fc["I1mr"] / calls
    print(f"\nper invocation, simulated caches (callgrind, {calls} calls, {I1_WAYS}-way I1, rustc's expansion pass,"
          f" baseline crate subtracted)\nestimated cost = instructions + {I1_MISS_WEIGHT} per I1 miss + {I1_LL_MISS_WEIGHT} more per"
          f" instruction fetch that misses LL too\n")
    print(f"{'macro':<20} {'':>6} {'Ir k':>7} {'I1 miss':>8} {'of it LL':>8} {'D1 miss':>8} {'LL miss':>8} {'est k':>7}"
          f" {'macro I1':>9} {'object I1':>10} {'core I1':>8} {'Ir ratio':>9} {'I1 ratio':>9} {'est ratio':>10}")
    results = {"calls": calls, "geometry": CACHE_GEOMETRY, "i1_ways": I1_WAYS, "weights": [I1_MISS_WEIGHT, I1_LL_MISS_WEIGHT], "variants": per,
               "macros": {}}
    worst = 0.0
    for name in macros:
        floor = per[f"{name}/floor"]["expand_crate"]
        entry = {}
        for variant in ("ours", "before", "floor", "noop"):
            label = f"{name}/{variant}"
            if label not in per:
                continue
            p = per[label]
            e = p["expand_crate"]
            obj = sum(o["I1"] for o in p["objects"].values())
            ratios = ""
            if variant in ("ours", "before"):
                r = {k: e[k] / floor[k] for k in ("Ir", "I1", "est")}
                entry[variant] = r
                if variant == "ours":
                    worst = max(worst, r["est"])
                ratios = f" {r['Ir']:>9.3f} {r['I1']:>9.3f} {r['est']:>10.3f}"
            head = name if variant == "ours" else ""
            print(f"{head:<20} {variant:>6} {e['Ir'] / 1e3:>7.1f} {e['I1']:>8.0f} {e['I1LL']:>8.0f} {e['D1']:>8.0f} {e['LL']:>8.0f}"
                  f" {e['est'] / 1e3:>7.1f} {p['macro']['I1']:>9.0f} {obj:>10.0f} {p['core']['I1']:>8.0f}{ratios}")
        results["macros"][name] = entry
    for label in ("format_args!", "concat!"):
        if label in per:
            e = per[label]["expand_crate"]
            print(f"{label:<20} {'':>6} {e['Ir'] / 1e3:>7.1f} {e['I1']:>8.0f} {e['I1LL']:>8.0f} {e['D1']:>8.0f} {e['LL']:>8.0f}"
                  f" {e['est'] / 1e3:>7.1f}")
    print("\nIr k, misses, est k: rustc's expansion pass, per call (of it LL: I1 misses that miss LL too; LL miss:"
          "\nall LL misses, code and data); macro I1: inside the macro calls (the compiler's"
          "\nside of the bridge included); object I1: in the proc-macro object's own code (shim, core, the std and"
          "\nproc_macro code compiled into it); core I1: the C++ core; ratios against the floor")
    print("\nI1 misses per call in the proc-macro object's code, by whose code it is:")
    for name in macros:
        for variant in ("ours", "before", "floor"):
            label = f"{name}/{variant}"
            if label in per:
                kinds = per[label]["kinds"]
                print(f"  {name if variant == 'ours' else '':<20} {variant:>6}  " + "  ".join(
                    f"{k} {kinds[k]['I1']:.0f}" for k in ("crate", "core", "proc_macro", "std") if k in kinds))
    if top:
        for name in macros:
            functions = counts[f"{name}/ours"]["functions"]
            print(f"\n{name}, ours: the {top} functions of the object with the most I1 misses per call")
            for function, fc in sorted(functions.items(), key=lambda kv: -kv[1]["I1mr"])[:top]:
                print(f"  {fc['I1mr'] / calls:>6.1f} {fc['Ir'] / calls:>8.0f} Ir  {code_kind(function):<10} "
                      f"{function[:110]}")
    print(f"\nworst estimated ours/floor: {worst:.3f}")
    results["worst_ratio"] = worst
    json_path.write_text(json.dumps(results, indent=2))
    return per


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--calls", type=int, default=5000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=None, help="pin every rustc run to this CPU (taskset)")
    ap.add_argument("--json", type=Path, default=None)
    ap.add_argument("--source", type=Path, default=ROOT, help="workspace holding the crate (default: this one)")
    ap.add_argument("--compare", type=Path, default=None,
                    help="another checkout whose crate runs as `before` in the same run (an earlier commit)")
    ap.add_argument("--only", default=None, help="comma-separated macros to measure (default: all)")
    ap.add_argument("--instructions", action="store_true",
                    help="count instructions under callgrind instead of timing (use --calls 300)")
    ap.add_argument("--cache", action="store_true",
                    help="count instructions and simulated cache misses under callgrind (use --calls 300)")
    ap.add_argument("--i1-ways", type=int, default=8,
                    help="with --cache: ways of the simulated L1 instruction cache (64 to compare builds steadily)")
    ap.add_argument("--top", type=int, default=0,
                    help="with --cache: list this many functions of our object with the most I1 misses")
    args = ap.parse_args()
    if args.json is None:
        args.json = WORK / ("compiler_cache.json" if args.cache else
                            "compiler_instructions.json" if args.instructions else "compiler_bench.json")

    WORK.mkdir(parents=True, exist_ok=True)
    cxx = os.environ.get("CXX", "c++")

    # 1. Our macros and the runtime stand-in, as a user's `cargo build` makes them.
    source = args.source.resolve()
    target = WORK / "target" if source == ROOT else WORK / ("target-" + source.name)
    files, out_dirs = cargo_artifacts(source, target, "standin_runtime")
    ours_so = pick(files["quillet_proc_macros"], ".so")
    runtime_rlib = pick(files["standin_runtime"], ".rlib")
    core_dir = next(d for pid, d in out_dirs.items() if "quillet_proc_macros" in pid or "quillet-proc-macros" in pid)
    before_so = None
    if args.compare:
        compare = args.compare.resolve()
        # Built the same way as ours, as a dependency of the runtime: cargo
        # compiles a proc macro that is a dependency without debug info.
        compare_files, _ = cargo_artifacts(compare, WORK / ("target-compare-" + compare.name), "standin_runtime")
        before_so = pick(compare_files["quillet_proc_macros"], ".so")
        before_rlib = pick(compare_files["standin_runtime"], ".rlib")
    # 2. The shape tool, on the very core that build.rs made (the files it
    # hands the linker, from its output), with the lexer (its test host
    # lexes the inputs; the proc macro has none).
    tool = WORK / "bench_shape"
    # (A build script that archived the core named the archive's directory.)
    script_output = (Path(core_dir).parent / "output").read_text().splitlines()
    core_files = [line.split("=", 1)[1] for line in script_output if line.startswith("cargo:rustc-link-arg=")]
    core_files = core_files or [
        line.rsplit("=", 1)[1] + "/libquillet_core.a"
        for line in script_output if line.startswith("cargo:rustc-link-search=native=")][-1:]
    if not core_files:
        sys.exit(f"the build script named no file of the core to link in {Path(core_dir).parent / 'output'}")
    run([cxx, "-std=c++20", "-O2", f"-I{source / 'src'}",
         str(ROOT / "bench" / "shape_dump.cpp"), str(source / "src" / "lexer" / "lexer.cpp")]
        + core_files + ["-o", str(tool)])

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
    unmeasured = [m for m in table_macros() if m not in INPUTS]
    if unmeasured:
        print(f"not measured (no input in compiler_bench.py): {', '.join(unmeasured)}")
    macros = args.only.split(",") if args.only else MACROS
    for name in macros:
        add(f"{name}/ours", lambda i, n=name: f"{n}!({macro_input(n, i)})")
        if before_so:
            add(f"{name}/before", lambda i, n=name: f"{n}!({macro_input(n, i)})")
        add(f"{name}/floor", lambda i, n=name: f"{FLOOR_NAME[n]}!({macro_input(n, i)})")
        add(f"{name}/noop", lambda i, n=name: f"noop!({macro_input(n, i)})")
    add("format_args!", lambda i: builtin_call("format_args", i))
    add("concat!", lambda i: builtin_call("concat", i))

    rustc = ["rustc", "--edition", "2021", "--crate-type", "lib", "--crate-name", "bench_input",
             "-Zunpretty=expanded", "-Ztime-passes", "-Ztime-passes-format=json",
             "--extern", f"bench_floor={floor_so}"]
    if args.instructions or args.cache:
        # valgrind follows no exec: the toolchain's own rustc, not rustup's
        # proxy, and no taskset in front of it.
        real = subprocess.run(["rustc", "--print", "sysroot"], stdout=subprocess.PIPE, text=True,
                              check=True).stdout.strip()
        rustc = [str(Path(real) / "bin" / "rustc")] + rustc[1:]
    elif args.cpu is not None and shutil.which("taskset"):
        rustc = ["taskset", "-c", str(args.cpu)] + rustc
    # Each variant's crate sees one build of our crate and the runtime stand-in
    # that depends on it: the `before` variants the compared checkout's.
    def crate_args(so, rlib):
        return ["-L", f"dependency={Path(so).parent}", "--extern", f"standin_runtime={rlib}",
                "--extern", f"quillet_proc_macros={so}"]

    cmds = {label: rustc + (crate_args(before_so, before_rlib) if label.endswith("/before")
                            else crate_args(ours_so, runtime_rlib))
            for label in variants}

    if args.instructions:
        instruction_breakdown(cmds, variants, macros, args.calls, args.json)
        return
    if args.cache:
        global I1_WAYS
        I1_WAYS = args.i1_ways
        labels = [label for label in variants if not label.endswith("/noop")]
        cache_breakdown(cmds, variants, labels, macros, args.calls, args.json, args.top)
        return

    # 5. Interleaved rounds.
    labels = list(variants)
    times = {label: [] for label in labels}
    walls = {label: [] for label in labels}
    expand_time(cmds["baseline"], variants["baseline"])  # warm the caches
    # A round runs every variant once: the macros in a rotated order, and a
    # macro's variants next to each other (their ratio is taken within the
    # round) in an order shuffled per round, so no variant always runs
    # first or right after a long one.
    groups = [[label for label in labels if label.split("/")[0] == head]
              for head in dict.fromkeys(label.split("/")[0] for label in labels)]
    for r in range(args.rounds):
        order = []
        for group in groups[r % len(groups):] + groups[: r % len(groups)]:
            group = list(group)
            random.Random(r).shuffle(group)
            order += group
        for label in order:
            t, wall = expand_time(cmds[label], variants[label])
            times[label].append(t)
            walls[label].append(wall)
        print(f"round {r + 1}/{args.rounds} done", file=sys.stderr)

    base = statistics.median(times["baseline"])
    per_call = {label: (statistics.median(ts) - base) / args.calls * 1e6 for label, ts in times.items()}

    def paired(label, against):
        # The ratio within each round (both runs a few seconds apart, each
        # less its round's baseline), then the median over the rounds: the
        # machine's speed drifts over minutes, and a ratio of medians taken
        # over the whole run carries that drift.
        per_round = [(t - b) / (f - b) for t, f, b in zip(times[label], times[against], times["baseline"])]
        return statistics.median(per_round), min(per_round), max(per_round)

    print(f"\nexpansion cost per invocation (rustc expand_crate, minus a baseline of "
          f"{base * 1e3:.1f} ms; median of {args.rounds} interleaved rounds, {args.calls} calls each);\n"
          f"ours/floor: the median of the rounds' own ratios, and their range\n")
    before_head = f" {'before us':>9} {'before/floor':>12}" if before_so else ""
    print(f"{'macro':<20} {'in/out trees':>13} {'ours us':>9} {'floor us':>9} {'noop us':>8} {'ours/floor':>11}"
          f" {'range':>13}{before_head}")
    results = {"calls": args.calls, "rounds": args.rounds, "baseline_ms": base * 1e3, "macros": {}}
    worst = 0.0
    for name in macros:
        ours, floor, noop = (per_call[f"{name}/{v}"] for v in ("ours", "floor", "noop"))
        ratio, low, high = paired(f"{name}/ours", f"{name}/floor")
        worst = max(worst, ratio)
        n_in, n_out = out_counts[name]
        before_cols = ""
        if before_so:
            before = per_call[f"{name}/before"]
            before_ratio = paired(f"{name}/before", f"{name}/floor")[0]
            before_cols = f" {before:>9.2f} {before_ratio:>12.3f}"
        print(f"{name:<20} {n_in:>5}/{n_out:<7} {ours:>9.2f} {floor:>9.2f} {noop:>8.2f} {ratio:>11.3f}"
              f" {low:>6.3f}-{high:.3f}{before_cols}")
        results["macros"][name] = {"ours_us": ours, "floor_us": floor, "noop_us": noop, "ratio": ratio,
                                   "ratio_range": [low, high], "input_trees": n_in, "output_trees": n_out}
        if before_so:
            results["macros"][name].update(before_us=before, before_ratio=before_ratio)
    for label in ("format_args!", "concat!"):
        print(f"{label:<20} {'':>13} {per_call[label]:>9.2f}")
        results[label] = per_call[label]
    print(f"\nworst ours/floor: {worst:.3f}")
    results["worst_ratio"] = worst
    results["raw_seconds"] = times
    args.json.write_text(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
