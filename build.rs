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
//! build, before the C++ can start, so it is written to compile fast, and
//! what that saves was measured: on two CPUs rustc takes 0.14 s for it (a
//! build script that prints one line takes 0.05 s). Written in plain Rust
//! (owned strings, std's string methods, sort, `for` loops, nothing kept
//! from dropping), the same script took 0.22 s, and a user's clean build
//! on two cores (bench/build_time.py) took 0.10 s longer: 0.78 s where the
//! version before the search for Visual Studio took 0.68 s; this one takes
//! what that one did (0.75 s and 0.74 s in one run, after other changes).
//! Its code and `toolchain/cxx.rs` are loops over slices and bytes, text
//! built by one function and never freed, and nothing dropped whose drop
//! code rustc would have to compile (see below and `toolchain/cxx.rs`);
//! child processes run the tools, one batch after another.

// `quillet_msvc_search` is this crate's own cfg (above), which rustc's
// check of cfg names does not know of (a lint older rustc lacks).
#![allow(unknown_lints)]
#![allow(unexpected_cfgs)]

// Off Windows the parts only that search uses stay unused.
#[cfg_attr(not(any(windows, quillet_msvc_search)), allow(dead_code))]
#[path = "toolchain/cxx.rs"]
mod cxx;
#[path = "toolchain/macros.rs"]
mod macros;
// The search for Visual Studio and LLVM runs only where the script runs on
// Windows: a proc macro's build script always builds for the host it runs
// on, so elsewhere it is never asked, and compiling it (with the `System`
// methods only it needs) cost 16 to 18 ms of every clean build's critical
// path. The host simulations compile it off Windows with
// `--cfg quillet_msvc_search`.
#[cfg(any(windows, quillet_msvc_search))]
#[path = "toolchain/msvc.rs"]
mod msvc;
#[cfg(not(any(windows, quillet_msvc_search)))]
#[allow(dead_code)]
mod msvc {
    //! Off Windows: nothing to search.
    use crate::cxx::{System, Target, Tool, Vars};

    pub const VARS: &[&str] = &[];

    pub enum Search {
        Found(Tool, Tool),
        NotSearched,
        Missing(&'static str),
    }

    pub fn find(_: &Vars, _: &Target, _: &dyn System, _: bool) -> Search {
        Search::NotSearched
    }

    pub fn archiver_beside(compiler: &Tool) -> Tool {
        *compiler
    }
}

use std::env;
use std::fs;
use std::mem::ManuallyDrop;
use std::process::{Child, Command};

use cxx::{cat, list, Target, Tool};

/// Core files the proc macro does not link, as paths under `src/`: the
/// lexer turns source text into tokens, which the tests, tools and
/// benchmarks do; the proc macro receives its tokens from the compiler.
/// (The freestanding check still compiles them for every host.)
const NOT_IN_PROC_MACRO: &[&str] = &["lexer/lexer.cpp"];

// Like the text it builds (see toolchain/cxx.rs), this script drops nothing
// it opens or starts: files, directories, commands and child processes are
// left to the exit to close, kept in `ManuallyDrop`, and so are the errors
// of their results. The drop code of those types would otherwise be a good
// part of what rustc compiles of the standard library for this script (that
// of the commands alone: 0.015 s).

/// The machine the build script runs on, for the choice of tools.
struct Host;

impl cxx::System for Host {
    fn is_file(&self, path: &str) -> bool {
        std::path::Path::new(path).is_file()
    }

    #[cfg(any(windows, quillet_msvc_search))]
    fn read_file(&self, path: &str) -> Option<&'static str> {
        match read(path) {
            Some(bytes) => Some(lossy(String::from_utf8_lossy(bytes))),
            None => None,
        }
    }

    #[cfg(any(windows, quillet_msvc_search))]
    fn run(&self, program: &str, args: &[&str]) -> Result<&'static str, cxx::RunError> {
        let mut command = ManuallyDrop::new(Command::new(program));
        command.args(args).stdin(std::process::Stdio::null());
        match command.output() {
            Ok(out) => {
                let out = ManuallyDrop::new(out);
                if out.status.success() {
                    Ok(lossy(String::from_utf8_lossy(&out.stdout)))
                } else {
                    let status = text(format_args!("{}", out.status));
                    let stderr = lossy(String::from_utf8_lossy(&out.stderr));
                    Err(cxx::RunError::Failed(cat(&[
                        status,
                        ": ",
                        cxx::trim(stderr),
                    ])))
                }
            }
            Err(e) if e.kind() == std::io::ErrorKind::NotFound => {
                let _ = ManuallyDrop::new(e);
                Err(cxx::RunError::NotFound)
            }
            Err(e) => Err(cxx::RunError::Failed(error_text(e))),
        }
    }
}

fn main() {
    let manifest_dir = required_var("CARGO_MANIFEST_DIR");
    let out_dir = required_var("OUT_DIR");
    let src = cat(&[manifest_dir, "/src"]);
    emit(
        "rerun-if-changed=",
        &[
            "build.rs",
            "toolchain/cxx.rs",
            "toolchain/macros.rs",
            "toolchain/msvc.rs",
        ],
    );
    let (cpp, watched) = cxx_files(src);
    emit("rerun-if-changed=", watched);
    if cpp.is_empty() {
        fail(cat(&[
            "quillet_proc_macros: no C++ sources found under ",
            src,
        ]));
    }

    // The proc macro's ids, from the table the core takes its own from (a
    // `.def` file, so watched with the C++ sources).
    let table = cat(&[src, "/macros/macros.def"]);
    let ids = match read(table) {
        Some(bytes) => match macros::macro_ids(lossy(String::from_utf8_lossy(bytes))) {
            Ok(ids) => ids,
            Err(message) => fail(message),
        },
        None => fail(cat(&["quillet_proc_macros: cannot read ", table])),
    };
    let ids_file = cat(&[out_dir, "/macro_ids.rs"]);
    if let Err(e) = fs::write(ids_file, ids) {
        cannot("write", ids_file, e);
    }

    // The variables the choice of tools reads: the target's, PATH, then
    // the forms of CXX, CXXFLAGS and AR for that target (and, on MSVC,
    // where Visual Studio and LLVM are).
    let mut vars = [("", ""); 24];
    let set = read_vars(
        &mut vars,
        0,
        &[
            "TARGET",
            "CARGO_CFG_TARGET_ENV",
            "CARGO_CFG_TARGET_OS",
            "CARGO_CFG_TARGET_ARCH",
            "PATH",
        ],
    );
    let target = Target::from_vars(&vars[0..set]);
    let watched_vars = cxx::watched_vars(&target);
    let set = read_vars(&mut vars, set, watched_vars);
    let vars = &vars[0..set];
    emit("rerun-if-env-changed=", watched_vars);
    let compiler = match cxx::compiler(vars, &target, &Host) {
        Ok(compiler) => compiler,
        Err(message) => fail(message),
    };
    let archiver = match cxx::archiver(vars, &target, &compiler, &Host) {
        Ok(archiver) => archiver,
        Err(message) => fail(message),
    };
    // A tool no variable names was looked for on PATH.
    if !matches!(compiler.origin, cxx::Origin::Var(_))
        || !matches!(archiver.origin, cxx::Origin::Var(_))
    {
        emit("rerun-if-env-changed=", &["PATH"]);
    }
    let flags = cxx::compile_flags(&compiler, &target, src, vars);

    let obj_dir = cat(&[out_dir, "/quillet_core_obj"]);
    if let Err(e) = fs::create_dir_all(obj_dir) {
        cannot("create", obj_dir, e);
    }
    let objects = build_core(&compiler, &target, vars, flags, src, cpp, obj_dir, jobs());

    let library = cat(&[out_dir, "/", cxx::library_file(&target)]);
    let command = cxx::archive_command(&archiver, library, objects);
    if let Err(e) = fs::remove_file(library) {
        let _ = ManuallyDrop::new(e);
    }
    let log = cat(&[library, ".log"]);
    let mut child = match start(command, log) {
        Ok(child) => child,
        Err(error) => fail(cxx::cannot_run_message(
            cxx::ARCHIVER,
            &archiver,
            &target,
            command,
            error,
        )),
    };
    let failure = finish(&mut child, command, log);
    if !failure.is_empty() {
        fail(cxx::failed_message(
            cxx::ARCHIVER,
            &archiver,
            &target,
            failure,
        ));
    }
    emit("", &cxx::link_lines(out_dir));
}

/// Prints a line for cargo for each of `lines`: `cargo:`, `directive`, the
/// line.
fn emit(directive: &str, lines: &[&str]) {
    for line in lines {
        println!("cargo:{directive}{line}");
    }
}

/// Stops the build with `message`: cargo shows a build script's standard
/// error when it fails, and an exit (unlike a panic) adds no backtrace.
fn fail(message: &str) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

/// Formatted text: the one place this script formats (an error, an exit
/// status, a number).
fn text(args: std::fmt::Arguments) -> &'static str {
    Box::leak(std::fmt::format(args).into_boxed_str())
}

/// What an error says; the error itself is never dropped (see above).
fn error_text(error: std::io::Error) -> &'static str {
    let error = ManuallyDrop::new(error);
    text(format_args!("{}", *error))
}

/// Text read from the system, with any bytes that are not UTF-8 replaced.
fn lossy(text: std::borrow::Cow<str>) -> &'static str {
    let text = ManuallyDrop::new(text);
    cat(&[&text])
}

/// The value of variable `name`, as text.
fn var(name: &str) -> Option<&'static str> {
    match env::var_os(name) {
        Some(value) => Some(lossy(ManuallyDrop::new(value).to_string_lossy())),
        None => None,
    }
}

fn required_var(name: &str) -> &'static str {
    match var(name) {
        Some(value) => value,
        None => fail(cat(&[
            "quillet_proc_macros: ",
            name,
            " is not set; build.rs runs under cargo, which sets it",
        ])),
    }
}

/// Puts those of `names` that are set into `vars` from index `set` on;
/// returns the number of entries then set.
fn read_vars(
    vars: &mut [(&'static str, &'static str)],
    mut set: usize,
    names: &[&'static str],
) -> usize {
    for name in names {
        if let Some(value) = var(name) {
            vars[set] = (name, value);
            set += 1;
        }
    }
    set
}

/// Finds the C++ sources: the `.cpp` files the proc macro links, as paths
/// under `src/` with `/` between names, sorted; and the paths whose change
/// must rerun the build: those files and every `.hpp` and `.def` (the macro
/// table) (sorted), then the directories that hold no Rust sources (sorted;
/// watching those catches added C++ files without rebuilding the core for
/// every Rust edit).
fn cxx_files(src: &'static str) -> (&'static [&'static str], &'static [&'static str]) {
    let cpp = list(0);
    let watched = list(0);
    let dirs = list(0);
    // Directories still to read, as paths under src/ with a `/` after them
    // ("" is src/ itself).
    let pending = list(0);
    pending.push("");
    while let Some(dir) = pending.pop() {
        let path = if dir.is_empty() {
            src
        } else {
            cat(&[src, "/", &dir[0..dir.len() - 1]])
        };
        let mut entries = match fs::read_dir(path) {
            Ok(entries) => ManuallyDrop::new(entries),
            Err(e) => cannot("read", path, e),
        };
        let mut has_rust = false;
        loop {
            let entry = match entries.next() {
                Some(Ok(entry)) => ManuallyDrop::new(entry),
                Some(Err(e)) => cannot("read", path, e),
                None => break,
            };
            let name = lossy(ManuallyDrop::new(entry.file_name()).to_string_lossy());
            let relative = cat(&[dir, name]);
            if entry.path().is_dir() {
                pending.push(cat(&[relative, "/"]));
            } else if cxx::ends_with(name, ".rs") {
                has_rust = true;
            } else if cxx::ends_with(name, ".hpp")
                || cxx::ends_with(name, ".def")
                || (cxx::ends_with(name, ".cpp") && !cxx::listed(NOT_IN_PROC_MACRO, relative))
            {
                watched.push(cat(&[src, "/", relative]));
                if cxx::ends_with(name, ".cpp") {
                    cpp.push(relative);
                }
            }
        }
        if !has_rust {
            dirs.push(path);
        }
    }
    sort(cpp);
    sort(watched);
    sort(dirs);
    watched.extend_from_slice(dirs);
    (cpp, watched)
}

/// Sorts a short list in place (insertion sort: a few dozen names, and
/// far less code to compile than the standard library's sort).
fn sort(list: &mut [&str]) {
    for i in 1..list.len() {
        let mut j = i;
        while j > 0 && after(list[j - 1], list[j]) {
            (list[j - 1], list[j]) = (list[j], list[j - 1]);
            j -= 1;
        }
    }
}

/// Whether `a` sorts after `b`, byte by byte.
fn after(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    let mut i: usize = 0;
    while i < a.len() && i < b.len() {
        if a[i] != b[i] {
            return a[i] > b[i];
        }
        i += 1;
    }
    a.len() > b.len()
}

/// Stops the build: `what` could not be done to `path`.
fn cannot(what: &str, path: &str, e: std::io::Error) -> ! {
    fail(cat(&[
        "quillet_proc_macros: cannot ",
        what,
        " ",
        path,
        ": ",
        error_text(e),
    ]))
}

/// How many compilations run at once: cargo's NUM_JOBS.
fn jobs() -> usize {
    let jobs = match var("NUM_JOBS") {
        Some(jobs) => jobs.as_bytes(),
        None => return 1,
    };
    let mut n: usize = 0;
    for digit in jobs {
        if !digit.is_ascii_digit() || n > 0x10_0000 {
            return 1;
        }
        n = n * 10 + (*digit - b'0') as usize;
    }
    if n == 0 {
        1
    } else {
        n
    }
}

/// Compiles the core into one object per job: the sources are grouped into
/// as many translation units as compilations can run at once, so that the
/// shared headers and templates are compiled once per group instead of
/// once per file. A group that fails to compile (two files defining the
/// same internal name, say) falls back to compiling its files one by one,
/// so a clash costs time, never the build. When every group fails with a
/// compiler no variable named, the next default compiler on `PATH` builds
/// the core instead ([`cxx::fallback`]).
#[allow(clippy::too_many_arguments)]
fn build_core(
    compiler: &Tool,
    target: &Target,
    vars: &cxx::Vars,
    flags: &'static [&'static str],
    src: &str,
    sources: &[&'static str],
    obj_dir: &str,
    jobs: usize,
) -> &'static [&'static str] {
    let extension = cxx::object_extension(&compiler.family);
    let costs = list(sources.len());
    for source in sources {
        costs.push(compile_cost(src, source));
    }
    let (group_of, count) = cxx::group_by_cost(costs, jobs);
    let units = list(count);
    let objects = list(count);
    for k in 0..count {
        let unit_text = list(0);
        unit_text.push("// Generated by build.rs: one translation unit of the core.\n");
        let mut i: usize = 0;
        while i < sources.len() {
            if group_of[i] == k {
                let path = cxx::replaced(
                    cat(&[src, "/", sources[i]]),
                    &[(b'\\', "/"), (b'"', "\\\"")],
                );
                unit_text.extend_from_slice(&["#include \"", path, "\"\n"]);
            }
            i += 1;
        }
        let number = text(format_args!("{k}"));
        let unit = cat(&[obj_dir, "/unit_", number, ".cpp"]);
        if let Err(e) = fs::write(unit, cat(unit_text)) {
            cannot("write", unit, e);
        }
        units.push(unit);
        objects.push(cat(&[obj_dir, "/unit_", number, ".", extension]));
    }
    let failures = compile_all(compiler, target, flags, units, objects, jobs);
    let mut failed: usize = 0;
    for failure in failures {
        failed += !failure.is_empty() as usize;
    }
    if failed == count {
        if let Some(next) = cxx::fallback(vars, compiler, &Host) {
            println!(
                "cargo:warning=quillet_proc_macros: {} could not compile the core; trying {}",
                compiler.words[0], next.words[0]
            );
            return build_core(&next, target, vars, flags, src, sources, obj_dir, jobs);
        }
    }
    let kept = list(count);
    let retry_sources = list(0);
    let retry_objects = list(0);
    for k in 0..count {
        if failures[k].is_empty() {
            kept.push(objects[k]);
        }
    }
    for i in 0..sources.len() {
        if !failures[group_of[i]].is_empty() {
            retry_sources.push(cat(&[src, "/", sources[i]]));
            retry_objects.push(cat(&[
                obj_dir,
                "/file_",
                text(format_args!("{i}")),
                ".",
                extension,
            ]));
        }
    }
    let failures = compile_all(compiler, target, flags, retry_sources, retry_objects, jobs);
    let failed = cat(failures);
    if !failed.is_empty() {
        fail(cxx::failed_message(cxx::COMPILER, compiler, target, failed));
    }
    kept.extend_from_slice(retry_objects);
    kept
}

/// A core file's compile cost, for grouping the files into units of about
/// equal cost: its number of `;`, which needs no table of files to keep in
/// step as files move. On two cores its two units compiled in 0.25 s and
/// 0.25 s (alone, `g++ -Og`), as with the table of per-file timings it
/// replaced (0.25 s and 0.24 s in the same run; 0.26 s and 0.26 s, both,
/// in another), and on four, before the files moved, 0.19 s for the
/// slowest where the table gave 0.18 s; by bytes, the identifier tables'
/// data left one unit at 0.36 s and the other at 0.16 s.
fn compile_cost(src: &str, source: &str) -> usize {
    let mut statements: usize = 0;
    if let Some(bytes) = read(cat(&[src, "/", source])) {
        for byte in bytes {
            statements += (*byte == b';') as usize;
        }
    }
    statements
}

/// The contents of file `path`, if it can be read.
fn read(path: &str) -> Option<&'static [u8]> {
    match fs::read(path) {
        Ok(bytes) => Some(bytes.leak()),
        Err(e) => {
            let _ = ManuallyDrop::new(e);
            None
        }
    }
}

/// Compiles each of `sources` to the object of the same index, NUM_JOBS at
/// a time (one batch of child processes after another); returns the
/// failure of each ([`finish`]), in the same order. A compiler that cannot
/// be started stops the build.
fn compile_all(
    compiler: &Tool,
    target: &Target,
    flags: &'static [&'static str],
    sources: &[&'static str],
    objects: &[&'static str],
    jobs: usize,
) -> &'static [&'static str] {
    let failures = list(sources.len());
    while failures.len() < sources.len() {
        failures.push("");
    }
    let failures: &'static mut [&'static str] = failures;
    let mut first: usize = 0;
    while first < sources.len() {
        let end = if first + jobs < sources.len() {
            first + jobs
        } else {
            sources.len()
        };
        let batch = run_batch(
            compiler,
            target,
            flags,
            &sources[first..end],
            &objects[first..end],
            &mut failures[first..end],
        );
        if let Err(message) = batch {
            fail(message);
        }
        first = end;
    }
    failures
}

/// Starts the first compilation of a batch, then the rest of the batch
/// while it runs, then waits for it and puts its failure in the first of
/// `failures`. If one cannot be started, those already running are still
/// waited for, and the message is returned.
fn run_batch(
    compiler: &Tool,
    target: &Target,
    flags: &'static [&'static str],
    sources: &[&'static str],
    objects: &[&'static str],
    failures: &mut [&'static str],
) -> Result<(), &'static str> {
    let (source, sources, object, objects, failure, failures) = match (sources, objects, failures) {
        ([source, sources @ ..], [object, objects @ ..], [failure, failures @ ..]) => {
            (source, sources, object, objects, failure, failures)
        }
        _ => return Ok(()),
    };
    let command = cxx::compile_command(compiler, flags, source, object);
    let log = cat(&[object, ".log"]);
    let mut child = match start(command, log) {
        Ok(child) => child,
        Err(error) => {
            return Err(cxx::cannot_run_message(
                cxx::COMPILER,
                compiler,
                target,
                command,
                error,
            ))
        }
    };
    let rest = run_batch(compiler, target, flags, sources, objects, failures);
    *failure = finish(&mut child, command, log);
    rest
}

/// Starts `command` with its output (standard output and error, in the
/// order written) going to the file `log`; else the error's text.
fn start(command: &[&str], log: &str) -> Result<ManuallyDrop<Child>, &'static str> {
    let out = match fs::File::create(log) {
        Ok(out) => ManuallyDrop::new(out),
        Err(e) => return Err(error_text(e)),
    };
    let err = match out.try_clone() {
        Ok(err) => ManuallyDrop::new(err),
        Err(e) => return Err(error_text(e)),
    };
    let mut child = ManuallyDrop::new(Command::new(command[0]));
    for word in &command[1..] {
        child.arg(word);
    }
    match child
        .stdout(ManuallyDrop::into_inner(out))
        .stderr(ManuallyDrop::into_inner(err))
        .spawn()
    {
        Ok(child) => Ok(ManuallyDrop::new(child)),
        Err(e) => Err(error_text(e)),
    }
}

/// Waits for a tool started with `command` and `log`: "" if it succeeded,
/// else its failure, as `cxx::failure_text` puts it.
fn finish(child: &mut Child, command: &[&str], log: &str) -> &'static str {
    let status = match child.wait() {
        Ok(status) if status.success() => return "",
        Ok(status) => text(format_args!("{status}")),
        Err(e) => cat(&["not waited for: ", error_text(e)]),
    };
    let output = match read(log) {
        Some(bytes) => lossy(String::from_utf8_lossy(bytes)),
        None => "",
    };
    cxx::failure_text(command, status, output)
}
