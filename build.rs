//! Compiles the C++ core (the `.cpp` files under `src/` that the proc macro
//! needs) with the host's C++ compiler into one static archive
//! (`libquillet_core.a`, or `quillet_core.lib` on MSVC) and links it into
//! the proc macro. The core is freestanding: it is compiled without
//! exceptions and run-time type information, takes its memory from the
//! proc macro through the call, and needs no C++ runtime library, so none
//! is linked.
//!
//! Which compiler, in which family of command line (GNU-style `g++`,
//! `clang++`, `c++`; MSVC-style `cl`, `clang-cl`), which flags and which
//! archiver: `toolchain/cxx.rs`, pure functions of the environment that
//! `tests/build_script` tests for every host. The compiler comes from the
//! first set of `CXX_<target>`, `CXX_<target_with_underscores>`, `HOST_CXX`
//! and `CXX`, else on `*-msvc` targets `cl.exe` from `PATH`, Visual Studio
//! or LLVM (`toolchain/msvc.rs`), and `c++` elsewhere; extra flags from the
//! same forms of `CXXFLAGS`, the archiver from those of `AR` (default `ar`,
//! or for an MSVC-style compiler the `lib.exe` found with it). A tool that
//! is missing or fails stops the build with one message naming the tool,
//! the command and the variable to set.
//!
//! The core is always optimised, whatever cargo's `OPT_LEVEL` (a proc
//! macro's build script gets 0), at `-Og`: every clean build of a user's
//! crate waits for this compile, and every expansion runs the result. On
//! two cores the compile takes 0.54 s at `-O0`, 0.61 s at `-Og`, 0.78 s at
//! `-O1` and 1.09 s at `-O2`; a macro call inside rustc runs 3k to 18k
//! core instructions at `-Og` (of 32k to 390k for the whole expansion), 3k
//! to 16k at `-O1` and at `-O2`, and 7k to 51k at `-O0`. `-O1` would save
//! up to 2k instructions per call, well under a microsecond, for 0.13 to
//! 0.17 s of every clean build; `-O0` would save 0.07 s of the build for
//! 4k to 33k instructions more per call (up to about 10 µs), paid again at
//! every rebuild of a crate that calls the macros. (Clang treats `-Og` as
//! `-O1`.)
//! MSVC-style compilers have no `-Og`; they get `/O2`, cl.exe's ordinary
//! optimised build (not measured here: this project's machines have no
//! cl.exe). The core's files go into one translation unit per job (see
//! `build_core`); on two cores, two units take 0.6 s where one takes 1.1 s.
//!
//! This script is itself compiled, unoptimised, at the start of every clean
//! build, before the C++ can start, so what rustc spends on it is on the
//! critical path of a user's build. It is written in plain Rust: owned
//! strings, the standard library's string methods and sort. Each generic
//! function of the standard library it uses is compiled again, unoptimised,
//! for it, and that is most of its cost. On two CPUs rustc takes 0.22 s for
//! it (a build script that prints one line takes 0.05 s); the previous
//! version, written to compile fast (text leaked and never dropped,
//! hand-written string helpers, loops over slice patterns, nothing with drop
//! code), took 0.12 s without the search for Visual Studio. In a user's
//! clean build on two cores (bench/build_time.py) that is 0.78 s where it
//! was 0.68 s. What is kept of it, where it measurably pays: `for` loops in
//! place of iterator adapters with closures (each closure compiles its own
//! copy of the adapter's code: 0.09 s on one CPU), and the commands that are never
//! dropped (`start`). Child processes run the tools, one batch after
//! another.

#[path = "toolchain/cxx.rs"]
mod cxx;
#[path = "toolchain/msvc.rs"]
mod msvc;

use std::env;
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Child, Command, Stdio};

use cxx::{RunError, Target, Tool, Vars};

/// Core files the proc macro does not link, as paths under `src/`: the
/// lexer turns source text into tokens, which the tests, tools and
/// benchmarks do; the proc macro receives its tokens from the compiler.
/// (The freestanding check still compiles them for every host.)
const NOT_IN_PROC_MACRO: &[&str] = &["lexer/lexer.cpp"];

/// The machine the build script runs on, for the choice of tools.
struct Host;

impl cxx::System for Host {
    fn is_file(&self, path: &Path) -> bool {
        path.is_file()
    }

    fn read_file(&self, path: &Path) -> Option<String> {
        fs::read_to_string(path).ok()
    }

    fn run(&self, program: &Path, args: &[&str]) -> Result<String, RunError> {
        // Not dropped: see `start`.
        let mut command = ManuallyDrop::new(Command::new(program));
        match command.args(args).stdin(Stdio::null()).output() {
            Err(e) if e.kind() == io::ErrorKind::NotFound => Err(RunError::NotFound),
            Err(e) => Err(RunError::Failed(e.to_string())),
            Ok(out) if out.status.success() => {
                Ok(String::from_utf8_lossy(&out.stdout).into_owned())
            }
            Ok(out) => Err(RunError::Failed(format!(
                "{}: {}",
                out.status,
                String::from_utf8_lossy(&out.stderr).trim()
            ))),
        }
    }
}

fn main() {
    let manifest_dir = required_var("CARGO_MANIFEST_DIR");
    let out_dir = required_var("OUT_DIR");
    let src = format!("{manifest_dir}/src");
    for file in &["build.rs", "toolchain/cxx.rs", "toolchain/msvc.rs"] {
        println!("cargo:rerun-if-changed={file}");
    }
    let (cpp, watched) = cxx_files(&src);
    for path in &watched {
        println!("cargo:rerun-if-changed={path}");
    }
    if cpp.is_empty() {
        fail(&format!(
            "quillet_proc_macros: no C++ sources found under {src}"
        ));
    }

    // The variables the choice of tools reads: the target's, PATH, then
    // the forms of CXX, CXXFLAGS and AR for that target (and, on MSVC,
    // where Visual Studio and LLVM are).
    let mut vars = Vars::default();
    for name in &[
        "TARGET",
        "CARGO_CFG_TARGET_ENV",
        "CARGO_CFG_TARGET_OS",
        "CARGO_CFG_TARGET_ARCH",
        "PATH",
    ] {
        read_var(&mut vars, name);
    }
    let target = Target::from_vars(&vars);
    for name in &cxx::watched_vars(&target) {
        println!("cargo:rerun-if-env-changed={name}");
        read_var(&mut vars, name);
    }
    let compiler = match cxx::compiler(&vars, &target, &Host) {
        Ok(compiler) => compiler,
        Err(message) => fail(&message),
    };
    let archiver = match cxx::archiver(&vars, &target, &compiler, &Host) {
        Ok(archiver) => archiver,
        Err(message) => fail(&message),
    };
    // A tool no variable names was looked for on PATH.
    if !matches!(compiler.origin, cxx::Origin::Var(_))
        || !matches!(archiver.origin, cxx::Origin::Var(_))
    {
        println!("cargo:rerun-if-env-changed=PATH");
    }
    let flags = cxx::compile_flags(&compiler, &target, &src, &vars);

    let obj_dir = format!("{out_dir}/quillet_core_obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        cannot("create", &obj_dir, e);
    }
    let objects = build_core(&compiler, &target, &flags, &src, &cpp, &obj_dir, jobs());

    let library = format!("{out_dir}/{}", cxx::library_file(&target));
    let command = cxx::archive_command(&archiver, &library, &objects);
    let _ = fs::remove_file(&library);
    let log = format!("{library}.log");
    let mut child = match start(&command, &log) {
        Ok(child) => child,
        Err(error) => fail(&cxx::cannot_run_message(
            cxx::ARCHIVER,
            &archiver,
            &target,
            &command,
            &error,
        )),
    };
    if let Some(failure) = finish(&mut child, &command, &log) {
        fail(&cxx::failed_message(
            cxx::ARCHIVER,
            &archiver,
            &target,
            &failure,
        ));
    }
    for line in &cxx::link_lines(&out_dir) {
        println!("cargo:{line}");
    }
}

/// Stops the build with `message`: cargo shows a build script's standard
/// error when it fails, and an exit (unlike a panic) adds no backtrace.
fn fail(message: &str) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

/// The value of variable `name`, as text (any bytes that are not UTF-8
/// replaced).
fn var(name: &str) -> Option<String> {
    Some(env::var_os(name)?.to_string_lossy().into_owned())
}

fn required_var(name: &str) -> String {
    match var(name) {
        Some(value) => value,
        None => fail(&format!(
            "quillet_proc_macros: {name} is not set; build.rs runs under cargo, which sets it"
        )),
    }
}

/// Puts variable `name` into `vars` if it is set.
fn read_var(vars: &mut Vars, name: &str) {
    if let Some(value) = var(name) {
        vars.set(name, &value);
    }
}

/// Finds the C++ sources: the `.cpp` files the proc macro links, as paths
/// under `src/` with `/` between names, sorted; and the paths whose change
/// must rerun the build: those files and every `.hpp` (sorted), then the
/// directories that hold no Rust sources (sorted; watching those catches
/// added C++ files without rebuilding the core for every Rust edit).
fn cxx_files(src: &str) -> (Vec<String>, Vec<String>) {
    let mut cpp = Vec::new();
    let mut watched = Vec::new();
    let mut dirs = Vec::new();
    // Directories still to read, as paths under src/ with a `/` after them
    // ("" is src/ itself).
    let mut pending = vec![String::new()];
    while let Some(dir) = pending.pop() {
        let path = match dir.strip_suffix('/') {
            Some(dir) => format!("{src}/{dir}"),
            None => src.to_string(),
        };
        let entries = match fs::read_dir(&path) {
            Ok(entries) => entries,
            Err(e) => cannot("read", &path, e),
        };
        let mut has_rust = false;
        for entry in entries {
            let entry = match entry {
                Ok(entry) => entry,
                Err(e) => cannot("read", &path, e),
            };
            let name = entry.file_name().to_string_lossy().into_owned();
            let relative = format!("{dir}{name}");
            if entry.path().is_dir() {
                pending.push(relative + "/");
            } else if name.ends_with(".rs") {
                has_rust = true;
            } else if name.ends_with(".hpp")
                || (name.ends_with(".cpp") && !NOT_IN_PROC_MACRO.contains(&relative.as_str()))
            {
                watched.push(format!("{src}/{relative}"));
                if name.ends_with(".cpp") {
                    cpp.push(relative);
                }
            }
        }
        if !has_rust {
            dirs.push(path);
        }
    }
    cpp.sort();
    watched.sort();
    dirs.sort();
    watched.extend(dirs);
    (cpp, watched)
}

/// Stops the build: `what` could not be done to `path`.
fn cannot(what: &str, path: &str, e: io::Error) -> ! {
    fail(&format!("quillet_proc_macros: cannot {what} {path}: {e}"))
}

/// How many compilations run at once: cargo's NUM_JOBS.
fn jobs() -> usize {
    let jobs = match var("NUM_JOBS") {
        Some(jobs) => jobs.parse().unwrap_or(0),
        None => 0,
    };
    jobs.max(1)
}

/// Compiles the core into one object per job: the sources are grouped into
/// as many translation units as compilations can run at once, so that the
/// shared headers and templates are compiled once per group instead of
/// once per file. A group that fails to compile (two files defining the
/// same internal name, say) falls back to compiling its files one by one,
/// so a clash costs time, never the build.
fn build_core(
    compiler: &Tool,
    target: &Target,
    flags: &[String],
    src: &str,
    sources: &[String],
    obj_dir: &str,
    jobs: usize,
) -> Vec<String> {
    let extension = compiler.family.object_extension();
    let mut costs = Vec::with_capacity(sources.len());
    for source in sources {
        costs.push(compile_cost(&format!("{src}/{source}")));
    }
    let group_of = cxx::group_by_cost(&costs, jobs);
    let count = jobs.max(1).min(sources.len());
    let mut units = Vec::with_capacity(count);
    for k in 0..count {
        let mut text = "// Generated by build.rs: one translation unit of the core.\n".to_string();
        for (i, source) in sources.iter().enumerate() {
            if group_of[i] == k {
                let path = format!("{src}/{source}")
                    .replace('\\', "/")
                    .replace('"', "\\\"");
                text += &format!("#include \"{path}\"\n");
            }
        }
        let unit = format!("{obj_dir}/unit_{k}.cpp");
        if let Err(e) = fs::write(&unit, text) {
            cannot("write", &unit, e);
        }
        units.push((unit, format!("{obj_dir}/unit_{k}.{extension}")));
    }
    let failed = compile_all(compiler, target, flags, &units, jobs);
    let mut objects = Vec::with_capacity(count);
    for (k, (_, object)) in units.iter().enumerate() {
        if failed[k].is_none() {
            objects.push(object.clone());
        }
    }
    let mut retries = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        if failed[group_of[i]].is_some() {
            retries.push((
                format!("{src}/{source}"),
                format!("{obj_dir}/file_{i}.{extension}"),
            ));
        }
    }
    let mut failures = String::new();
    for failure in compile_all(compiler, target, flags, &retries, jobs)
        .iter()
        .flatten()
    {
        failures += failure;
    }
    if !failures.is_empty() {
        fail(&cxx::failed_message(
            cxx::COMPILER,
            compiler,
            target,
            &failures,
        ));
    }
    for (_, object) in &retries {
        objects.push(object.clone());
    }
    objects
}

/// A core file's compile cost, for grouping the files into units of about
/// equal cost: its number of `;`, which needs no table of files to keep in
/// step. On two cores its two units compiled in 0.28 s and 0.27 s (alone,
/// `g++ -Og`), as with the table of per-file timings it replaced (0.29 s
/// and 0.29 s in the same run; 0.25 s and 0.25 s in another), and on four,
/// 0.19 s for the slowest where the table gave 0.18 s; by bytes, the
/// identifier tables' data left one unit at 0.36 s and the other 0.16 s.
fn compile_cost(path: &str) -> usize {
    let mut statements = 0;
    for byte in fs::read(path).unwrap_or_default() {
        statements += (byte == b';') as usize;
    }
    statements
}

/// Compiles each `(source, object)` of `jobs`, `parallel` at a time (one
/// batch of child processes after another); returns the failure of each
/// ([`finish`]), in the same order. A compiler that cannot be started
/// stops the build, once those already running are waited for.
fn compile_all(
    compiler: &Tool,
    target: &Target,
    flags: &[String],
    jobs: &[(String, String)],
    parallel: usize,
) -> Vec<Option<String>> {
    let mut failures = Vec::with_capacity(jobs.len());
    for batch in jobs.chunks(parallel.max(1)) {
        let mut running = Vec::with_capacity(batch.len());
        let mut cannot_start = None;
        for (source, object) in batch {
            let command = cxx::compile_command(compiler, flags, source, object);
            match start(&command, &format!("{object}.log")) {
                Ok(child) => running.push(child),
                Err(error) => {
                    cannot_start = Some(cxx::cannot_run_message(
                        cxx::COMPILER,
                        compiler,
                        target,
                        &command,
                        &error,
                    ));
                    break;
                }
            }
        }
        for (child, (source, object)) in running.iter_mut().zip(batch) {
            let command = cxx::compile_command(compiler, flags, source, object);
            failures.push(finish(child, &command, &format!("{object}.log")));
        }
        if let Some(message) = cannot_start {
            fail(&message);
        }
    }
    failures
}

/// Starts `command` with its output (standard output and error, in the
/// order written) going to the file `log`; else the error's text.
fn start(command: &[String], log: &str) -> Result<Child, String> {
    let start = || {
        let out = fs::File::create(log)?;
        let err = out.try_clone()?;
        // The command is left to the exit to free: its drop code (and its
        // environment map's) costs this script 0.015 s to compile.
        ManuallyDrop::new(Command::new(&command[0]))
            .args(&command[1..])
            .stdout(out)
            .stderr(err)
            .spawn()
    };
    match start() {
        Ok(child) => Ok(child),
        Err(e) => Err(e.to_string()),
    }
}

/// Waits for a tool started with `command` and `log`: `None` if it
/// succeeded, else its failure, as `cxx::failure_text` puts it.
fn finish(child: &mut Child, command: &[String], log: &str) -> Option<String> {
    let status = match child.wait() {
        Ok(status) if status.success() => return None,
        Ok(status) => status.to_string(),
        Err(e) => format!("not waited for: {e}"),
    };
    let output = String::from_utf8_lossy(&fs::read(log).unwrap_or_default()).into_owned();
    Some(cxx::failure_text(command, &status, &output))
}
