//! Compiles the C++ core (the `.cpp` files under `src/` that the proc macro
//! needs) with the host's C++ compiler and links the objects into the proc
//! macro (or, when a variable names an archiver, the static archive it
//! packs them into: `libquillet_core.a`, or `quillet_core.lib` on MSVC).
//! The core is freestanding: it is compiled without exceptions and run-time
//! type information, takes its memory from the proc macro through the call,
//! and needs no C++ runtime library, so none is linked.
//!
//! Which compiler, in which family of command line (GNU-style `g++`,
//! `clang++`, `c++`; MSVC-style `cl`, `clang-cl`), which flags and which
//! archiver: `toolchain/cxx.rs`, pure functions of the environment that
//! `tests/build_script` tests for every host. The compiler comes from the
//! first set of `CXX_<target>`, `CXX_<target_with_underscores>`, `HOST_CXX`
//! and `CXX`, else on `*-msvc` targets `cl.exe` from `PATH`, Visual Studio
//! or LLVM (`toolchain/msvc.rs`), and elsewhere the first of `clang++`,
//! `c++` and `g++` on `PATH` (the next tried should every unit fail); extra
//! flags from the same forms of `CXXFLAGS`, the archiver from those of
//! `AR`. A tool that is missing or fails stops the build with one message
//! naming the tool, the one command that failed with the start of its
//! output, the variables that shaped it and the variable to set.
//!
//! Users' builds run this script in conditions a terminal does not show,
//! and it holds up in them: an IDE that cancels cargo can leave the script
//! running, so each run builds in a directory of its own and links from
//! it (`new_run_dir`); a workspace runs other jobs beside it, so the
//! compiles take tokens from cargo's jobserver (`toolchain/jobserver.rs`);
//! each command is printed as it starts (`running: ...`, which cargo shows
//! with `-vv`) and what a compiler prints while succeeding becomes cargo
//! warnings; the units and commands hold no path of the target directory,
//! so a compiler cache (a wrapper in `CXX`, or one `RUSTC_WRAPPER` names)
//! hits in a fresh one.
//!
//! The core is compiled unoptimised (`-O0`, `/Od`), whatever cargo's
//! `OPT_LEVEL`: every clean build of a user's crate waits for this compile,
//! while the core is a small part of what a macro call costs inside rustc.
//! One unit of two, alone on a CPU, takes g++ 0.19 to 0.20 s at `-O0`
//! (0.245 s at `-Og`, 0.32 s at `-O1`, 0.46 s at `-O2`) and clang++ 0.10 to
//! 0.12 s at `-O0` (0.38 s at `-O1`; clang treats `-Og` as `-O1`), and on
//! two CPUs a user's clean build takes 0.46 s where the same at `-Og` with
//! g++ takes 0.60 s. A call costs 0.6 µs (`respan_to`) to 5 µs (the
//! formatting macros) more inside rustc than with the core at `-Og`, which
//! the build's saving pays for below about 45,000 calls per clean build
//! (bench/README.md). The hot one-line helpers are inlined even so
//! (`gnu::always_inline`). Optimising only the hottest files (the wire
//! decoder, the writer, the tape) would cost clang++ 0.14 s more of CPU
//! time. The core's files go into one translation unit per job (see
//! `build_core`), and the templates of `quote<"...">` come laid out
//! (src/builder/templates.hpp), which saves the compilers' constant
//! evaluation 40 ms (clang++) and 20 ms (g++) of the larger unit.
//!
//! This script is itself compiled, unoptimised, at the start of every
//! clean build, before the C++ can start: it and `toolchain/` keep to the
//! rules of `toolchain/text.rs`, which say what each of them saves. Child
//! processes run the tools, started and reaped by one loop that looks at
//! them (and at the jobserver) every millisecond.

// `quillet_msvc_search` is this crate's own cfg (below), which rustc's
// check of cfg names does not know of (a lint older rustc lacks).
#![allow(unknown_lints)]
#![allow(unexpected_cfgs)]

// Off Windows the parts only that search uses stay unused.
#[cfg_attr(not(any(windows, quillet_msvc_search)), allow(dead_code))]
#[path = "toolchain/cxx.rs"]
mod cxx;
#[path = "toolchain/jobserver.rs"]
mod jobserver;
#[path = "toolchain/macros.rs"]
mod macros;
#[path = "toolchain/text.rs"]
mod text;
// The search for Visual Studio and LLVM runs only where the script runs on
// Windows: a proc macro's build script always builds for the host it runs
// on, so elsewhere it is never asked, and compiling it (with the `System`
// methods only it needs) costs 16 to 18 ms of every clean build's critical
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

use cxx::{Target, Tool};
use text::{cat, list};

/// Core files the proc macro does not link, as paths under `src/`: the
/// lexer turns source text into tokens, which the tests, tools and
/// benchmarks do; the proc macro receives its tokens from the compiler.
/// (The freestanding check still compiles them for every host.)
const NOT_IN_PROC_MACRO: &[&str] = &["lexer/lexer.cpp"];

// What this script opens or starts (files, directories, commands, child
// processes) is left to the exit to close, kept in `ManuallyDrop` with the
// errors of their results, so that no drop code of theirs is compiled
// (toolchain/text.rs).

/// The machine the build script runs on, for the choice of tools.
struct Host;

impl cxx::System for Host {
    fn is_file(&self, path: &str) -> bool {
        std::path::Path::new(path).is_file()
    }

    #[cfg(any(windows, quillet_msvc_search))]
    fn read_file(&self, path: &str) -> Option<&'static str> {
        read_text(path)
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
                        text::trim(stderr),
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
    // First, before this process opens a file that could take the numbers
    // of the jobserver's descriptors.
    let pool = Pool {
        jobserver: jobserver(),
        jobs: jobs(),
    };
    let manifest_dir = required_var("CARGO_MANIFEST_DIR");
    let out_dir = required_var("OUT_DIR");
    let src = cat(&[manifest_dir, "/src"]);
    let (cpp, watched) = cxx_files(src);
    if cpp.is_empty() {
        fail(cat(&[
            "quillet_proc_macros: no C++ sources found under ",
            src,
        ]));
    }
    let (run_dir, run) = new_run_dir(out_dir);

    // The proc macro's ids, from the table the core takes its own from (a
    // `.def` file, so watched with the C++ sources), written in this run's
    // directory like the core.
    let table = cat(&[src, "/macros/macros.def"]);
    let ids = match read_text(table) {
        Some(text) => match macros::macro_ids(text) {
            Ok(ids) => ids,
            Err(message) => fail(message),
        },
        None => fail(cat(&["quillet_proc_macros: cannot read ", table])),
    };
    let ids_file = cat(&[run_dir, "/macro_ids.rs"]);
    if let Err(e) = fs::write(ids_file, ids) {
        cannot("write", ids_file, e);
    }

    // The variables the choice of tools reads: the target's, PATH, DEBUG,
    // then those that name or shape the tools (the forms of CXX, CXXFLAGS
    // and AR for that target, RUSTC_WRAPPER, and on MSVC where Visual
    // Studio and LLVM are).
    let mut vars = [("", ""); 32];
    let set = read_vars(&mut vars, 0, cxx::TARGET_VARS);
    let set = read_vars(&mut vars, set, &["PATH", "DEBUG"]);
    let target = Target::from_vars(&vars[0..set]);
    let watched_vars = cxx::watched_vars(&target);
    let set = read_vars(&mut vars, set, watched_vars);
    let vars = &vars[0..set];
    let compiler = match cxx::compiler(vars, &target, &Host) {
        Ok(compiler) => compiler,
        Err(message) => fail(message),
    };
    let flags = cxx::compile_flags(&compiler, &target, src, vars);
    let build = Build {
        compiler: &compiler,
        target: &target,
        vars,
        dir: run_dir,
        pool: &pool,
    };
    let objects = build_core(&build, flags, src, cpp);

    // The objects are linked as they are: packing them into an archive
    // costs 14 to 16 ms of every clean build (13 of them binutils loading
    // its LTO plugin), and the linker takes all of them anyway. An archiver
    // a variable names is still used, and its archive linked.
    let linked = if cxx::lookup(vars, "AR", &target).is_none() {
        objects
    } else {
        archive(&build, objects)
    };
    let paths = list(linked.len());
    for file in linked {
        paths.push(cat(&[run_dir, "/", file]));
    }
    // cargo's lines, printed once the core is built: a failed build's
    // output then shows the failure, not these.
    emit("rerun-if-changed=", &["build.rs", "toolchain"]);
    emit("rerun-if-changed=", watched);
    emit("rerun-if-env-changed=", watched_vars);
    emit("rustc-env=QUILLET_MACRO_IDS=", &[ids_file]);
    emit("", cxx::link_lines(paths));
    runs(out_dir, run);
}

/// Packs `objects` into the archive with the archiver a variable names;
/// the archive's name in the run's directory.
fn archive(build: &Build, objects: &'static [&'static str]) -> &'static [&'static str] {
    let archiver = match cxx::archiver(build.vars, build.target, build.compiler, &Host) {
        Ok(archiver) => archiver,
        Err(message) => fail(message),
    };
    let library = cxx::library_file(build.target);
    let command = cxx::archive_command(&archiver, library, objects);
    let archived = Build {
        compiler: &archiver,
        ..*build
    };
    let failure = match run_all(&archived, cxx::ARCHIVER, Work::Command(command), &[library]) {
        Ok(failures) => failures[0],
        Err(message) => fail(message),
    };
    if !failure.is_empty() {
        fail(cxx::failed_message(
            cxx::ARCHIVER,
            &archiver,
            build.target,
            failure,
            build.vars,
        ));
    }
    let linked = list(1);
    linked.push(library);
    linked
}

/// Prints a line for cargo for each of `lines`: `cargo:`, `directive`, the
/// line.
fn emit(directive: &str, lines: &[&str]) {
    for line in lines {
        say(&["cargo:", directive, line]);
    }
}

/// Prints `parts` as one line on standard output (the one place this
/// script prints there).
fn say(parts: &[&str]) {
    println!("{}", cat(parts));
}

/// Stops the build with `message`: cargo shows a build script's standard
/// error when it fails, and an exit (unlike a panic) adds no backtrace.
fn fail(message: &str) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

/// Formatted text: the one place this script formats (an error, an exit
/// status). The string is leaked as it is: a boxed `str` would compile the
/// code that shrinks it.
fn text(args: std::fmt::Arguments) -> &'static str {
    Box::leak(Box::new(std::fmt::format(args)))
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
        if !read_src_dir(src, dir, path, cpp, watched, pending) {
            dirs.push(path);
        }
    }
    text::sort(cpp);
    text::sort(watched);
    text::sort(dirs);
    watched.extend_from_slice(dirs);
    (cpp, watched)
}

/// Reads the directory `dir` of `src` (a path under it with a `/` after
/// it, "" for src/ itself) at `path`: its C++ sources go into `cpp`, the
/// paths of those and its headers and `.def` files into `watched`, its
/// directories into `pending`. Whether it holds a Rust source.
fn read_src_dir(
    src: &str,
    dir: &str,
    path: &str,
    cpp: &mut Vec<&'static str>,
    watched: &mut Vec<&'static str>,
    pending: &mut Vec<&'static str>,
) -> bool {
    let mut entries = match fs::read_dir(path) {
        Ok(entries) => ManuallyDrop::new(entries),
        Err(e) => cannot("read", path, e),
    };
    let mut has_rust = false;
    loop {
        let entry = match entries.next() {
            Some(Ok(entry)) => ManuallyDrop::new(entry),
            Some(Err(e)) => cannot("read", path, e),
            None => return has_rust,
        };
        let name = lossy(ManuallyDrop::new(entry.file_name()).to_string_lossy());
        let relative = cat(&[dir, name]);
        if entry.path().is_dir() {
            pending.push(cat(&[relative, "/"]));
        } else if text::ends_with(name, ".rs") {
            has_rust = true;
        } else if text::ends_with(name, ".hpp")
            || text::ends_with(name, ".def")
            || (text::ends_with(name, ".cpp") && !text::listed(NOT_IN_PROC_MACRO, relative))
        {
            watched.push(cat(&[src, "/", relative]));
            if text::ends_with(name, ".cpp") {
                cpp.push(relative);
            }
        }
    }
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

/// A core file's compile cost, for grouping the files into units of about
/// equal cost: its number of `;`, `(` and `=`, which needs no table of files
/// to keep in step as files move. Unoptimised, the compilers' time goes with
/// the code they read and emit: statements, calls and assignments. On two
/// cores this leaves the two units at 107 and 112 ms of CPU time with
/// clang++ and 184 and 187 ms with g++, where `;` and `(` alone gave 113 and
/// 106 ms, and 195 and 179 ms (fastest of 9, alternated); `;` alone was
/// further off still. Counting bytes lets the identifier tables' data
/// unbalance them.
fn compile_cost(src: &str, source: &str) -> usize {
    let mut cost: usize = 0;
    if let Some(bytes) = read(cat(&[src, "/", source])) {
        for byte in bytes {
            cost += (*byte == b';' || *byte == b'(' || *byte == b'=') as usize;
        }
    }
    cost
}

/// How many commands may run at once: one on the build script's own
/// token and one more per token taken from cargo's jobserver, or without
/// one `NUM_JOBS`; never more than `jobs` (`NUM_JOBS`, the number of
/// units) in any case.
struct Pool {
    jobserver: Option<jobserver::Jobserver>,
    jobs: usize,
}

/// cargo's jobserver, if a variable names one this process can reach.
fn jobserver() -> Option<jobserver::Jobserver> {
    for name in jobserver::VARS {
        if let Some(flags) = var(name) {
            if let Some(address) = jobserver::address(flags) {
                return jobserver::connect(address);
            }
        }
    }
    None
}

/// cargo's NUM_JOBS.
fn jobs() -> usize {
    match var("NUM_JOBS") {
        Some(jobs) => match text::decimal(jobs) {
            Some(n) if n > 0 => n,
            _ => 1,
        },
        None => 1,
    }
}

/// What every command of the build shares: the tool, the target, the
/// variables read, the directory of this run, and the pool it runs in.
struct Build<'a> {
    compiler: &'a Tool,
    target: &'a Target,
    vars: &'a cxx::Vars,
    dir: &'static str,
    pool: &'a Pool,
}

/// A new directory for this run's files, `OUT_DIR/core-<n>` with `n` one
/// more than any run's before it. A build that cargo was stopped in can
/// leave its build script running: it then finishes, later, with the
/// sources it read, and must not overwrite the core of the build that
/// replaced it. Each run therefore builds in a directory of its own and
/// links what is there; a run that succeeds removes those of the runs
/// before it ([`runs`]), so a run left over fails at its next write, and
/// never touches a newer one's.
fn new_run_dir(out_dir: &'static str) -> (&'static str, usize) {
    let mut n = 1 + runs(out_dir, 0);
    loop {
        let dir = cat(&[out_dir, "/core-", text::number(n)]);
        // A directory that is there already is another run's (the error's
        // kind would tell as much, for more code to compile).
        let error = match fs::create_dir(dir) {
            Ok(()) => return (dir, n),
            Err(e) => ManuallyDrop::new(e),
        };
        if !std::path::Path::new(dir).is_dir() {
            cannot("create", dir, ManuallyDrop::into_inner(error));
        }
        n += 1;
    }
}

/// The highest number of a run's directory (`core-<n>`) in `out_dir`, or
/// 0; removes those numbered below `remove_before`.
fn runs(out_dir: &str, remove_before: usize) -> usize {
    let mut last: usize = 0;
    let mut entries = match fs::read_dir(out_dir) {
        Ok(entries) => ManuallyDrop::new(entries),
        Err(e) => cannot("read", out_dir, e),
    };
    loop {
        let entry = match entries.next() {
            Some(Ok(entry)) => ManuallyDrop::new(entry),
            Some(Err(e)) => cannot("read", out_dir, e),
            None => return last,
        };
        let name = lossy(ManuallyDrop::new(entry.file_name()).to_string_lossy());
        let n = match text::occurs_at(name, 0, "core-") {
            true => text::decimal(&name[5..name.len()]).unwrap_or(0),
            false => 0,
        };
        if n > last {
            last = n;
        }
        if n > 0 && n < remove_before {
            if let Err(e) = fs::remove_dir_all(cat(&[out_dir, "/", name])) {
                let _ = ManuallyDrop::new(e);
            }
        }
    }
}

/// Compiles the core into one object per job: the sources are grouped into
/// as many translation units as compilations can run at once, so that the
/// shared headers and templates are compiled once per group instead of
/// once per file. A group that fails to compile (two files defining the
/// same internal name, say) falls back to compiling its files one by one,
/// so a clash costs time, never the build, and says so in a warning. A
/// compiler that fails on everything stops the build at the first of those
/// files, with that file's command and errors; but when every group fails
/// with a compiler no variable named, the next default compiler on `PATH`
/// builds the core instead ([`cxx::fallback`]). Returns the objects, by
/// their names in the run's directory.
fn build_core(
    build: &Build,
    flags: &'static [&'static str],
    src: &str,
    sources: &[&'static str],
) -> &'static [&'static str] {
    let extension = cxx::object_extension(&build.compiler.family);
    let costs = list(sources.len());
    for source in sources {
        costs.push(compile_cost(src, source));
    }
    let (group_of, count) = cxx::group_by_cost(costs, build.pool.jobs);
    let units = list(count);
    let objects = list(count);
    for k in 0..count {
        let members = list(0);
        for i in 0..sources.len() {
            if group_of[i] == k {
                members.push(sources[i]);
            }
        }
        let number = text::number(k);
        let unit = cat(&["unit_", number, ".cpp"]);
        let path = cat(&[build.dir, "/", unit]);
        if let Err(e) = fs::write(path, cxx::unit_text(members)) {
            cannot("write", path, e);
        }
        let object = cat(&["unit_", number, ".", extension]);
        units.push(unit);
        objects.push(object);
    }
    let failures = match run_all(build, cxx::COMPILER, Work::Compile(flags, units), objects) {
        Ok(failures) => failures,
        Err(message) => fail(message),
    };
    let mut failed: usize = 0;
    for failure in failures {
        failed += !failure.is_empty() as usize;
    }
    if failed == count {
        if let Some(next) = cxx::fallback(build.vars, build.compiler, &Host) {
            emit(
                "warning=",
                &[cat(&[
                    "quillet_proc_macros: ",
                    cxx::compiler_name(build.compiler.words),
                    " could not compile the core; trying ",
                    cxx::compiler_name(next.words),
                ])],
            );
            let next_build = Build {
                compiler: &next,
                ..*build
            };
            return build_core(&next_build, flags, src, sources);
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
            let object = cat(&["file_", text::number(i), ".", extension]);
            let source = cat(&[src, "/", sources[i]]);
            retry_sources.push(source);
            retry_objects.push(object);
        }
    }
    // The first file alone: a compiler that fails on everything stops the
    // build there, having run once per unit and once more.
    let first = if retry_sources.is_empty() { 0 } else { 1 };
    let all = retry_sources.len();
    compile_or_fail(
        build,
        flags,
        &retry_sources[0..first],
        &retry_objects[0..first],
    );
    compile_or_fail(
        build,
        flags,
        &retry_sources[first..all],
        &retry_objects[first..all],
    );
    for k in 0..count {
        if !failures[k].is_empty() {
            emit(
                "warning=",
                &[cat(&[
                    "quillet_proc_macros: ",
                    objects[k],
                    " failed to compile as one unit, so its files were compiled one by one \
                     (slower); its command and errors: ",
                    log_path(build.dir, objects[k]),
                ])],
            );
        }
    }
    kept.extend_from_slice(retry_objects);
    kept
}

/// Compiles `sources` into `objects` as [`run_all`] does, or stops the
/// build with the first failure.
fn compile_or_fail(
    build: &Build,
    flags: &'static [&'static str],
    sources: &[&'static str],
    objects: &[&'static str],
) {
    let failures = match run_all(build, cxx::COMPILER, Work::Compile(flags, sources), objects) {
        Ok(failures) => failures,
        Err(message) => fail(message),
    };
    for failure in failures {
        if !failure.is_empty() {
            fail(cxx::failed_message(
                cxx::COMPILER,
                build.compiler,
                build.target,
                failure,
                build.vars,
            ));
        }
    }
}

/// What [`run_all`] runs: compiles of sources with flags, each into the
/// output of the same index, or one command (the archive's).
enum Work<'a> {
    Compile(&'static [&'static str], &'a [&'static str]),
    Command(&'static [&'static str]),
}

/// A command running, the file its output goes to, and the token it runs
/// on (`None`: the build script's own token, or a slot of `NUM_JOBS`).
struct Running {
    child: ManuallyDrop<Child>,
    index: usize,
    command: &'static [&'static str],
    log: &'static str,
    token: Option<u8>,
}

/// The most commands [`run_all`] runs at once, whatever `NUM_JOBS` says
/// (they are held in an array: a vector of them would cost the script's
/// compile more than the rest of the loop).
const MOST_AT_ONCE: usize = 64;

/// How long the loop of [`run_all`] waits between looks at its commands.
const PAUSE_MS: u32 = 1;

/// Runs the commands of `work` in the run's directory, as many at once as
/// the pool allows, each with its output going to the file named after the
/// command's output (`outputs[i]` with `.log`); each is shown on standard
/// output as it starts (`running: ...`). Returns the failure of each
/// command in order (`""` when it succeeded; what a command that succeeded
/// printed is forwarded as cargo warnings), or, when one could not be
/// started, the message to stop with, once those already running have
/// ended. Every token taken is given back, whatever becomes of its
/// command.
fn run_all(
    build: &Build,
    role: &cxx::Role,
    work: Work,
    outputs: &[&'static str],
) -> Result<&'static [&'static str], &'static str> {
    let count = outputs.len();
    let failures = blanks(count);
    const IDLE: Option<Running> = None;
    let mut slots = [IDLE; MOST_AT_ONCE];
    let most = if build.pool.jobs < MOST_AT_ONCE {
        build.pool.jobs
    } else {
        MOST_AT_ONCE
    };
    let (mut running, mut next, mut own_token, mut stop) = (0, 0, true, false);
    let mut error = "";
    loop {
        let (ended, tokens_back) = reap(build, &mut slots[0..most], failures);
        running -= ended;
        own_token |= tokens_back;
        if next == count || stop {
            if running == 0 {
                break;
            }
            // Nothing to start until one ends: wait for one (std keeps
            // its status for the next look), which wakes nothing while the
            // compilers run.
            wait_for_one(&mut slots[0..most]);
            continue;
        }
        if running >= most {
            std::thread::sleep(std::time::Duration::from_millis(PAUSE_MS as u64));
            continue;
        }
        let token = if own_token {
            own_token = false;
            None
        } else {
            match &build.pool.jobserver {
                Some(jobserver) => match jobserver.acquire(PAUSE_MS) {
                    Some(token) => Some(token),
                    None => continue,
                },
                None => None,
            }
        };
        let command = match work {
            Work::Compile(flags, sources) => {
                cxx::compile_command(build.compiler, flags, sources[next], outputs[next])
            }
            Work::Command(command) => command,
        };
        say(&[cxx::running_line(build.dir, command)]);
        let log = log_path(build.dir, outputs[next]);
        match start(command, build.dir, log) {
            Ok(child) => {
                let run = Running {
                    child,
                    index: next,
                    command,
                    log,
                    token,
                };
                place(&mut slots[0..most], run);
                running += 1;
            }
            Err(e) => {
                own_token |= give_back(build.pool, token);
                error = cxx::cannot_run_message(role, build.compiler, build.target, command, e);
                stop = true;
            }
        }
        next += 1;
    }
    if error.is_empty() {
        Ok(failures)
    } else {
        Err(error)
    }
}

/// `count` texts, each "" until set.
fn blanks(count: usize) -> &'static mut [&'static str] {
    let blanks = list(count);
    for _ in 0..count {
        blanks.push("");
    }
    blanks
}

/// Finishes the commands of `slots` that have ended, each failure in
/// `failures` at its command's index: how many ended, and whether the
/// build script's own token came back among their tokens.
fn reap(
    build: &Build,
    slots: &mut [Option<Running>],
    failures: &mut [&'static str],
) -> (usize, bool) {
    let (mut ended_count, mut own_token) = (0, false);
    for slot in slots {
        let status = match slot {
            Some(run) => match ended(&mut run.child) {
                Some(status) => status,
                None => continue,
            },
            None => continue,
        };
        if let Some(run) = slot.take() {
            ended_count += 1;
            own_token |= give_back(build.pool, run.token);
            failures[run.index] = finish(build, run.command, run.log, status);
        }
    }
    (ended_count, own_token)
}

/// Waits for the first command of `slots` to end.
fn wait_for_one(slots: &mut [Option<Running>]) {
    for slot in slots {
        let run = match slot {
            Some(run) => run,
            None => continue,
        };
        if let Err(e) = run.child.wait() {
            let _ = ManuallyDrop::new(e);
        }
        return;
    }
}

/// Puts `run` in the first free slot of `slots` (there is one).
fn place(slots: &mut [Option<Running>], run: Running) {
    for slot in slots {
        if slot.is_none() {
            *slot = Some(run);
            return;
        }
    }
}

/// Gives `token` back to the jobserver; or says that it was the build
/// script's own (or a slot of `NUM_JOBS`).
fn give_back(pool: &Pool, token: Option<u8>) -> bool {
    match (token, &pool.jobserver) {
        (Some(token), Some(jobserver)) => {
            jobserver.release(token);
            false
        }
        _ => true,
    }
}

/// If `child` has ended, "" when it succeeded, else how it failed.
fn ended(child: &mut Child) -> Option<&'static str> {
    match child.try_wait() {
        Ok(None) => None,
        Ok(Some(status)) if status.success() => Some(""),
        Ok(Some(status)) => Some(text(format_args!("{status}"))),
        Err(e) => Some(cat(&["not waited for: ", error_text(e)])),
    }
}

/// Starts `command` in directory `dir` with its output (standard output
/// and error, in the order written) going to the file `log`; else the
/// error's text.
fn start(command: &[&str], dir: &str, log: &str) -> Result<ManuallyDrop<Child>, &'static str> {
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
        .current_dir(dir)
        .stdin(std::process::Stdio::null())
        .stdout(ManuallyDrop::into_inner(out))
        .stderr(ManuallyDrop::into_inner(err))
        .spawn()
    {
        Ok(child) => Ok(ManuallyDrop::new(child)),
        Err(e) => Err(error_text(e)),
    }
}

/// What became of a command that ended with `status` ("" when it
/// succeeded), its output in file `log`: "" and that output forwarded as
/// warnings, or its failure, as `cxx::failure_text` puts it.
fn finish(build: &Build, command: &[&str], log: &str, status: &str) -> &'static str {
    let printed = read_text(log).unwrap_or("");
    if status.is_empty() {
        emit("", cxx::warning_lines(printed));
        return "";
    }
    cxx::failure_text(command, build.dir, status, printed, log)
}

/// The file in run directory `dir` that the command making `output` writes
/// its output to.
fn log_path(dir: &str, output: &str) -> &'static str {
    cat(&[dir, "/", output, ".log"])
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

/// The text of file `path`, if it can be read, with any bytes that are not
/// UTF-8 replaced.
fn read_text(path: &str) -> Option<&'static str> {
    match read(path) {
        Some(bytes) => Some(lossy(String::from_utf8_lossy(bytes))),
        None => None,
    }
}
