//! How the build script chooses and drives the C++ compiler and the
//! archiver, as pure functions of the environment they are given (a list of
//! variables, never the process's own, and a [`System`] to look at files and
//! run programs through), so that `tests/build_script` can check every
//! choice for any host without that host's tools. `build.rs` includes this
//! file and `toolchain/msvc.rs` as modules; it reads the real environment
//! and runs the commands.
//!
//! The compiler is named the way cargo's ecosystem of C/C++ build helpers
//! names one: the first set of `CXX_<target>`, `CXX_<target_with_underscores>`,
//! `HOST_CXX` and `CXX`; else, on `*-msvc` targets, `cl.exe` on `PATH` or the
//! one Visual Studio or LLVM installed (`toolchain/msvc.rs`), and elsewhere
//! the first of `c++`, `g++` and `clang++` on `PATH`. Its family, the style
//! of its command line, comes from its own name (`cl`, `clang-cl`:
//! MSVC-style; `g++`, `clang++`, `c++`: GNU-style), looked up past a wrapper
//! such as `ccache` or `sccache`, and from the target when the name says
//! nothing. `CXXFLAGS` and `AR` are read in the same four forms.
//!
//! This file is compiled into every clean build of a user's crate, before
//! the C++ starts: see build.rs for what it costs and why it loops with
//! `for` rather than with iterator adapters.

use std::path::Path;

use crate::msvc;

/// The environment the build script runs in: the name and value of each
/// variable these functions read that is set.
#[derive(Debug, Default, Clone)]
pub struct Vars(Vec<(String, String)>);

impl Vars {
    /// Sets `name` to `value`.
    pub fn set(&mut self, name: &str, value: &str) {
        self.0.push((name.to_string(), value.to_string()));
    }

    /// The value of `name`, if it is set (the last one, should it be there
    /// twice).
    pub fn get(&self, name: &str) -> Option<&str> {
        for (var, value) in self.0.iter().rev() {
            if var == name {
                return Some(value);
            }
        }
        None
    }
}

/// What the build script needs of the machine beyond its variables: whether
/// a file is there, its text, and running a program for its output. The
/// build script's implementation is the real file system and processes;
/// the tests' is a fake tree.
pub trait System {
    fn is_file(&self, path: &Path) -> bool;
    /// The text of file `path`, if it can be read.
    fn read_file(&self, path: &Path) -> Option<String>;
    /// Runs `program` with `args` and returns its standard output, if it
    /// ran and succeeded.
    fn run(&self, program: &Path, args: &[&str]) -> Result<String, RunError>;
}

/// Why [`System::run`] has no output to give.
#[derive(Debug, Clone, PartialEq, Eq)]
pub enum RunError {
    /// The program is not there.
    NotFound,
    /// It could not be started, or it failed: what went wrong (its status
    /// and standard error, say).
    Failed(String),
}

/// The style of a tool's command line.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Family {
    /// `cl.exe` and the compilers that mimic it (`clang-cl`), `lib.exe`
    /// and `llvm-lib`: `/option` arguments.
    Msvc,
    /// `g++`, `clang++`, `c++` and `ar`: `-option` arguments.
    Gnu,
}

impl Family {
    /// The extension of an object file.
    pub fn object_extension(self) -> &'static str {
        match self {
            Family::Msvc => "obj",
            Family::Gnu => "o",
        }
    }
}

/// The target the proc macro is built for (for a proc macro, the host that
/// runs rustc), as cargo describes it to the build script.
#[derive(Debug, Clone)]
pub struct Target {
    pub triple: String,
    /// The processor, as cargo names it (`x86_64`, `aarch64`).
    pub arch: String,
    /// The MSVC environment (`*-msvc`): cl.exe by default, `.lib` archives.
    pub msvc: bool,
    /// Windows, whatever the environment: no `-fPIC`.
    pub windows: bool,
}

impl Target {
    /// From `TARGET` and `CARGO_CFG_TARGET_ENV` / `_OS` / `_ARCH` (the
    /// triple decides when cargo's `CARGO_CFG_*` are missing).
    pub fn from_vars(vars: &Vars) -> Target {
        let triple = vars.get("TARGET").unwrap_or_default().to_string();
        let msvc = match vars.get("CARGO_CFG_TARGET_ENV") {
            Some(env) => env == "msvc",
            None => triple.ends_with("-msvc"),
        };
        let windows = match vars.get("CARGO_CFG_TARGET_OS") {
            Some(os) => os == "windows",
            None => triple.split('-').any(|part| part == "windows"),
        };
        let arch = match vars.get("CARGO_CFG_TARGET_ARCH") {
            Some(arch) => arch.to_string(),
            None => match triple.split_once('-') {
                Some((arch, _)) => arch.to_string(),
                None => triple.clone(),
            },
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
#[derive(Debug, Clone, PartialEq, Eq)]
pub enum Origin {
    /// The variable that named it.
    Var(String),
    /// The default for the target.
    Default,
    /// Found in an installation: where, as a message puts it ("found in
    /// Visual Studio at ...").
    Found(String),
}

/// A tool to run: the C++ compiler or the archiver.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Tool {
    /// The program, then the words given with it before any of ours
    /// (`CXX="ccache g++"` is the program `ccache` with `g++`); never
    /// empty.
    pub words: Vec<String>,
    pub origin: Origin,
    /// The style of its command line.
    pub family: Family,
}

/// Programs that run the compiler named after them.
const WRAPPERS: &[&str] = &["ccache", "sccache", "distcc", "buildcache", "icecc"];

/// What `CXX` falls back to off MSVC, in order: the first on `PATH`.
pub const GNU_DEFAULTS: &[&str] = &["c++", "g++", "clang++"];

/// The variables that can set tool variable `name`, in the order they are
/// looked at: `<name>_<target>`, `<name>_<target_with_underscores>`,
/// `HOST_<name>`, `<name>`.
pub fn var_names(name: &str, target: &Target) -> [String; 4] {
    [
        format!("{name}_{}", target.triple),
        format!("{name}_{}", target.triple.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ]
}

/// The first of [`var_names`] that is set and not blank: its name and
/// value, trimmed.
pub fn lookup<'a>(vars: &'a Vars, name: &str, target: &Target) -> Option<(String, &'a str)> {
    for var in &var_names(name, target) {
        if let Some(value) = vars.get(var) {
            let value = value.trim();
            if !value.is_empty() {
                return Some((var.clone(), value));
            }
        }
    }
    None
}

/// Every variable whose change must rebuild the core: the four forms of
/// `CXX`, `CXXFLAGS` and `AR`, and on MSVC those the search for Visual
/// Studio and LLVM reads. (`PATH` too when a tool is a default, looked up
/// there, which the build script adds.)
pub fn watched_vars(target: &Target) -> Vec<String> {
    let mut watched = Vec::new();
    for name in &["CXX", "CXXFLAGS", "AR"] {
        watched.extend_from_slice(&var_names(name, target));
    }
    if target.msvc {
        for var in msvc::VARS {
            watched.push(var.to_string());
        }
    }
    watched
}

/// Whether `program` (or `program.exe`) is a file in one of the directories
/// of `PATH`; never when `PATH` is not set.
pub fn on_path(vars: &Vars, program: &str, system: &dyn System) -> bool {
    let path = match vars.get("PATH") {
        Some(path) => path,
        None => return false,
    };
    for dir in std::env::split_paths(path) {
        let candidate = dir.join(program);
        if system.is_file(&candidate) || system.is_file(&candidate.with_extension("exe")) {
            return true;
        }
    }
    false
}

/// The tool a variable of the four forms of `name` names (its first word
/// is the program, the others go before our arguments).
fn named_tool(vars: &Vars, name: &str, target: &Target) -> Option<(Vec<String>, Origin)> {
    let (var, value) = lookup(vars, name, target)?;
    Some((words(value), Origin::Var(var)))
}

/// The words of `text`, between white space.
fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in text.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

/// MSVC-style and GNU-style compilers and MSVC-style archivers, by their
/// base names: `/name` is that name, anything else a suffix.
const MSVC_COMPILERS: &[&str] = &["/cl", "/icl", "-cl"];
const GNU_COMPILERS: &[&str] = &["++", "gcc", "clang", "/cc", "-cc"];
const MSVC_ARCHIVERS: &[&str] = &["/lib", "-lib"];

/// Whether base name `name` is one of `names` (as above).
fn named(name: &str, names: &[&str]) -> bool {
    let name = format!("/{name}");
    for entry in names {
        if name.ends_with(entry) {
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

/// The C++ compiler for `target`: the one a variable names, else the
/// default. Off MSVC the default is the first of [`GNU_DEFAULTS`] on `PATH`
/// (`c++` when none is, or `PATH` is not set: its failure to start says
/// what to set). On MSVC it is `cl.exe` where it is on `PATH` (a Developer
/// Command Prompt), else the one found in an installation of Visual Studio
/// or LLVM; an error, the message to stop with, when there is none.
///
/// Its family: an explicit `--driver-mode=` among its words, else its name
/// past any wrapper, else the target's own (MSVC-style on `*-msvc`).
pub fn compiler(vars: &Vars, target: &Target, system: &dyn System) -> Result<Tool, String> {
    let (words, origin) = match named_tool(vars, "CXX", target) {
        Some(named) => named,
        None if target.msvc => {
            if on_path(vars, "cl.exe", system) {
                (vec!["cl.exe".to_string()], Origin::Default)
            } else {
                match msvc::find(vars, target, system, false) {
                    msvc::Search::Found(tools) => return Ok(tools.compiler),
                    // A host Visual Studio has no tools for (32-bit x86,
                    // say): cl.exe as before, whose failure says what to
                    // set.
                    msvc::Search::NotSearched => (vec!["cl.exe".to_string()], Origin::Default),
                    msvc::Search::Missing(message) => return Err(message),
                }
            }
        }
        None => {
            let mut program = GNU_DEFAULTS[0];
            for default in GNU_DEFAULTS {
                if on_path(vars, default, system) {
                    program = default;
                    break;
                }
            }
            (vec![program.to_string()], Origin::Default)
        }
    };
    let mut driver_mode = None;
    for word in &words[1..] {
        if let Some(mode) = word.strip_prefix("--driver-mode=") {
            driver_mode = Some(mode);
            break;
        }
    }
    let family = match driver_mode {
        Some(mode) => family(mode == "cl"),
        None => {
            let name = base_name(compiler_name(&words));
            family(named(&name, MSVC_COMPILERS) || (target.msvc && !named(&name, GNU_COMPILERS)))
        }
    };
    Ok(Tool {
        words,
        origin,
        family,
    })
}

/// A program's own name, for recognising it: the file name without
/// directory, `.exe` or version (`/usr/bin/clang++-14` and `CLANG++.EXE`
/// are `clang++`, `clang-cl-14` is `clang-cl`), in lower case.
pub fn base_name(program: &str) -> String {
    let start = match program.rfind(&['/', '\\'][..]) {
        Some(separator) => separator + 1,
        None => 0,
    };
    let name = program[start..].to_ascii_lowercase();
    let name = name.strip_suffix(".exe").unwrap_or(&name);
    // A version goes only if a name stays.
    let unversioned = name.trim_end_matches(|c: char| c.is_ascii_digit() || c == '.');
    let unversioned = unversioned.strip_suffix('-').unwrap_or(unversioned);
    if unversioned.is_empty() {
        name.to_string()
    } else {
        unversioned.to_string()
    }
}

/// The compiler behind a tool's words: the program itself, or the program
/// a wrapper runs (the word after it).
pub fn compiler_name(words: &[String]) -> &str {
    match words {
        [wrapper, compiler, ..] if WRAPPERS.contains(&base_name(wrapper).as_str()) => compiler,
        _ => &words[0],
    }
}

/// The flags of every compilation of the core (they follow the compiler's
/// own words, [`compile_command`]): the language, optimisation, no
/// exceptions and no run-time type information (the core uses neither and
/// links no C++ runtime), `NDEBUG`, the include directory `src`, then the
/// user's `CXXFLAGS`.
///
/// GNU-style: `-Og` (see build.rs for why) and `-fPIC` (the proc macro is a
/// shared library; not on Windows, where code is not compiled position
/// independent). MSVC-style: `/O2`, cl.exe's ordinary optimised build (it
/// has no `-Og`); `/Zl` leaves the C runtime library to rustc's choice
/// (the objects name none), as the core needs none of its own.
pub fn compile_flags(
    compiler: &Tool,
    target: &Target,
    include_dir: &str,
    vars: &Vars,
) -> Vec<String> {
    let (fixed, include): (&[&str], _) = match compiler.family {
        Family::Msvc => (
            &[
                "/nologo",
                "/std:c++20",
                "/O2",
                "/EHs-c-",
                "/GR-",
                "/Zl",
                "/DNDEBUG",
            ],
            format!("/I{include_dir}"),
        ),
        Family::Gnu => (
            &[
                "-std=c++20",
                "-Og",
                "-fno-exceptions",
                "-fno-rtti",
                "-DNDEBUG",
            ],
            format!("-I{include_dir}"),
        ),
    };
    let mut flags = Vec::new();
    for flag in fixed {
        flags.push(flag.to_string());
    }
    if compiler.family == Family::Gnu && !target.windows {
        flags.push("-fPIC".to_string());
    }
    flags.push(include);
    if let Some((_, extra)) = lookup(vars, "CXXFLAGS", target) {
        flags.extend(words(extra));
    }
    flags
}

/// The command that compiles `source` into `object`: the compiler's words,
/// `flags`, then the arguments of this compilation. A source path that
/// starts with `/` (clang-cl on a Unix machine) would read as an option to
/// an MSVC-style compiler, so it follows `--` there.
pub fn compile_command(
    compiler: &Tool,
    flags: &[String],
    source: &str,
    object: &str,
) -> Vec<String> {
    let mut command = compiler.words.clone();
    command.extend_from_slice(flags);
    match compiler.family {
        Family::Gnu => {
            for word in &["-c", source, "-o", object] {
                command.push(word.to_string());
            }
        }
        Family::Msvc => {
            command.extend(["/c".to_string(), format!("/Fo{object}")]);
            if source.starts_with('/') {
                command.push("--".to_string());
            }
            command.push(source.to_string());
        }
    }
    command
}

/// Files of compile cost `costs` in at most `jobs` groups of about equal
/// cost, the costliest first (the last of equal ones) into the lightest
/// group (the first of equal ones; groups of equal cost compare by number
/// of files): each file's group. The groups are numbered from 0 and none
/// is empty.
pub fn group_by_cost(costs: &[usize], jobs: usize) -> Vec<usize> {
    let count = jobs.max(1).min(costs.len());
    // Each group's cost and number of files.
    // `count` for a file not yet placed.
    let mut group_of = vec![count; costs.len()];
    let mut group_cost = vec![0; count];
    let mut group_files = vec![0; count];
    for _ in 0..costs.len() {
        let mut file = 0;
        for (candidate, &cost) in costs.iter().enumerate() {
            if group_of[candidate] == count && (group_of[file] < count || cost >= costs[file]) {
                file = candidate;
            }
        }
        let mut lightest = 0;
        for group in 1..count {
            let load = (group_cost[group], group_files[group]);
            if load < (group_cost[lightest], group_files[lightest]) {
                lightest = group;
            }
        }
        group_of[file] = lightest;
        group_cost[lightest] += costs[file];
        group_files[lightest] += 1;
    }
    group_of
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
) -> Result<Tool, String> {
    let (words, origin) = match named_tool(vars, "AR", target) {
        Some(named) => named,
        None if compiler.family == Family::Gnu => (vec!["ar".to_string()], Origin::Default),
        None => {
            let default = (vec!["lib.exe".to_string()], Origin::Default);
            if let Origin::Found(_) = compiler.origin {
                return Ok(msvc::archiver_beside(compiler));
            }
            if !target.msvc || on_path(vars, "lib.exe", system) {
                default
            } else {
                match msvc::find(vars, target, system, true) {
                    msvc::Search::Found(tools) => return Ok(tools.archiver),
                    msvc::Search::NotSearched => default,
                    msvc::Search::Missing(message) => return Err(message),
                }
            }
        }
    };
    let family = family(named(&base_name(&words[0]), MSVC_ARCHIVERS));
    Ok(Tool {
        words,
        origin,
        family,
    })
}

/// The command that packs `objects` into a new archive `library`.
pub fn archive_command(archiver: &Tool, library: &str, objects: &[String]) -> Vec<String> {
    let mut command = archiver.words.clone();
    match archiver.family {
        Family::Msvc => command.extend(["/NOLOGO".to_string(), format!("/OUT:{library}")]),
        Family::Gnu => command.extend(["crs".to_string(), library.to_string()]),
    }
    command.extend_from_slice(objects);
    command
}

/// The cargo lines (each after `cargo:`) that link the archive in
/// `out_dir` into the proc macro. The core needs no C++ runtime library, so
/// none is named.
pub fn link_lines(out_dir: &str) -> [String; 2] {
    [
        format!("rustc-link-search=native={out_dir}"),
        "rustc-link-lib=static=quillet_core".to_string(),
    ]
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
}

pub const COMPILER: &Role = &Role {
    what: "the C++ compiler",
    var: "CXX",
    wanted: "a C++20 compiler",
    example: "e.g. CXX=clang++",
    msvc_example: "e.g. CXX=clang-cl (cl.exe itself is on PATH in a Developer Command Prompt for \
                   Visual Studio)",
    searched: " (none of c++, g++, clang++ is on PATH)",
};

pub const ARCHIVER: &Role = &Role {
    what: "the archiver",
    var: "AR",
    wanted: "an archiver",
    example: "e.g. AR=llvm-ar",
    msvc_example: "e.g. AR=llvm-lib (lib.exe itself is on PATH in a Developer Command Prompt for \
                   Visual Studio)",
    searched: "",
};

/// A command as a user would type it (words with spaces quoted).
pub fn command_line(words: &[String]) -> String {
    let mut line = String::new();
    for word in words {
        if !line.is_empty() {
            line.push(' ');
        }
        if word.is_empty() || word.contains(&[' ', '\t', '"'][..]) {
            line += &format!("\"{}\"", word.replace('"', "\\\""));
        } else {
            line += word;
        }
    }
    line
}

/// "the C++ compiler `ccache g++` (named by CXX)", "the archiver `lib.exe`
/// (the default for x86_64-pc-windows-msvc)", then what to set to use
/// another tool: the variable that named this one, or the plain variable,
/// with the forms that come before it.
fn describe(role: &Role, tool: &Tool, target: &Target) -> (String, String) {
    let names = var_names(role.var, target);
    let (origin, var, what) = match &tool.origin {
        Origin::Var(var) => (format!("named by {var}"), var.as_str(), "another"),
        Origin::Default => (
            format!("the default for {}", target.triple),
            names[3].as_str(),
            role.wanted,
        ),
        Origin::Found(place) => (place.clone(), names[3].as_str(), role.wanted),
    };
    let example = if target.msvc {
        role.msvc_example
    } else {
        role.example
    };
    (
        format!("{} `{}` ({origin})", role.what, command_line(&tool.words)),
        format!(
            "Set {var} to {what}, {example}; {}, {}, {} and {} are read in that order.",
            names[0], names[1], names[2], names[3]
        ),
    )
}

/// The message when a tool cannot be started at all (not installed, say):
/// the tool, the command, the error, and the variable to set.
pub fn cannot_run_message(
    role: &Role,
    tool: &Tool,
    target: &Target,
    command: &[String],
    error: &str,
) -> String {
    let searched = match tool.origin {
        Origin::Default if !target.msvc => role.searched,
        _ => "",
    };
    let (tool_text, remedy) = describe(role, tool, target);
    format!(
        "quillet_proc_macros: cannot run {tool_text}: {error}{searched}\n  command: {}\n{remedy}",
        command_line(command)
    )
}

/// One failed command of a tool, for [`failed_message`]: the command, its
/// status and its output.
pub fn failure_text(command: &[String], status: &str, output: &str) -> String {
    format!(
        "\n  command: {}\n  ({status})\n{}",
        command_line(command),
        output.trim_end()
    )
}

/// The message when a tool ran and failed: the tool, then each failed
/// command ([`failure_text`], joined), and the variable to set.
pub fn failed_message(role: &Role, tool: &Tool, target: &Target, failures: &str) -> String {
    let (tool_text, remedy) = describe(role, tool, target);
    format!("quillet_proc_macros: {tool_text} failed{failures}\n{remedy}")
}
