#!/usr/bin/env python3
"""The build script run as cargo runs it, in the conditions of users' real
builds, each check with a small fixture: a compiler that is a wrapper
script, which logs each call, and
can wait, print a warning or fail before or after running the real
compiler.

  visible     a compiler whose path has a space runs; each command shown
              (`running: ...`), the compiler's warnings forwarded as cargo
              warnings; the tools' variables watched, PATH not
  any-path    a source tree whose path holds `"` and `\\`: every unit
              compiles as a unit
  failure     a compiler that fails on everything runs once per unit and
              once more, and its error is shown once; `-std=c++11` in
              CXXFLAGS: a message that fits in 80 lines and names CXXFLAGS
  jobserver   a jobserver pipe with no spare token: one compile at a time;
              with one: two at most, and the token comes back, on failure
              too; descriptors that are closed: NUM_JOBS
  stale-core  a run left over from an interrupted build finishes after the
              build that replaced it: what that build links is not touched
  cache       (when ccache is installed) a fresh target directory hits the
              cache for every unit, with CCACHE_BASEDIR at a common root
  fallback    no CXX, and the first compiler on PATH (`clang++`) fails on
              everything: a warning, and the next on PATH builds the core

    python3 tests/build_script/end_to_end.py [CHECK...]
"""

import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WORK = Path(os.environ.get("CARGO_TARGET_DIR", ROOT / "target")).resolve() / "build-script-e2e"
CXX = shutil.which("c++") or shutil.which("g++") or "c++"

WRAPPER = """#!/bin/sh
# Stands in for the C++ compiler: logs its start and end to $WRAP_LOG, and
# before running the real compiler waits $WRAP_SLEEP seconds, prints
# $WRAP_WARN, or fails with $WRAP_FAIL; after it, with $WRAP_LINGER, writes
# its object once more that many seconds later, as a compiler still running
# when another build starts writes it late.
echo "start $$ $(date +%s%N)" >>"$WRAP_LOG"
object=
previous=
for word in "$@"; do
    [ "$previous" = -o ] && object=$word
    previous=$word
done
[ -n "$WRAP_SLEEP" ] && sleep "$WRAP_SLEEP"
[ -n "$WRAP_WARN" ] && echo "$WRAP_WARN" >&2
if [ -n "$WRAP_FAIL" ]; then
    echo "$WRAP_FAIL" >&2
    echo "end $$ $(date +%s%N)" >>"$WRAP_LOG"
    exit 1
fi
"$REAL_CXX" "$@"
status=$?
echo "compiled $$ $(date +%s%N)" >>"$WRAP_LOG"
if [ -n "$WRAP_LINGER" ]; then
    cp "$object" "$object.late"
    sleep "$WRAP_LINGER"
    cp "$object.late" "$object" 2>/dev/null
fi
echo "end $$ $(date +%s%N)" >>"$WRAP_LOG"
exit $status
"""

failures = []


def check(condition, what, detail=""):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)
        if detail:
            print("    " + detail.replace("\n", "\n    ")[:4000])


def build_script():
    """The build script, compiled as cargo compiles it."""
    script = WORK / "build-script-build"
    subprocess.run(["rustc", "--edition", "2021", "--crate-name", "build_script_build", "--crate-type", "bin",
                    "-o", str(script), str(ROOT / "build.rs")], check=True)
    return script


def wrapper(directory, name):
    directory = WORK / directory
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / name
    path.write_text(WRAPPER)
    path.chmod(0o755)
    return path


def source_tree(name):
    """A copy of the crate's C++ sources (what the build script reads) in
    a manifest directory `name`."""
    manifest = WORK / name
    if manifest.exists():
        shutil.rmtree(manifest)
    shutil.copytree(ROOT / "src", manifest / "src")
    return manifest


class Run:
    def __init__(self, proc, out_dir, log):
        self.proc, self.out_dir, self.log = proc, out_dir, log

    def wait(self):
        stdout, stderr = self.proc.communicate()
        self.rc, self.stdout, self.stderr = self.proc.returncode, stdout, stderr
        return self

    def calls(self):
        """Each compiler call's start and end times, in seconds."""
        spans = {}
        if self.log.exists():
            for line in self.log.read_text().splitlines():
                event, pid, ns = line.split()
                spans.setdefault(pid, {})[event] = int(ns) / 1e9
        return list(spans.values())

    def most_at_once(self):
        events = sorted([(c["start"], 1) for c in self.calls()] + [(c["end"], -1) for c in self.calls()],
                        key=lambda e: (e[0], e[1]))
        now = most = 0
        for _, step in events:
            now += step
            most = max(most, now)
        return most

    def linked(self):
        """The files the build script hands the linker: the core's objects."""
        return [Path(p) for p in re.findall(r"^cargo:rustc-link-arg=(.*)$", self.stdout, re.M)]

    def link_dir(self):
        files = self.linked()
        return files[0].parent if files else None


def start(script, name, manifest=ROOT, jobs=2, env=None, pass_fds=(), out_dir=None):
    """Starts the build script with the variables cargo gives it on this
    machine (and `env`), in a fresh OUT_DIR unless `out_dir` is given."""
    if out_dir is None:
        out_dir = WORK / name / "out"
        if out_dir.exists():
            shutil.rmtree(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    log = WORK / name / f"calls-{time.monotonic_ns()}"
    variables = {
        "PATH": os.environ["PATH"], "HOME": os.environ.get("HOME", "/tmp"),
        "CARGO_MANIFEST_DIR": str(manifest), "CARGO_PKG_NAME": "quillet_proc_macros",
        "TARGET": "x86_64-unknown-linux-gnu", "HOST": "x86_64-unknown-linux-gnu",
        "CARGO_CFG_TARGET_OS": "linux", "CARGO_CFG_TARGET_ENV": "gnu", "CARGO_CFG_TARGET_ARCH": "x86_64",
        "OUT_DIR": str(out_dir), "NUM_JOBS": str(jobs), "OPT_LEVEL": "0", "PROFILE": "debug", "DEBUG": "false",
        "REAL_CXX": CXX, "WRAP_LOG": str(log),
        # The core at -O0: these checks are about the script, not the code.
        "CXXFLAGS": "-O0",
    }
    variables.update(env or {})
    variables = {k: v for k, v in variables.items() if v is not None}
    proc = subprocess.Popen([str(script)], cwd=manifest, env=variables, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, pass_fds=pass_fds)
    return Run(proc, out_dir, log)


def run(*args, **kwargs):
    return start(*args, **kwargs).wait()


def visible(script, _):
    cxx = wrapper("dir with space", "c++ wrapper")
    r = run(script, "visible", env={"CXX": str(cxx), "WRAP_WARN": "unit.cpp:1: warning: fixture warning [-Wpsabi]"})
    check(r.rc == 0, "a compiler whose path has a space runs", r.stderr)
    running = re.findall(r"^running: cd .* && (.*)$", r.stdout, re.M)
    check(len(running) == 2 and all(f'"{cxx}"' in line for line in running),
          "each command is shown as it runs (two units; no archive without AR)", r.stdout)
    check(r.stdout.count("cargo:warning=unit.cpp:1: warning: fixture warning [-Wpsabi]\n") == 2,
          "each compile's warning is a cargo warning", r.stdout)
    watched = re.findall(r"^cargo:rerun-if-env-changed=(.*)$", r.stdout, re.M)
    check("CXX" in watched and "CXXFLAGS" in watched and "RUSTC_WRAPPER" in watched and "PATH" not in watched,
          "the tools' variables are watched, PATH is not", str(watched))


def any_path(script, cxx):
    manifest = source_tree('src "quoted" and \\back\\slashed')
    r = run(script, "any-path", manifest=manifest, env={"CXX": str(cxx)})
    check(r.rc == 0 and len(r.calls()) == 2 and "failed to compile as one unit" not in r.stdout,
          "sources under a path holding \" and \\ compile as two units, none file by file",
          f"{len(r.calls())} compiles\n{r.stdout}\n{r.stderr}")


def failure(script, cxx):
    error = "unit.cpp:1:1: error: the fixture fails on everything"
    r = run(script, "failure", jobs=4, env={"CXX": str(cxx), "WRAP_FAIL": error})
    shown = r.stdout + r.stderr
    check(r.rc == 1 and len(r.calls()) == 5, "a compiler that fails on everything runs 4 + 1 times",
          f"exit {r.rc}, {len(r.calls())} compiles")
    check(shown.count(error) == 1 and r.stderr.count("\n  command: ") == 1 and f"CXX={cxx}" in r.stderr,
          "its error and command are shown once, with the variable that named it", shown)

    r = run(script, "failure-cxxflags", jobs=4, env={"CXXFLAGS": "-std=c++11"})
    lines = (r.stdout + r.stderr).splitlines()
    check(r.rc == 1 and len(lines) <= 80 and "CXXFLAGS=-std=c++11" in r.stderr
          and "error:" in r.stderr, f"CXXFLAGS=-std=c++11 fails in {len(lines)} lines (at most 80), naming CXXFLAGS",
          "\n".join(lines[:100]))


def jobserver(script, cxx):
    def pipe_holding(tokens):
        read, write = os.pipe()
        os.write(write, tokens)
        return read, write

    def left_in(read):
        os.set_blocking(read, False)
        try:
            return os.read(read, 16)
        except BlockingIOError:
            return b""

    for tokens, most, fail in [(b"", 1, None), (b"|", 2, None), (b"|", 2, "unit.cpp:1: error: failing")]:
        read, write = pipe_holding(tokens)
        flags = f"-j --jobserver-fds={read},{write} --jobserver-auth={read},{write}"
        env = {"CXX": str(cxx), "CARGO_MAKEFLAGS": flags, "WRAP_SLEEP": "0.3", "WRAP_FAIL": fail}
        r = run(script, "jobserver", jobs=4, env=env, pass_fds=(read, write))
        back = left_in(read)
        what = f"{len(tokens)} spare token{'s' if len(tokens) != 1 else ''}{', failing' if fail else ''}"
        check((r.rc == 0) == (fail is None) and r.most_at_once() == most and back == tokens,
              f"a jobserver of {what}: at most {most} at once, the tokens back",
              f"exit {r.rc}, {r.most_at_once()} at once, {back!r} back\n{r.stderr[-2000:]}")
        os.close(read)
        os.close(write)
    # Descriptors cargo did not pass on.
    r = run(script, "jobserver", jobs=4, env={"CXX": str(cxx), "CARGO_MAKEFLAGS": "-j --jobserver-auth=97,98",
                                             "WRAP_SLEEP": "0.3"})
    check(r.rc == 0 and r.most_at_once() == 4, "a jobserver that is not there: NUM_JOBS (4) at once",
          f"{r.most_at_once()} at once\n{r.stderr}")


def stale_core(script, cxx):
    manifest = source_tree("stale-core-src")
    errors = manifest / "src" / "format_str" / "errors.cpp"
    old, new = b"unclosed argument", b"unclosed ARGUMENT"
    out_dir = WORK / "stale-core" / "out"
    if out_dir.exists():
        shutil.rmtree(out_dir)
    # The run an interrupted build left: it has compiled the old sources,
    # and finishes late.
    left = start(script, "stale-core", manifest=manifest, out_dir=out_dir,
                 env={"CXX": str(cxx), "WRAP_LINGER": "2"})
    deadline = time.monotonic() + 60
    while sum("compiled" in c for c in left.calls()) < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    errors.write_bytes(errors.read_bytes().replace(old, new))
    # The build that replaced it, started at once.
    latest = run(script, "stale-core", manifest=manifest, out_dir=out_dir, env={"CXX": str(cxx)})
    left.wait()
    linked = latest.link_dir()
    core = b"".join(p.read_bytes() for p in latest.linked() if p.exists())
    check(latest.rc == 0 and new in core and old not in core,
          "the core the latest build links holds the new sources after the older run ended",
          f"left-over run: exit {left.rc}; latest: exit {latest.rc}, links {linked}")
    again = run(script, "stale-core", manifest=manifest, out_dir=out_dir, env={"CXX": str(cxx)})
    dirs = sorted(p.name for p in out_dir.iterdir() if p.name.startswith("core-"))
    check(again.rc == 0 and [again.link_dir().name] == dirs,
          "a later run builds in a directory of its own and removes those before it", str(dirs))


def cache(script, cxx):
    ccache = shutil.which("ccache")
    if not ccache:
        print("skipped: cache (ccache is not installed)")
        return
    cache_dir = WORK / "ccache"
    if cache_dir.exists():
        shutil.rmtree(cache_dir)
    env = {"CXX": f"ccache {CXX}", "CCACHE_DIR": str(cache_dir), "CCACHE_BASEDIR": str(WORK)}
    first = run(script, "cache-1", env=env)
    subprocess.run([ccache, "-z"], env={**os.environ, **env}, stdout=subprocess.DEVNULL, check=True)
    second = run(script, "cache-2", env=env)
    stats = subprocess.run([ccache, "--print-stats"], env={**os.environ, **env}, stdout=subprocess.PIPE,
                           text=True).stdout
    counts = dict(line.split("\t", 1) for line in stats.splitlines() if "\t" in line)
    hits = int(counts.get("direct_cache_hit", 0)) + int(counts.get("preprocessed_cache_hit", 0))
    check(first.rc == 0 and second.rc == 0 and hits == 2,
          "ccache with CCACHE_BASEDIR: a fresh target directory hits the cache for both units", f"{hits} hits")


def fallback(script, _):
    bin_dir = WORK / "fallback-bin"
    bin_dir.mkdir(parents=True, exist_ok=True)
    broken = bin_dir / "clang++"
    broken.write_text('#!/bin/sh\necho "clang++: error: a compiler too old for the core" >&2\nexit 1\n')
    broken.chmod(0o755)
    real = Path(CXX if os.sep in CXX else shutil.which(CXX))
    for name in ("c++", "g++"):
        link = bin_dir / name
        if not link.exists():
            link.symlink_to(real)
    r = run(script, "fallback", env={"PATH": f"{bin_dir}{os.pathsep}{os.environ['PATH']}"})
    running = re.findall(r"^running: cd .* && (\S+)", r.stdout, re.M)
    check(r.rc == 0 and "cargo:warning=quillet_proc_macros: clang++ could not compile the core; trying c++"
          in r.stdout and running.count("clang++") == 2 and running[2:] == ["c++", "c++"] and len(r.linked()) == 2,
          "a default clang++ that fails on everything: a warning, then c++ builds the core",
          f"exit {r.rc}, ran {running}\n{r.stdout[-2000:]}\n{r.stderr[-2000:]}")


CHECKS = {"visible": visible, "any-path": any_path, "failure": failure, "jobserver": jobserver,
          "stale-core": stale_core, "cache": cache, "fallback": fallback}


def main():
    names = sys.argv[1:] or list(CHECKS)
    WORK.mkdir(parents=True, exist_ok=True)
    script, cxx = build_script(), wrapper("bin", "cxx-wrapper")
    for name in names:
        print(f"--- {name}")
        CHECKS[name](script, cxx)
    print(f"\n{len(failures)} failed" if failures else "\nall passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
