#!/usr/bin/env python3
"""Times quillet-expand on one invocation with many arguments, at 10,000 and
40,000 arguments, and checks that four times the input takes at most five
times as long (the inspector should grow linearly with its input).

Each case is one macro invocation written as the runtime forwards it, every
argument a small expression of its own (so each one brings its own spans):

  formatcp   __formatcp_impl!(("{}{}..."), ((a0 + 1)), ((a1 + 1)), ...)
  concatcp   __concatcp_impl!((a0 + 1), (a1 + 1), ...)
  unused     __formatcp_impl!((""), ((a0 + 1)), ...)  one error per argument

A run is the whole process, as a user runs it: reading the file, lexing,
the macro, and printing the expansion (or the errors) to /dev/null. Every
size is run ROUNDS times, interleaved with the other sizes, and the fastest
run is kept (the one the rest of the machine slowed least).

  python3 bench/expand_bench.py [--tool PATH] [--rounds N] [--json FILE]

Without --tool it builds quillet-expand with CMake in
target/bench-work/expand (the default build type, as CONTRIBUTING.md builds it).
Exits with 2 when a case's ratio is above the limit.
"""
import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "target", "bench-work", "expand")
SIZES = (10_000, 40_000)
LIMIT = 5.0


def case_text(case, n):
    if case == "formatcp":
        args = ", ".join(f"((a{i} + 1))" for i in range(n))
        return f'__formatcp_impl!(("{"{}" * n}"), {args})\n'
    if case == "concatcp":
        args = ", ".join(f"(a{i} + 1)" for i in range(n))
        return f"__concatcp_impl!({args})\n"
    if case == "unused":
        args = ",\n".join(f"((a{i} + 1))" for i in range(n))
        return f'__formatcp_impl!((""), {args})\n'
    raise ValueError(case)


CASES = {"formatcp": 0, "concatcp": 0, "unused": 1}  # case: expected exit status


def build_tool():
    build = os.path.join(WORK, "build")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DQUILLET_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build, "quillet-expand"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "tools", "expand", "quillet-expand")


def run_once(tool, path, expected):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        code = subprocess.run([tool, path], stdout=null, stderr=null).returncode
        elapsed = time.perf_counter() - start
    if code != expected:
        sys.exit(f"{tool} {path}: exit status {code}, expected {expected}")
    return elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tool", help="quillet-expand to time (default: build one)")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--json", default=os.path.join(WORK, "expand_bench.json"))
    opts = ap.parse_args()

    os.makedirs(WORK, exist_ok=True)
    tool = os.path.abspath(opts.tool) if opts.tool else build_tool()
    inputs = {}
    for case in CASES:
        for n in SIZES:
            path = os.path.join(WORK, f"{case}_{n}.in")
            with open(path, "w", encoding="utf-8") as f:
                f.write(case_text(case, n))
            inputs[case, n] = path

    best = {key: float("inf") for key in inputs}
    for _ in range(opts.rounds):
        for (case, n), path in inputs.items():
            best[case, n] = min(best[case, n], run_once(tool, path, CASES[case]))

    failed = False
    results = []
    print(f"{'case':<10} {'10,000 args':>12} {'40,000 args':>12} {'ratio':>7}  (limit {LIMIT:.0f}x)")
    for case in CASES:
        small, large = best[case, SIZES[0]], best[case, SIZES[1]]
        ratio = large / small
        over = ratio > LIMIT
        failed |= over
        print(f"{case:<10} {small * 1e3:>10.1f}ms {large * 1e3:>10.1f}ms {ratio:>6.2f}x" + ("  OVER" if over else ""))
        results.append({"case": case, "seconds": {str(n): best[case, n] for n in SIZES}, "ratio": ratio})
    with open(opts.json, "w", encoding="utf-8") as f:
        json.dump({"rounds": opts.rounds, "limit": LIMIT, "results": results}, f, indent=2)
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
