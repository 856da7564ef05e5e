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
//! and `CXX`, else `cl.exe` on `*-msvc` targets and `c++` elsewhere; extra
//! flags from the same forms of `CXXFLAGS`, the archiver from those of `AR`
//! (default `ar`, or `lib.exe` for an MSVC-style compiler). A tool that is
//! missing or fails stops the build with one message naming the tool, the
//! command and the variable to set.
//!
//! The core is always optimised, whatever cargo's `OPT_LEVEL` (a proc
//! macro's build script gets 0), at `-Og`: every clean build of a user's
//! crate waits for this compile, and every expansion runs the result. On
//! two cores the compile takes 0.54 s at `-O0`, 0.61 s at `-Og`, 0.78 s at
//! `-O1` and 1.09 s at `-O2`; a macro call inside rustc runs 4k to 23k
//! core instructions at `-Og` (of 40k to 450k for the whole expansion), 3k
//! to 20k at `-O1`, 3k to 19k at `-O2`, and 9k to 64k at `-O0`. `-O1` would
//! save 1k to 3k instructions per call, well under a microsecond, for
//! 0.17 s of every clean build; `-O0` would save 0.07 s of the build for
//! 20k to 40k instructions more per call (about 10 µs), paid again at every
//! rebuild of a crate that calls the macros. (Clang treats `-Og` as `-O1`.)
//! MSVC-style compilers have no `-Og`; they get `/O2`, cl.exe's ordinary
//! optimised build (not measured here: this project's machines have no
//! cl.exe). The core's files go into one translation unit per job (see
//! `build_core`); on two cores, two units take 0.6 s where one takes 1.1 s.
//!
//! This script is itself compiled, unoptimised, at the start of every clean
//! build, before the C++ can start, so it is written to compile fast: plain
//! loops, strings and a few vectors, child processes instead of threads.

#[path = "toolchain/cxx.rs"]
mod cxx;

use std::env;
use std::fs;
use std::process::{Child, Command};

use cxx::{Compiler, Role, Target, Vars};

/// Core files the proc macro does not link, as paths under `src/`: the
/// lexer turns source text into tokens, which the tests, tools and
/// benchmarks do; the proc macro receives its tokens from the compiler.
/// (The freestanding check still compiles them for every host.)
const NOT_IN_PROC_MACRO: &[&str] = &["lexer/lexer.cpp"];

fn main() {
    let manifest_dir = required_var("CARGO_MANIFEST_DIR");
    let out_dir = required_var("OUT_DIR");
    let src = format!("{manifest_dir}/src");
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=toolchain/cxx.rs");

    let sources = cxx_files(&src);
    for path in &sources.watched {
        println!("cargo:rerun-if-changed={path}");
    }
    if sources.cpp.is_empty() {
        fail(format!(
            "quillet_proc_macros: no C++ sources found under {src}"
        ));
    }

    let mut vars = Vars::new();
    for (name, value) in env::vars_os() {
        if let Ok(name) = name.into_string() {
            vars.insert(name, value.to_string_lossy().into_owned());
        }
    }
    let target = Target::from_vars(&vars);
    for var in &cxx::watched_vars(&target) {
        println!("cargo:rerun-if-env-changed={var}");
    }
    let compiler = cxx::compiler(&vars, &target, &|name| on_path(&vars, name));
    if compiler.tool.origin == cxx::Origin::Default {
        println!("cargo:rerun-if-env-changed=PATH");
    }
    let flags = cxx::compile_flags(&compiler, &target, &src, &vars);

    let obj_dir = format!("{out_dir}/quillet_core_obj");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(format!("quillet_proc_macros: cannot create {obj_dir}: {e}"));
    }
    let objects = build_core(&compiler, &target, &flags, &src, &sources.cpp, &obj_dir);
    let archiver = cxx::archiver(&vars, &target, compiler.family);
    let library = format!("{out_dir}/{}", cxx::library_file(&target));
    archive(&archiver, &target, &library, &objects);

    for line in &cxx::link_lines(&out_dir) {
        println!("{line}");
    }
}

/// Stops the build with `message`: cargo shows a build script's standard
/// error when it fails, and an exit (unlike a panic) adds no backtrace.
fn fail(message: String) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

fn required_var(name: &str) -> String {
    match env::var_os(name) {
        Some(value) => value.to_string_lossy().into_owned(),
        None => fail(format!(
            "quillet_proc_macros: {name} is not set; build.rs runs under cargo, which sets it"
        )),
    }
}

fn on_path(vars: &Vars, program: &str) -> bool {
    let Some(path) = vars.get("PATH") else {
        return false;
    };
    for dir in env::split_paths(path) {
        let candidate = dir.join(program);
        if candidate.is_file() || candidate.with_extension("exe").is_file() {
            return true;
        }
    }
    false
}

struct Sources {
    /// The `.cpp` files the proc macro links, as paths under `src/` with
    /// `/` between names, sorted.
    cpp: Vec<String>,
    /// The paths whose change must rerun the build: those files, every
    /// `.hpp`, and the directories that hold no Rust sources (watching
    /// those catches added C++ files without rebuilding the core for every
    /// Rust edit).
    watched: Vec<String>,
}

fn cxx_files(src: &str) -> Sources {
    let mut sources = Sources {
        cpp: Vec::new(),
        watched: Vec::new(),
    };
    let mut dirs = Vec::new();
    // Directories still to read, as paths under src/ ("" is src/ itself).
    let mut pending = vec![String::new()];
    while let Some(dir) = pending.pop() {
        let path = if dir.is_empty() {
            src.to_string()
        } else {
            format!("{src}/{dir}")
        };
        let entries = match fs::read_dir(&path) {
            Ok(entries) => entries,
            Err(e) => cannot_read(&path, e),
        };
        let mut has_rust = false;
        for entry in entries {
            let entry = match entry {
                Ok(entry) => entry,
                Err(e) => cannot_read(&path, e),
            };
            let name = entry.file_name().to_string_lossy().into_owned();
            let relative = if dir.is_empty() {
                name.clone()
            } else {
                format!("{dir}/{name}")
            };
            if entry.path().is_dir() {
                pending.push(relative);
            } else if name.ends_with(".cpp") {
                if !cxx::listed(NOT_IN_PROC_MACRO, &relative) {
                    sources.watched.push(format!("{src}/{relative}"));
                    sources.cpp.push(relative);
                }
            } else if name.ends_with(".hpp") {
                sources.watched.push(format!("{src}/{relative}"));
            } else if name.ends_with(".rs") {
                has_rust = true;
            }
        }
        if !has_rust {
            dirs.push(path);
        }
    }
    sort(&mut sources.cpp);
    sort(&mut sources.watched);
    sort(&mut dirs);
    sources.watched.append(&mut dirs);
    sources
}

/// Sorts a short list in place (insertion sort: a few dozen names, and far
/// less code to compile than the standard library's sort).
fn sort(list: &mut [String]) {
    for i in 1..list.len() {
        let mut j = i;
        while j > 0 && list[j - 1] > list[j] {
            list.swap(j - 1, j);
            j -= 1;
        }
    }
}

fn cannot_read(dir: &str, e: std::io::Error) -> ! {
    fail(format!("quillet_proc_macros: cannot read {dir}: {e}"))
}

/// How many compilations run at once: cargo's NUM_JOBS.
fn jobs() -> usize {
    let Ok(jobs) = env::var("NUM_JOBS") else {
        return 1;
    };
    let mut n = 0usize;
    for b in jobs.bytes() {
        if !b.is_ascii_digit() || n > 1 << 20 {
            return 1;
        }
        n = n * 10 + usize::from(b - b'0');
    }
    n.max(1)
}

/// Compiles the core into one object per job: the sources are grouped into
/// as many translation units as compilations can run at once, so that the
/// shared headers and templates are compiled once per group instead of
/// once per file. A group that fails to compile (two files defining the
/// same internal name, say) falls back to compiling its files one by one,
/// so a clash costs time, never the build.
fn build_core(
    compiler: &Compiler,
    target: &Target,
    flags: &[String],
    src: &str,
    sources: &[String],
    obj_dir: &str,
) -> Vec<String> {
    let extension = cxx::object_extension(compiler.family);
    let mut costs = Vec::with_capacity(sources.len());
    for source in sources {
        costs.push(compile_cost(src, source));
    }
    let (group_of, count) = cxx::group_by_cost(&costs, jobs());
    let mut units = Vec::with_capacity(count);
    let mut unit_objects = Vec::with_capacity(count);
    for k in 0..count {
        let mut text =
            String::from("// Generated by build.rs: one translation unit of the core.\n");
        for (i, source) in sources.iter().enumerate() {
            if group_of[i] == k {
                text.push_str("#include \"");
                for c in format!("{src}/{source}").chars() {
                    match c {
                        '\\' => text.push('/'),
                        '"' => text.push_str("\\\""),
                        c => text.push(c),
                    }
                }
                text.push_str("\"\n");
            }
        }
        let unit = format!("{obj_dir}/unit_{k}.cpp");
        if let Err(e) = fs::write(&unit, text) {
            fail(format!("quillet_proc_macros: cannot write {unit}: {e}"));
        }
        units.push(unit);
        unit_objects.push(format!("{obj_dir}/unit_{k}.{extension}"));
    }
    let failed = compile_all(compiler, target, flags, &units, &unit_objects);
    if failed.is_empty() {
        return unit_objects;
    }
    let mut objects = Vec::new();
    for (k, object) in unit_objects.iter().enumerate() {
        if !has_failed(&failed, k) {
            objects.push(object.clone());
        }
    }
    let mut retry_sources = Vec::new();
    let mut retry_objects = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        if has_failed(&failed, group_of[i]) {
            retry_sources.push(format!("{src}/{source}"));
            retry_objects.push(format!("{obj_dir}/file_{i}.{extension}"));
        }
    }
    let failed = compile_all(compiler, target, flags, &retry_sources, &retry_objects);
    if !failed.is_empty() {
        let mut failures = Vec::with_capacity(failed.len());
        for (_, failure) in &failed {
            failures.push(failure.clone());
        }
        fail(cxx::failed_message(
            Role::Compiler,
            &compiler.tool,
            target,
            &failures,
        ));
    }
    for object in &retry_objects {
        objects.push(object.clone());
    }
    objects
}

fn has_failed(failed: &[(usize, Failure)], index: usize) -> bool {
    for failure in failed {
        if failure.0 == index {
            return true;
        }
    }
    false
}

/// Measured compile cost of each core file (hundredths of a second of
/// `g++ -Og` on the file alone, less an empty file's). Statement counts
/// alone misjudge the template-heavy files by a factor of two or three,
/// which once left one group twice as slow as the other on two cores. A
/// file missing here (new, or renamed) is weighed by its statement count;
/// remeasure with `time g++ -std=c++20 -Og -fno-exceptions -fno-rtti -Isrc
/// -c <file>` when the costs move.
const COMPILE_COST: &[(&str, u64)] = &[
    ("bridge/entry.cpp", 4),
    ("bridge/wire.cpp", 9),
    ("builder/quote.cpp", 7),
    ("error.cpp", 4),
    ("format_args/fmt_call.cpp", 6),
    ("format_args/parsing.cpp", 21),
    ("format_macro.cpp", 20),
    ("format_str/errors.cpp", 3),
    ("format_str/parsing.cpp", 10),
    ("formatting.cpp", 3),
    ("lib.cpp", 7),
    ("lit_str.cpp", 7),
    ("parse_utils.cpp", 6),
    ("respan_to_macro.cpp", 3),
    ("shared_arg_parsing.cpp", 6),
    ("tt/base.cpp", 3),
    ("tt/print.cpp", 6),
    ("tt/tape.cpp", 2),
    ("unicode/utf8.cpp", 1),
    ("unicode/xid_tables.cpp", 3),
    ("utils.cpp", 5),
];

fn compile_cost(src: &str, source: &str) -> u64 {
    for &(name, cost) in COMPILE_COST {
        if name == source {
            return cost;
        }
    }
    let mut statements = 0;
    if let Ok(bytes) = fs::read(format!("{src}/{source}")) {
        for byte in bytes {
            statements += u64::from(byte == b';');
        }
    }
    5 + statements / 20
}

/// A compilation that failed: its command, status and output.
type Failure = (Vec<String>, String, String);

/// Compiles every source to its object, NUM_JOBS at a time (one batch of
/// child processes after another); returns the index and the failure of
/// every one that failed. A compiler that cannot be started stops the
/// build.
fn compile_all(
    compiler: &Compiler,
    target: &Target,
    flags: &[String],
    sources: &[String],
    objects: &[String],
) -> Vec<(usize, Failure)> {
    let jobs = jobs();
    let mut failures = Vec::new();
    let mut first = 0;
    while first < sources.len() {
        let end = sources.len().min(first + jobs);
        let mut running: Vec<Running> = Vec::with_capacity(end - first);
        for i in first..end {
            let mut args = Vec::with_capacity(flags.len() + 5);
            for flag in flags {
                args.push(flag.clone());
            }
            for arg in &cxx::compile_args(compiler.family, &sources[i], &objects[i]) {
                args.push(arg.clone());
            }
            let command = compiler.tool.command(&args);
            let log = format!("{}.log", objects[i]);
            match start(&command, &log) {
                Ok(child) => running.push(Running {
                    index: i,
                    command,
                    log,
                    child,
                }),
                Err(e) => {
                    for run in &mut running {
                        let _ = run.child.wait();
                    }
                    fail(cxx::cannot_run_message(
                        Role::Compiler,
                        &compiler.tool,
                        target,
                        &command,
                        &e.to_string(),
                    ));
                }
            }
        }
        for run in &mut running {
            if let Some(failure) = finished(run) {
                failures.push((run.index, failure));
            }
        }
        first = end;
    }
    failures
}

/// A tool started: which of its batch, its command, the file that gets
/// its output, the process.
struct Running {
    index: usize,
    command: Vec<String>,
    log: String,
    child: Child,
}

/// Starts `command` with its output (standard output and error, in the
/// order written) going to the file `log`.
fn start(command: &[String], log: &str) -> std::io::Result<Child> {
    let out = fs::File::create(log)?;
    let err = out.try_clone()?;
    Command::new(&command[0])
        .args(&command[1..])
        .stdout(out)
        .stderr(err)
        .spawn()
}

/// Waits for a tool; its failure, if it failed.
fn finished(run: &mut Running) -> Option<Failure> {
    let status = match run.child.wait() {
        Ok(status) if status.success() => return None,
        Ok(status) => status.to_string(),
        Err(e) => format!("not waited for: {e}"),
    };
    let output = match fs::read(&run.log) {
        Ok(bytes) => String::from_utf8_lossy(&bytes).into_owned(),
        Err(_) => String::new(),
    };
    Some((run.command.clone(), status, output))
}

/// Packs the objects into a fresh static archive.
fn archive(archiver: &cxx::Archiver, target: &Target, library: &str, objects: &[String]) {
    let command = archiver
        .tool
        .command(&cxx::archive_args(archiver.family, library, objects));
    let _ = fs::remove_file(library);
    let log = format!("{library}.log");
    let child = match start(&command, &log) {
        Ok(child) => child,
        Err(e) => fail(cxx::cannot_run_message(
            Role::Archiver,
            &archiver.tool,
            target,
            &command,
            &e.to_string(),
        )),
    };
    let mut run = Running {
        index: 0,
        command,
        log,
        child,
    };
    if let Some(failure) = finished(&mut run) {
        fail(cxx::failed_message(
            Role::Archiver,
            &archiver.tool,
            target,
            &[failure],
        ));
    }
}
