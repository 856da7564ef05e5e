//! How the build script chooses and drives the C++ compiler and the
//! archiver, as pure functions of the environment it is given (a list of
//! variables, never the process's own, and a [`System`] to look at files and
//! run programs through), so that `tests/build_script` can check every
//! choice for any host without that host's tools. `build.rs` includes this
//! file and the others of `toolchain/` as modules; it reads the real
//! environment and runs the commands.
//!
//! The compiler is named the way cargo's ecosystem of C/C++ build helpers
//! names one: the first set of `CXX_<target>`, `CXX_<target_with_underscores>`,
//! `HOST_CXX` and `CXX`; else, on `*-msvc` targets, `cl.exe` from `PATH` or
//! the one Visual Studio or LLVM installed (`toolchain/msvc.rs`), and
//! elsewhere the first of `clang++`, `c++` and `g++` on `PATH`. Its family,
//! the style of its command line, comes from its own name (`cl`, `clang-cl`:
//! MSVC-style; `g++`, `clang++`, `c++`: GNU-style), looked up past a
//! wrapper such as `ccache` or `sccache`, and from the target when the name
//! says nothing. `CXXFLAGS` and `AR` are read in the same four forms. A
//! variable whose whole value names a file is that program (a path with
//! spaces); otherwise its words are the wrapper, the program and its first
//! arguments. A compiler cache that `RUSTC_WRAPPER` names runs a compiler
//! that no variable names.
//!
//! The messages of a tool that cannot run or fails are written here too:
//! which tool, the command, the start of its output, the variables that
//! shaped it and the variable to set. Written to the rules of
//! `toolchain/text.rs`, which this file takes its text from.

use crate::text::{
    cat, contains, ends_with, find_byte, line_end, list, listed, lower_case, number, occurs_at,
    replaced, same, trim, trim_end, words,
};

/// The environment the build script runs in: the name and value of each
/// variable these functions read that is set, in the order read.
pub type Vars = [(&'static str, &'static str)];

/// What the build script needs of the machine beyond its variables: whether
/// a file is there, its text, and running a program for its output. Paths
/// are text, their names joined with [`SEPARATOR`]. The build script's
/// implementation is the real file system and processes; the tests' is a
/// fake tree.
///
/// Only the search for Visual Studio reads files and runs programs; the
/// build script implements those two only where it compiles that search.
pub trait System {
    fn is_file(&self, path: &str) -> bool;
    /// The text of file `path`, if it can be read.
    fn read_file(&self, _path: &str) -> Option<&'static str> {
        None
    }
    /// Runs `program` with `args` and returns its standard output, if it
    /// ran and succeeded.
    fn run(&self, _program: &str, _args: &[&str]) -> Result<&'static str, RunError> {
        Err(RunError::NotFound)
    }
}

/// Why [`System::run`] has no output to give.
#[derive(Clone, Copy)]
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum RunError {
    /// The program is not there.
    NotFound,
    /// It could not be started, or it failed: what went wrong (its status
    /// and standard error, say).
    Failed(&'static str),
}

/// What joins the names of a path on the machine the build script runs on
/// (so that a search for Windows' tools can be simulated on another).
pub const SEPARATOR: &str = if cfg!(windows) { "\\" } else { "/" };

/// What separates the directories of `PATH` there.
const PATH_SEPARATOR: u8 = if cfg!(windows) { b';' } else { b':' };

/// Whether `program` (or `program.exe`) is a file in one of the directories
/// of `PATH`; never when `PATH` is not set.
pub fn on_path(vars: &Vars, program: &str, system: &dyn System) -> bool {
    let path = match get(vars, "PATH") {
        Some(path) => path,
        None => return false,
    };
    let mut start: usize = 0;
    while start <= path.len() {
        let end = find_byte(path, start, PATH_SEPARATOR);
        // An empty entry is the current directory.
        let dir = if start == end { "." } else { &path[start..end] };
        let candidate = cat(&[dir, SEPARATOR, program]);
        if system.is_file(candidate) || system.is_file(cat(&[candidate, ".exe"])) {
            return true;
        }
        start = end + 1;
    }
    false
}

/// The value of `name` in `vars`, if it is set (the last one, should it be
/// there twice).
pub fn get(vars: &Vars, name: &str) -> Option<&'static str> {
    let mut rest = vars;
    while let [more @ .., (var, value)] = rest {
        if same(var, name) {
            return Some(value);
        }
        rest = more;
    }
    None
}

/// The style of a tool's command line.
#[derive(Clone, Copy)]
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum Family {
    /// `cl.exe` and the compilers that mimic it (`clang-cl`), `lib.exe`
    /// and `llvm-lib`: `/option` arguments.
    Msvc,
    /// `g++`, `clang++`, `c++` and `ar`: `-option` arguments.
    Gnu,
}

/// The target the proc macro is built for (for a proc macro, the host that
/// runs rustc), as cargo describes it to the build script.
pub struct Target {
    pub triple: &'static str,
    /// The processor, as cargo names it (`x86_64`, `aarch64`).
    pub arch: &'static str,
    /// The MSVC environment (`*-msvc`): cl.exe by default, `.lib` archives.
    pub msvc: bool,
    /// Windows, whatever the environment: no `-fPIC`.
    pub windows: bool,
}

/// The variables [`Target::from_vars`] reads, for the build scripts to read
/// from their environment.
pub const TARGET_VARS: &[&str] = &[
    "TARGET",
    "CARGO_CFG_TARGET_ENV",
    "CARGO_CFG_TARGET_OS",
    "CARGO_CFG_TARGET_ARCH",
];

impl Target {
    /// From `TARGET` and `CARGO_CFG_TARGET_ENV` / `_OS` / `_ARCH` (the
    /// triple decides when cargo's `CARGO_CFG_*` are missing).
    pub fn from_vars(vars: &Vars) -> Target {
        let triple = get(vars, "TARGET").unwrap_or("");
        let msvc = match get(vars, "CARGO_CFG_TARGET_ENV") {
            Some(env) => same(env, "msvc"),
            None => ends_with(triple, "-msvc"),
        };
        let windows = match get(vars, "CARGO_CFG_TARGET_OS") {
            Some(os) => same(os, "windows"),
            None => contains(triple, "-windows"),
        };
        let arch = match get(vars, "CARGO_CFG_TARGET_ARCH") {
            Some(arch) => arch,
            None => &triple[0..find_byte(triple, 0, b'-')],
        };
        Target {
            triple,
            arch,
            msvc,
            windows,
        }
    }
}

/// Where a tool's name came from.
#[derive(Clone, Copy)]
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum Origin {
    /// The variable that named it.
    Var(&'static str),
    /// The default for the target.
    Default,
    /// Found in an installation: where, as a message puts it ("found in
    /// Visual Studio at ...").
    Found(&'static str),
}

/// A tool to run: the C++ compiler or the archiver.
#[derive(Clone, Copy)]
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub struct Tool {
    /// The program, then the words given with it before any of ours
    /// (`CXX="ccache g++"` is the program `ccache` with `g++`); never
    /// empty.
    pub words: &'static [&'static str],
    pub origin: Origin,
    /// The style of its command line.
    pub family: Family,
}

/// Programs that run the compiler named after them.
const WRAPPERS: &[&str] = &[
    "ccache",
    "sccache",
    "cachepot",
    "distcc",
    "buildcache",
    "icecc",
];

/// What `CXX` falls back to off MSVC, in order: the first on `PATH`.
/// Clang first: at `-O0` it compiles the core in about 0.12 to 0.14 s a
/// unit where g++ takes 0.20 to 0.21 s (two CPUs, one unit each), the
/// front end being most of both. Then `c++`, the system's own compiler
/// (g++ on most Linux machines, Apple's clang, the BSDs' clang), then
/// `g++`.
pub const GNU_DEFAULTS: &[&str] = &["clang++", "c++", "g++"];

/// The variables that can set tool variable `name`, in the order they are
/// looked at: `<name>_<target>`, `<name>_<target_with_underscores>`,
/// `HOST_<name>`, `<name>`.
pub fn var_names(name: &'static str, target: &Target) -> [&'static str; 4] {
    [
        cat(&[name, "_", target.triple]),
        cat(&[name, "_", replaced(target.triple, &[(b'-', "_")])]),
        cat(&["HOST_", name]),
        name,
    ]
}

/// The first of [`var_names`] that is set and not blank: its name and
/// value, trimmed.
pub fn lookup(
    vars: &Vars,
    name: &'static str,
    target: &Target,
) -> Option<(&'static str, &'static str)> {
    let names = var_names(name, target);
    for var in &names {
        if let Some(value) = get(vars, var) {
            let value = trim(value);
            if !value.is_empty() {
                return Some((var, value));
            }
        }
    }
    None
}

/// Every variable whose change must rebuild the core, those that name or
/// shape the tools: the four forms of `CXX`, `CXXFLAGS` and `AR`,
/// `RUSTC_WRAPPER` (a cache it names runs a default compiler), and on MSVC
/// those the search for Visual Studio and LLVM reads. Not `PATH`: editors
/// and terminals run cargo with different ones, and each change would
/// rebuild the proc macro and every crate that uses it; a default compiler
/// is looked up on the `PATH` of the build that first builds the core.
/// (cargo's own variables, `DEBUG` among them, change with the profile,
/// which reruns the script anyway.)
pub fn watched_vars(target: &Target) -> &'static [&'static str] {
    let watched = list(17);
    watched.extend_from_slice(&var_names("CXX", target));
    watched.extend_from_slice(&var_names("CXXFLAGS", target));
    watched.extend_from_slice(&var_names("AR", target));
    watched.push("RUSTC_WRAPPER");
    if target.msvc {
        watched.extend_from_slice(crate::msvc::VARS);
    }
    watched
}

/// The tool a variable of the four forms of `name` names, else `default`.
fn tool(
    vars: &Vars,
    name: &'static str,
    target: &Target,
    default: &'static [&'static str],
    system: &dyn System,
) -> (&'static [&'static str], Origin) {
    match lookup(vars, name, target) {
        Some((var, value)) => (tool_words(value, system), Origin::Var(var)),
        None => (default, Origin::Default),
    }
}

/// The words of a tool variable's value: the whole value when it names a
/// file (`/opt/dir with space/g++`, `C:\Program Files\LLVM\bin\clang-cl.exe`),
/// else its whitespace-separated words: a wrapper such as `ccache` or the
/// program, then what goes before our arguments.
pub fn tool_words(value: &'static str, system: &dyn System) -> &'static [&'static str] {
    let words_of = list(1);
    if system.is_file(value) {
        words_of.push(value);
    } else {
        words(value, words_of);
    }
    words_of
}

/// MSVC-style and GNU-style compilers and MSVC-style archivers, by their
/// base names: `/name` is that name, anything else a suffix.
const MSVC_COMPILERS: &[&str] = &["/cl", "/icl", "-cl"];
const GNU_COMPILERS: &[&str] = &["++", "gcc", "clang", "/cc", "-cc"];
const MSVC_ARCHIVERS: &[&str] = &["/lib", "-lib"];

/// Whether base name `name` is one of `names` (as above).
fn named(name: &str, names: &[&str]) -> bool {
    let name = cat(&["/", name]);
    for entry in names {
        if ends_with(name, entry) {
            return true;
        }
    }
    false
}

/// MSVC-style if `msvc`, else GNU-style.
fn family(msvc: bool) -> Family {
    if msvc {
        Family::Msvc
    } else {
        Family::Gnu
    }
}

/// The caches that run a C++ compiler as they run rustc, by base name.
pub const CACHES: &[&str] = &["sccache", "cachepot", "buildcache"];

/// `words` run by the cache `RUSTC_WRAPPER` names, if it names one.
fn cached(vars: &Vars, words: &'static [&'static str]) -> &'static [&'static str] {
    match cache_wrapper(vars) {
        Some(cache) => {
            let cached = list(words.len() + 1);
            cached.push(cache);
            cached.extend_from_slice(words);
            cached
        }
        None => words,
    }
}

/// `RUSTC_WRAPPER`, when it names one of [`CACHES`].
pub fn cache_wrapper(vars: &Vars) -> Option<&'static str> {
    match get(vars, "RUSTC_WRAPPER") {
        Some(wrapper) if listed(CACHES, base_name(trim(wrapper))) => Some(trim(wrapper)),
        _ => None,
    }
}

/// The C++ compiler for `target`: the one a variable names, else the
/// default. Off MSVC the default is the first of [`GNU_DEFAULTS`] on `PATH`
/// (`c++` when none is, or `PATH` is not set: its failure to start says
/// what to set), and [`fallback`] the next one should it fail. On MSVC it
/// is `cl.exe` where it is on `PATH` (a Developer Command Prompt), else the
/// one found in an installation of Visual Studio or LLVM; an error, the
/// message to stop with, when there is none.
///
/// Its family: an explicit `--driver-mode=` among its words, else its name
/// past any wrapper, else the target's own (MSVC-style on `*-msvc`).
///
/// When no variable names it, a compiler cache that `RUSTC_WRAPPER` names
/// ([`CACHES`]) runs it, so that a build that routes rustc through the
/// cache routes the core's compiles too.
pub fn compiler(vars: &Vars, target: &Target, system: &dyn System) -> Result<Tool, &'static str> {
    let default: &'static [&'static str] = if target.msvc {
        &["cl.exe"]
    } else {
        &GNU_DEFAULTS[1..2]
    };
    let (mut words, origin) = tool(vars, "CXX", target, default, system);
    if let Origin::Default = origin {
        if target.msvc {
            if !on_path(vars, "cl.exe", system) {
                match crate::msvc::find(vars, target, system, false) {
                    crate::msvc::Search::Found(compiler, _) => {
                        let words = cached(vars, compiler.words);
                        return Ok(Tool { words, ..compiler });
                    }
                    // A host Visual Studio has no tools for (32-bit x86,
                    // say): cl.exe, whose failure says what to set.
                    crate::msvc::Search::NotSearched => {}
                    crate::msvc::Search::Missing(message) => return Err(message),
                }
            }
        } else if let Some(found) = default_on_path(vars, 0, system) {
            words = found;
        }
        words = cached(vars, words);
    }
    let mut i: usize = 1;
    while i < words.len() {
        if occurs_at(words[i], 0, "--driver-mode=") {
            let family = family(same(words[i], "--driver-mode=cl"));
            return Ok(Tool {
                words,
                origin,
                family,
            });
        }
        i += 1;
    }
    let name = base_name(compiler_name(words));
    let family =
        family(named(name, MSVC_COMPILERS) || (target.msvc && !named(name, GNU_COMPILERS)));
    Ok(Tool {
        words,
        origin,
        family,
    })
}

/// The compiler to try when default compiler `failed` could not compile
/// the core (a `clang++` too old for C++20, say): the next of
/// [`GNU_DEFAULTS`] on `PATH` after it, run by the cache `RUSTC_WRAPPER`
/// names as the failed one was ([`compiler`]). None for a compiler a
/// variable named, which is the user's choice, or on MSVC.
#[allow(clippy::manual_map)] // `map` would cost the build script's compile more
pub fn fallback(vars: &Vars, failed: &Tool, system: &dyn System) -> Option<Tool> {
    if !matches!(
        (failed.origin, failed.family),
        (Origin::Default, Family::Gnu)
    ) {
        return None;
    }
    let name = compiler_name(failed.words);
    let mut i: usize = 0;
    while i < GNU_DEFAULTS.len() && !same(GNU_DEFAULTS[i], name) {
        i += 1;
    }
    match default_on_path(vars, i + 1, system) {
        Some(words) => Some(Tool {
            words: cached(vars, words),
            origin: Origin::Default,
            family: Family::Gnu,
        }),
        None => None,
    }
}

/// The first of [`GNU_DEFAULTS`] from index `from` on that is on `PATH`, as
/// a tool's words.
fn default_on_path(
    vars: &Vars,
    from: usize,
    system: &dyn System,
) -> Option<&'static [&'static str]> {
    let mut i = from;
    while i < GNU_DEFAULTS.len() {
        if on_path(vars, GNU_DEFAULTS[i], system) {
            return Some(&GNU_DEFAULTS[i..i + 1]);
        }
        i += 1;
    }
    None
}

/// A program's own name, for recognising it: the file name without
/// directory, `.exe` or version (`/usr/bin/clang++-14` and `CLANG++.EXE`
/// are `clang++`, `clang-cl-14` is `clang-cl`), in lower case.
pub fn base_name(program: &str) -> &'static str {
    let bytes = program.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    let name = lower_case(&program[start..bytes.len()]);
    let bytes = name.as_bytes();
    let mut end = bytes.len();
    if ends_with(name, ".exe") {
        end -= 4;
    }
    // A version goes only if a name stays.
    let mut kept = end;
    while kept > 0 && matches!(bytes[kept - 1], b'0'..=b'9' | b'.') {
        kept -= 1;
    }
    if kept > 0 && bytes[kept - 1] == b'-' {
        kept -= 1;
    }
    if kept > 0 {
        end = kept;
    }
    &name[0..end]
}

/// The compiler behind a tool's words: the program itself, or the program
/// a wrapper runs (the word after it).
pub fn compiler_name(words: &[&'static str]) -> &'static str {
    if words.len() > 1 && listed(WRAPPERS, base_name(words[0])) {
        return words[1];
    }
    words[0]
}

/// The flags of every compilation of the core (they follow the compiler's
/// own words, [`compile_command`]): the language, optimisation, no
/// exceptions and no run-time type information (the core uses neither and
/// links no C++ runtime), `NDEBUG`, debug information when cargo's `DEBUG`
/// asks for it ([`debug`]), the include directory `src`, then the user's
/// `CXXFLAGS`.
///
/// GNU-style: `-O0` (see build.rs for why) and `-fPIC` (the proc macro is a
/// shared library; not on Windows, where code is not compiled position
/// independent). MSVC-style: `/Od`, its counterpart; `/Zl` leaves the C
/// runtime library to rustc's choice (the objects name none), as the core
/// needs none of its own.
pub fn compile_flags(
    compiler: &Tool,
    target: &Target,
    include_dir: &str,
    vars: &Vars,
) -> &'static [&'static str] {
    let flags = list(12);
    match compiler.family {
        Family::Msvc => {
            flags.extend_from_slice(&[
                "/nologo",
                "/std:c++20",
                "/Od",
                "/EHs-c-",
                "/GR-",
                "/Zl",
                "/DNDEBUG",
            ]);
            // In the object, as rustc's own debug information is: no
            // separate .pdb to keep in step.
            if debug(vars) {
                flags.push("/Z7");
            }
            flags.push(cat(&["/I", include_dir]));
        }
        Family::Gnu => {
            flags.extend_from_slice(&[
                "-std=c++20",
                "-O0",
                "-fno-exceptions",
                "-fno-rtti",
                "-DNDEBUG",
            ]);
            if !target.windows {
                flags.push("-fPIC");
            }
            if debug(vars) {
                flags.push("-g");
            }
            flags.push(cat(&["-I", include_dir]));
        }
    }
    if let Some((_, extra)) = lookup(vars, "CXXFLAGS", target) {
        words(extra, flags);
    }
    flags
}

/// Whether cargo asks for debug information (`DEBUG`, which it sets from
/// the profile's `debug`: `false` in the build overrides a user's build
/// applies to build scripts and proc macros unless the user asks, `true`
/// or a level otherwise).
pub fn debug(vars: &Vars) -> bool {
    match get(vars, "DEBUG") {
        Some(value) => !listed(&["", "false", "0", "none"], trim(value)),
        None => false,
    }
}

/// The command that compiles `source` into `object`: the compiler's words,
/// `flags`, then the arguments of this compilation. The build script runs
/// it in the directory of the object, which it names by its file name
/// alone, as it names the generated units: the command then holds no path
/// of the target directory, and a compiler cache finds in a fresh target
/// directory the objects it made for another. A source path that
/// starts with `/` (clang-cl on a Unix machine) would read as an option to
/// an MSVC-style compiler, so it follows `--` there.
pub fn compile_command(
    compiler: &Tool,
    flags: &[&'static str],
    source: &'static str,
    object: &'static str,
) -> &'static [&'static str] {
    let command = list(0);
    command.extend_from_slice(compiler.words);
    command.extend_from_slice(flags);
    match compiler.family {
        Family::Gnu => command.extend_from_slice(&["-c", source, "-o", object]),
        Family::Msvc => {
            command.extend_from_slice(&["/c", cat(&["/Fo", object])]);
            if occurs_at(source, 0, "/") {
                command.push("--");
            }
            command.push(source);
        }
    }
    command
}

/// The text of a translation unit that compiles `sources` (paths under the
/// include directory, `/` between names) as one: an `#include` of each,
/// found through the include directory rather than by its full path, so
/// that the text holds no path of this machine. An include cannot escape a
/// `"` or `\`, so a full path holding one would not compile; and the unit
/// is the same text in every target directory, which a compiler cache needs
/// to find an object it made in another.
pub fn unit_text(sources: &[&str]) -> &'static str {
    let parts = list(3 * sources.len() + 1);
    parts.push("// Generated by build.rs: one translation unit of the core.\n");
    for source in sources {
        parts.extend_from_slice(&["#include \"", source, "\"\n"]);
    }
    cat(parts)
}

/// Files of compile cost `costs` in at most `jobs` groups of about equal
/// cost, the costliest first (the last of equal ones) into the lightest
/// group (the first of equal ones): each file's group, and the number of
/// groups, none of them empty.
pub fn group_by_cost(costs: &[usize], jobs: usize) -> (&'static [usize], usize) {
    let files = costs.len();
    let count = if jobs >= files {
        files
    } else if jobs == 0 {
        1
    } else {
        jobs
    };
    // Each file's group (`files` while it has none), then each group's
    // load: its cost times `files + 1` plus its number of files, so that
    // loads compare by cost, then by number of files.
    let state = list(files + count);
    for i in 0..files + count {
        state.push(if i < files { files } else { 0 });
    }
    let state: &mut [usize] = state;
    for _ in 0..files {
        let mut pick = files;
        for i in 0..files {
            if state[i] == files && (pick == files || costs[i] >= costs[pick]) {
                pick = i;
            }
        }
        let mut lightest = files;
        for i in files + 1..files + count {
            if state[i] < state[lightest] {
                lightest = i;
            }
        }
        state[pick] = lightest - files;
        state[lightest] += costs[pick] * (files + 1) + 1;
    }
    (&state[0..files], count)
}

/// The extension of an object file.
pub fn object_extension(family: &Family) -> &'static str {
    match family {
        Family::Msvc => "obj",
        Family::Gnu => "o",
    }
}

/// The archive's file name, as rustc looks for `static=quillet_core` on the
/// target: `quillet_core.lib` on MSVC, `libquillet_core.a` elsewhere.
pub fn library_file(target: &Target) -> &'static str {
    if target.msvc {
        "quillet_core.lib"
    } else {
        "libquillet_core.a"
    }
}

/// The archiver: the first set form of `AR`, else `ar` for a GNU-style
/// compiler and, for an MSVC-style one, the `lib.exe` or `llvm-lib.exe`
/// found with it, else `lib.exe` where it is on `PATH` or not in an
/// installation found on MSVC. Its family comes from its name (`lib`,
/// `llvm-lib`: MSVC-style; anything else, `ar`-style).
pub fn archiver(
    vars: &Vars,
    target: &Target,
    compiler: &Tool,
    system: &dyn System,
) -> Result<Tool, &'static str> {
    let default: &'static [&'static str] = match compiler.family {
        Family::Msvc => &["lib.exe"],
        Family::Gnu => &["ar"],
    };
    let (words, origin) = tool(vars, "AR", target, default, system);
    if let (Origin::Default, Family::Msvc) = (origin, compiler.family) {
        if let Origin::Found(_) = compiler.origin {
            return Ok(crate::msvc::archiver_beside(compiler));
        }
        if target.msvc && !on_path(vars, "lib.exe", system) {
            match crate::msvc::find(vars, target, system, true) {
                crate::msvc::Search::Found(_, archiver) => return Ok(archiver),
                crate::msvc::Search::NotSearched => {}
                crate::msvc::Search::Missing(message) => return Err(message),
            }
        }
    }
    let family = family(named(base_name(words[0]), MSVC_ARCHIVERS));
    Ok(Tool {
        words,
        origin,
        family,
    })
}

/// The command that packs `objects` into a new archive `library`.
pub fn archive_command(
    archiver: &Tool,
    library: &'static str,
    objects: &[&'static str],
) -> &'static [&'static str] {
    let command = list(0);
    command.extend_from_slice(archiver.words);
    match archiver.family {
        Family::Msvc => command.extend_from_slice(&["/NOLOGO", cat(&["/OUT:", library])]),
        Family::Gnu => command.extend_from_slice(&["crs", library]),
    }
    command.extend_from_slice(objects);
    command
}

/// The cargo lines (each after `cargo:`) that link the core into the proc
/// macro: each of `files` (its objects, or the archive of them) as an
/// argument of the linker, which rustc puts after every crate, so after the
/// bridge crate that calls the core. The core needs no C++ runtime library,
/// so none is named.
pub fn link_lines(files: &[&str]) -> &'static [&'static str] {
    let lines = list(files.len());
    for file in files {
        lines.push(cat(&["rustc-link-arg=", file]));
    }
    lines
}

/// Which tool a message is about, and what it says of it.
pub struct Role {
    /// "the C++ compiler"
    what: &'static str,
    /// The variable that names the tool.
    var: &'static str,
    /// What to set that variable to, when a default failed.
    wanted: &'static str,
    /// An example off MSVC, and on it.
    example: &'static str,
    msvc_example: &'static str,
    /// The defaults looked for on `PATH` off MSVC, listed when the one
    /// chosen cannot run.
    searched: &'static str,
    /// The variable of extra flags for the tool's commands, or "".
    flags: &'static str,
}

pub const COMPILER: &Role = &Role {
    what: "the C++ compiler",
    var: "CXX",
    wanted: "a C++20 compiler",
    example: "e.g. CXX=clang++",
    msvc_example: "e.g. CXX=clang-cl (cl.exe itself is on PATH in a Developer Command Prompt for \
                   Visual Studio)",
    searched: " (none of clang++, c++, g++ is on PATH)",
    flags: "CXXFLAGS",
};

pub const ARCHIVER: &Role = &Role {
    what: "the archiver",
    var: "AR",
    wanted: "an archiver",
    example: "e.g. AR=llvm-ar",
    msvc_example: "e.g. AR=llvm-lib (lib.exe itself is on PATH in a Developer Command Prompt for \
                   Visual Studio)",
    searched: "",
    flags: "",
};

/// A command as a user would type it (words with spaces quoted).
pub fn command_line(words: &[&str]) -> &'static str {
    let parts = list(0);
    for word in words {
        if !parts.is_empty() {
            parts.push(" ");
        }
        if word.is_empty() || contains(word, " ") || contains(word, "\t") || contains(word, "\"") {
            parts.extend_from_slice(&["\"", replaced(word, &[(b'"', "\\\"")]), "\""]);
        } else {
            parts.push(word);
        }
    }
    cat(parts)
}

/// "the C++ compiler `ccache g++` (named by CXX)", "the archiver `lib.exe`
/// (the default for x86_64-pc-windows-msvc)", then what to set to use
/// another tool: the variable that named this one, or the plain variable,
/// with the forms that come before it.
fn describe(role: &Role, tool: &Tool, target: &Target) -> [&'static str; 2] {
    let names = var_names(role.var, target);
    let (origin, var, what) = match tool.origin {
        Origin::Var(var) => (cat(&["named by ", var]), var, "another"),
        Origin::Default => (
            cat(&["the default for ", target.triple]),
            names[3],
            role.wanted,
        ),
        Origin::Found(place) => (place, names[3], role.wanted),
    };
    let example = if target.msvc {
        role.msvc_example
    } else {
        role.example
    };
    [
        cat(&[
            role.what,
            " `",
            command_line(tool.words),
            "` (",
            origin,
            ")",
        ]),
        cat(&[
            "Set ",
            var,
            " to ",
            what,
            ", ",
            example,
            "; ",
            names[0],
            ", ",
            names[1],
            ", ",
            names[2],
            " and ",
            names[3],
            " are read in that order.",
        ]),
    ]
}

/// The message when a tool cannot be started at all (not installed, say):
/// the tool, the command, the error, and the variable to set.
pub fn cannot_run_message(
    role: &Role,
    tool: &Tool,
    target: &Target,
    command: &[&str],
    error: &str,
) -> &'static str {
    let searched = match tool.origin {
        Origin::Default if !target.msvc => role.searched,
        _ => "",
    };
    let [tool_text, remedy] = describe(role, tool, target);
    cat(&[
        "quillet_proc_macros: cannot run ",
        tool_text,
        ": ",
        error,
        searched,
        "\n  command: ",
        command_line(command),
        "\n",
        remedy,
    ])
}

/// The most lines of a failed command's output a message shows, and the
/// most bytes of each: the first errors give the cause, and a compiler
/// given the wrong language prints thousands of lines after them.
pub const EXCERPT_LINES: usize = 40;
pub const EXCERPT_WIDTH: usize = 240;

/// The first [`EXCERPT_LINES`] lines of `output` (blank lines at its ends
/// left out), each cut to [`EXCERPT_WIDTH`] bytes (at a character's
/// start), and the number of lines left out.
pub fn excerpt(output: &str) -> (&'static str, usize) {
    let output = trim_end(output);
    let parts = list(2 * EXCERPT_LINES);
    let mut lines: usize = 0;
    let mut start: usize = 0;
    while start < output.len() {
        let end = line_end(output, start);
        let mut line = trim_end(&output[start..end]);
        start = end + 1;
        if lines == 0 && line.is_empty() {
            continue;
        }
        lines += 1;
        if lines > EXCERPT_LINES {
            continue;
        }
        if lines > 1 {
            parts.push("\n");
        }
        if line.len() > EXCERPT_WIDTH {
            let mut cut = EXCERPT_WIDTH;
            while !line.is_char_boundary(cut) {
                cut -= 1;
            }
            line = cat(&[&line[0..cut], " ..."]);
        }
        parts.push(line);
    }
    (cat(parts), lines.saturating_sub(EXCERPT_LINES))
}

/// One failed command of a tool, for [`failed_message`]: the command, the
/// directory it ran in, its status and the start of its output
/// ([`excerpt`]), with the file that holds all of it when that was cut.
pub fn failure_text(
    command: &[&str],
    dir: &str,
    status: &str,
    output: &str,
    log: &str,
) -> &'static str {
    let (shown, left_out) = excerpt(output);
    let more = if left_out == 0 {
        ""
    } else {
        cat(&[
            "\n  ... ",
            number(left_out),
            " more lines, all of them in ",
            log,
        ])
    };
    cat(&[
        "\n  command: ",
        command_line(command),
        "\n  in: ",
        dir,
        "\n  (",
        status,
        ")\n",
        shown,
        more,
    ])
}

/// The variables that shaped a tool's command, as `NAME=value` with their
/// values quoted as [`command_line`] quotes a word: the one that named the
/// tool, `RUSTC_WRAPPER` when a cache it names runs the compiler, the flags
/// variable that is set, and `DEBUG` when it adds debug information.
pub fn shaping_vars(role: &Role, tool: &Tool, target: &Target, vars: &Vars) -> &'static str {
    let parts = list(16);
    if let Origin::Var(var) = tool.origin {
        shaping(parts, var, get(vars, var).unwrap_or(""));
    } else if let Some(cache) = cache_wrapper(vars) {
        if same(role.var, COMPILER.var) && same(tool.words[0], cache) {
            shaping(parts, "RUSTC_WRAPPER", cache);
        }
    }
    if !role.flags.is_empty() {
        if let Some((var, value)) = lookup(vars, role.flags, target) {
            shaping(parts, var, value);
        }
        if debug(vars) {
            shaping(parts, "DEBUG", trim(get(vars, "DEBUG").unwrap_or("")));
        }
    }
    cat(parts)
}

/// Appends `name=value` to a list of [`shaping_vars`].
fn shaping(parts: &mut Vec<&str>, name: &'static str, value: &'static str) {
    if !parts.is_empty() {
        parts.push(", ");
    }
    parts.extend_from_slice(&[name, "=", command_line(&[value])]);
}

/// The message when a tool ran and failed: the tool, the failed command
/// ([`failure_text`]), the variables that shaped it ([`shaping_vars`]) and
/// the variables to set.
pub fn failed_message(
    role: &Role,
    tool: &Tool,
    target: &Target,
    failure: &str,
    vars: &Vars,
) -> &'static str {
    let [tool_text, remedy] = describe(role, tool, target);
    let shaping = shaping_vars(role, tool, target, vars);
    let shaped = if shaping.is_empty() {
        "\nNo variable shaped the command: the tool and its flags are the build's defaults."
    } else {
        cat(&["\nThe variables that shaped the command: ", shaping, "."])
    };
    let flags = if role.flags.is_empty() {
        ""
    } else {
        cat(&[" ", role.flags, " is read in the same forms."])
    };
    cat(&[
        "quillet_proc_macros: ",
        tool_text,
        " failed",
        failure,
        shaped,
        "\n",
        remedy,
        flags,
    ])
}

/// The cargo lines (each after `cargo:`) that show what a command that
/// succeeded printed, its warnings: one `warning=` line for each line that
/// is not blank. cargo shows them for the crates of a workspace and of a
/// path, and hides them for a registry's.
pub fn warning_lines(output: &str) -> &'static [&'static str] {
    let lines = list(0);
    let mut start: usize = 0;
    while start < output.len() {
        let end = line_end(output, start);
        let line = trim_end(&output[start..end]);
        if !line.is_empty() {
            lines.push(cat(&["warning=", line]));
        }
        start = end + 1;
    }
    lines
}

/// The line that shows a command as it starts (`running: ...` on standard
/// output, which cargo shows with `-vv`), with the directory it runs in.
pub fn running_line(dir: &str, command: &[&str]) -> &'static str {
    cat(&[
        "running: cd ",
        command_line(&[dir]),
        " && ",
        command_line(command),
    ])
}
