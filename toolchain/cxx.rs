//! How the build script chooses and drives the C++ compiler and the
//! archiver, as pure functions of the environment it is given (a map, never
//! the process's own), so that `tests/build_script` can check every choice
//! for any host without that host's tools. `build.rs` includes this file as
//! a module; it reads the real environment and runs the commands.
//!
//! The compiler is named the way cargo's ecosystem of C/C++ build helpers
//! names one: the first set of `CXX_<target>`, `CXX_<target_with_underscores>`,
//! `HOST_CXX` and `CXX`; else `cl.exe` on `*-msvc` targets and `c++`
//! elsewhere (or `g++` / `clang++` when `c++` is not on `PATH`). Its family,
//! the style of its command line, comes from its own name (`cl`, `clang-cl`:
//! MSVC-style; `g++`, `clang++`, `c++`: GNU-style), looked up past a
//! wrapper such as `ccache` or `sccache`, and from the target when the name
//! says nothing. `CXXFLAGS` and `AR` are read in the same four forms.

use std::collections::BTreeMap;

/// The environment the build script runs in: variable name to value.
pub type Vars = BTreeMap<String, String>;

/// The style of a tool's command line.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Family {
    /// `cl.exe` and the compilers that mimic it (`clang-cl`), `lib.exe`
    /// and `llvm-lib`: `/option` arguments.
    Msvc,
    /// `g++`, `clang++`, `c++` and `ar`: `-option` arguments.
    Gnu,
}

/// The target the proc macro is built for (for a proc macro, the host that
/// runs rustc), as cargo describes it to the build script.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Target {
    pub triple: String,
    /// The MSVC environment (`*-msvc`): cl.exe by default, `.lib` archives.
    pub msvc: bool,
    /// Windows, whatever the environment: no `-fPIC`.
    pub windows: bool,
}

impl Target {
    /// From `TARGET` and `CARGO_CFG_TARGET_ENV` / `CARGO_CFG_TARGET_OS`
    /// (the triple decides when cargo's `CARGO_CFG_*` are missing).
    pub fn from_vars(vars: &Vars) -> Target {
        let triple = vars.get("TARGET").cloned().unwrap_or_default();
        let cfg = |name: &str| vars.get(name).map(String::as_str);
        let msvc = match cfg("CARGO_CFG_TARGET_ENV") {
            Some(env) => env == "msvc",
            None => triple.ends_with("-msvc"),
        };
        let windows = match cfg("CARGO_CFG_TARGET_OS") {
            Some(os) => os == "windows",
            None => triple.contains("-windows"),
        };
        Target {
            triple,
            msvc,
            windows,
        }
    }
}

/// Where a tool's name came from: the variable that named it, or the
/// default for the target.
#[derive(Clone, Debug, PartialEq, Eq)]
pub enum Origin {
    Var(String),
    Default,
}

/// A program to run and the words given with it before any of ours
/// (`CXX="ccache g++"` is the program `ccache` with `g++`).
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Tool {
    pub program: String,
    pub args: Vec<String>,
    pub origin: Origin,
}

impl Tool {
    /// The tool's program and words, then `more`: a whole command line.
    pub fn command(&self, more: &[String]) -> Vec<String> {
        let mut words = vec![self.program.clone()];
        words.extend(self.args.iter().cloned());
        words.extend(more.iter().cloned());
        words
    }
}

/// The C++ compiler and the family of its command line.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Compiler {
    pub tool: Tool,
    pub family: Family,
}

/// The archiver and the family of its command line.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Archiver {
    pub tool: Tool,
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

/// The first of [`var_names`] that is set and not empty: its name and value.
pub fn lookup(vars: &Vars, name: &str, target: &Target) -> Option<(String, String)> {
    var_names(name, target).into_iter().find_map(|var| {
        let value = vars.get(&var)?.trim().to_string();
        (!value.is_empty()).then_some((var, value))
    })
}

/// Every variable whose change must rebuild the core: the four forms of
/// `CXX`, `CXXFLAGS` and `AR` (and `PATH` when the compiler is a default,
/// looked up there, which the build script adds).
pub fn watched_vars(target: &Target) -> Vec<String> {
    ["CXX", "CXXFLAGS", "AR"]
        .iter()
        .flat_map(|name| var_names(name, target))
        .collect()
}

/// The tool a variable names: its first word is the program, the others go
/// before our arguments.
fn tool_from(var: String, value: &str) -> Tool {
    let mut words = value.split_whitespace().map(str::to_string);
    let program = words.next().unwrap_or_default();
    Tool {
        program,
        args: words.collect(),
        origin: Origin::Var(var),
    }
}

/// The C++ compiler for `target`; `on_path` says whether a program of that
/// name is on `PATH` (asked only when no variable names a compiler, off
/// MSVC).
pub fn compiler(vars: &Vars, target: &Target, on_path: &dyn Fn(&str) -> bool) -> Compiler {
    let tool = match lookup(vars, "CXX", target) {
        Some((var, value)) => tool_from(var, &value),
        None => {
            let program = if target.msvc {
                "cl.exe"
            } else {
                GNU_DEFAULTS
                    .iter()
                    .copied()
                    .find(|name| on_path(name))
                    .unwrap_or(GNU_DEFAULTS[0])
            };
            Tool {
                program: program.to_string(),
                args: Vec::new(),
                origin: Origin::Default,
            }
        }
    };
    let family = compiler_family(&tool, target);
    Compiler { tool, family }
}

/// A program's own name, for recognising it: the file name without
/// directory, `.exe` or version (`/usr/bin/clang++-14` and `CLANG++.EXE`
/// are `clang++`, `clang-cl-14` is `clang-cl`), in lower case.
pub fn base_name(program: &str) -> String {
    let file = program.rsplit(['/', '\\']).next().unwrap_or(program);
    let mut name = file.to_ascii_lowercase();
    if let Some(stem) = name.strip_suffix(".exe") {
        name = stem.to_string();
    }
    let versionless = name.trim_end_matches(|c: char| c.is_ascii_digit() || c == '.');
    let versionless = versionless.strip_suffix('-').unwrap_or(versionless);
    if versionless.is_empty() {
        name
    } else {
        versionless.to_string()
    }
}

/// The compiler behind a tool: the tool itself, or the program a wrapper
/// runs (its first word).
pub fn compiler_name(tool: &Tool) -> &str {
    if WRAPPERS.contains(&base_name(&tool.program).as_str()) {
        if let Some(first) = tool.args.first() {
            return first;
        }
    }
    &tool.program
}

/// The family a compiler's name says, if it says one.
fn family_by_name(name: &str) -> Option<Family> {
    let name = base_name(name);
    if name == "cl" || name == "icl" || name.ends_with("-cl") {
        Some(Family::Msvc)
    } else if name.ends_with("++")
        || name.ends_with("gcc")
        || name.ends_with("clang")
        || name == "cc"
        || name.ends_with("-cc")
    {
        Some(Family::Gnu)
    } else {
        None
    }
}

/// The family of a compiler: an explicit `--driver-mode=` among its words,
/// else its name past any wrapper, else the target's own (MSVC-style on
/// `*-msvc`).
pub fn compiler_family(tool: &Tool, target: &Target) -> Family {
    for word in &tool.args {
        match word.strip_prefix("--driver-mode=") {
            Some("cl") => return Family::Msvc,
            Some(_) => return Family::Gnu,
            None => {}
        }
    }
    family_by_name(compiler_name(tool)).unwrap_or(if target.msvc {
        Family::Msvc
    } else {
        Family::Gnu
    })
}

/// The flags of every compilation of the core (they follow the compiler's
/// own words, [`Tool::command`]): the language, optimisation, no exceptions and no run-time type
/// information (the core uses neither and links no C++ runtime), `NDEBUG`,
/// the include directory `src`, then the user's `CXXFLAGS`.
///
/// GNU-style: `-Og` (see build.rs for why) and `-fPIC` (the proc macro is a
/// shared library; not on Windows, where code is not compiled position
/// independent). MSVC-style: `/O2`, cl.exe's ordinary optimised build (it
/// has no `-Og`); `/Zl` leaves the C runtime library to rustc's choice
/// (the objects name none), as the core needs none of its own.
pub fn compile_flags(
    compiler: &Compiler,
    target: &Target,
    include_dir: &str,
    vars: &Vars,
) -> Vec<String> {
    let core: &[&str] = match compiler.family {
        Family::Msvc => &[
            "/nologo",
            "/std:c++20",
            "/O2",
            "/EHs-c-",
            "/GR-",
            "/Zl",
            "/DNDEBUG",
        ],
        Family::Gnu => &[
            "-std=c++20",
            "-Og",
            "-fno-exceptions",
            "-fno-rtti",
            "-DNDEBUG",
        ],
    };
    let mut flags: Vec<String> = core.iter().map(|f| f.to_string()).collect();
    match compiler.family {
        Family::Msvc => flags.push(format!("/I{include_dir}")),
        Family::Gnu => {
            if !target.windows {
                flags.push("-fPIC".to_string());
            }
            flags.push(format!("-I{include_dir}"));
        }
    }
    if let Some((_, extra)) = lookup(vars, "CXXFLAGS", target) {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }
    flags
}

/// The arguments that compile `source` into `object`, after the flags. A
/// source path that starts with `/` (clang-cl on a Unix machine) would read
/// as an option to an MSVC-style compiler, so it follows `--` there.
pub fn compile_args(family: Family, source: &str, object: &str) -> Vec<String> {
    match family {
        Family::Gnu => vec![
            "-c".to_string(),
            source.to_string(),
            "-o".to_string(),
            object.to_string(),
        ],
        Family::Msvc => {
            let mut args = vec!["/c".to_string(), format!("/Fo{object}")];
            if source.starts_with('/') {
                args.push("--".to_string());
            }
            args.push(source.to_string());
            args
        }
    }
}

/// The extension of an object file.
pub fn object_extension(family: Family) -> &'static str {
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

/// The archiver: the first set form of `AR`, else `lib.exe` for an
/// MSVC-style compiler and `ar` for a GNU-style one. Its family comes from
/// its name (`lib`, `llvm-lib`: MSVC-style; anything else, `ar`-style).
pub fn archiver(vars: &Vars, target: &Target, compiler: Family) -> Archiver {
    let tool = match lookup(vars, "AR", target) {
        Some((var, value)) => tool_from(var, &value),
        None => Tool {
            program: match compiler {
                Family::Msvc => "lib.exe",
                Family::Gnu => "ar",
            }
            .to_string(),
            args: Vec::new(),
            origin: Origin::Default,
        },
    };
    let name = base_name(&tool.program);
    let family = if name == "lib" || name.ends_with("-lib") {
        Family::Msvc
    } else {
        Family::Gnu
    };
    Archiver { tool, family }
}

/// The arguments that pack `objects` into a new archive `library`.
pub fn archive_args(family: Family, library: &str, objects: &[String]) -> Vec<String> {
    let mut args = match family {
        Family::Msvc => vec!["/NOLOGO".to_string(), format!("/OUT:{library}")],
        Family::Gnu => vec!["crs".to_string(), library.to_string()],
    };
    args.extend(objects.iter().cloned());
    args
}

/// The lines that link the archive in `out_dir` into the proc macro. The
/// core needs no C++ runtime library, so none is named.
pub fn link_lines(out_dir: &str) -> Vec<String> {
    vec![
        format!("cargo:rustc-link-search=native={out_dir}"),
        "cargo:rustc-link-lib=static=quillet_core".to_string(),
    ]
}

/// Which tool a message is about.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Role {
    Compiler,
    Archiver,
}

impl Role {
    fn what(self) -> &'static str {
        match self {
            Role::Compiler => "the C++ compiler",
            Role::Archiver => "the archiver",
        }
    }
    fn var(self) -> &'static str {
        match self {
            Role::Compiler => "CXX",
            Role::Archiver => "AR",
        }
    }
}

/// A command as a user would type it (words with spaces quoted).
pub fn command_line(words: &[String]) -> String {
    words
        .iter()
        .map(|w| {
            if w.is_empty() || w.contains([' ', '\t', '"']) {
                format!("\"{}\"", w.replace('"', "\\\""))
            } else {
                w.clone()
            }
        })
        .collect::<Vec<_>>()
        .join(" ")
}

/// "the C++ compiler `ccache g++` (named by CXX)", "the archiver `lib.exe`
/// (the default for x86_64-pc-windows-msvc)".
fn describe(role: Role, tool: &Tool, target: &Target) -> String {
    let origin = match &tool.origin {
        Origin::Var(var) => format!("named by {var}"),
        Origin::Default => format!("the default for {}", target.triple),
    };
    format!(
        "{} `{}` ({origin})",
        role.what(),
        command_line(&tool.command(&[]))
    )
}

/// What to set to use another tool: the variable that named this one, or
/// the plain variable, with the forms that come before it.
fn remedy(role: Role, tool: &Tool, target: &Target) -> String {
    let [per_target, underscored, host, plain] = var_names(role.var(), target);
    let (var, what) = match (&tool.origin, role) {
        (Origin::Var(var), _) => (var.as_str(), "another"),
        (Origin::Default, Role::Compiler) => (plain.as_str(), "a C++20 compiler"),
        (Origin::Default, Role::Archiver) => (plain.as_str(), "an archiver"),
    };
    let example = match (role, target.msvc) {
        (Role::Compiler, true) => {
            "e.g. CXX=clang-cl (cl.exe itself is on PATH in a Developer Command Prompt for \
             Visual Studio)"
        }
        (Role::Compiler, false) => "e.g. CXX=clang++",
        (Role::Archiver, true) => {
            "e.g. AR=llvm-lib (lib.exe itself is on PATH in a Developer Command Prompt for \
             Visual Studio)"
        }
        (Role::Archiver, false) => "e.g. AR=llvm-ar",
    };
    format!(
        "Set {var} to {what}, {example}; {per_target}, {underscored}, {host} and {plain} are \
         read in that order."
    )
}

/// The message when a tool cannot be started at all (not installed, say):
/// the tool, the command, the error, and the variable to set.
pub fn cannot_run_message(
    role: Role,
    tool: &Tool,
    target: &Target,
    command: &[String],
    error: &str,
) -> String {
    let searched = if role == Role::Compiler && tool.origin == Origin::Default && !target.msvc {
        format!(" (none of {} is on PATH)", GNU_DEFAULTS.join(", "))
    } else {
        String::new()
    };
    format!(
        "quillet_proc_macros: cannot run {}: {error}{searched}\n  command: {}\n{}",
        describe(role, tool, target),
        command_line(command),
        remedy(role, tool, target)
    )
}

/// The message when a tool ran and failed: the tool, then each failed
/// command with its status and output, and the variable to set.
pub fn failed_message(
    role: Role,
    tool: &Tool,
    target: &Target,
    failures: &[(Vec<String>, String, String)],
) -> String {
    let mut text = format!(
        "quillet_proc_macros: {} failed",
        describe(role, tool, target)
    );
    for (command, status, output) in failures {
        text.push_str(&format!(
            "\n  command: {}\n  ({status})\n{}",
            command_line(command),
            output.trim_end()
        ));
    }
    text.push('\n');
    text.push_str(&remedy(role, tool, target));
    text
}
