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
//!
//! Every clean build of a user's crate compiles this file (unoptimised,
//! inside the build script) before the C++ starts, so it is written to be
//! cheap to compile: plain loops over strings and a few vectors, no maps,
//! no iterator chains; each generic instantiation costs compile time.

/// The environment the build script runs in: variable name to value, in a
/// plain list (a few dozen variables, each looked up a dozen times at most).
#[derive(Default)]
#[cfg_attr(test, derive(Clone, Debug, PartialEq, Eq))]
pub struct Vars {
    entries: Vec<(String, String)>,
}

impl Vars {
    pub fn new() -> Vars {
        Vars::default()
    }

    /// Sets `name` to `value`, in place of any value it had.
    pub fn insert(&mut self, name: String, value: String) {
        for entry in &mut self.entries {
            if entry.0 == name {
                entry.1 = value;
                return;
            }
        }
        self.entries.push((name, value));
    }

    pub fn get(&self, name: &str) -> Option<&str> {
        for (var, value) in &self.entries {
            if var == name {
                return Some(value);
            }
        }
        None
    }
}

impl FromIterator<(String, String)> for Vars {
    fn from_iter<I: IntoIterator<Item = (String, String)>>(items: I) -> Vars {
        let mut vars = Vars::new();
        for (name, value) in items {
            vars.insert(name, value);
        }
        vars
    }
}

impl<const N: usize> From<[(String, String); N]> for Vars {
    fn from(items: [(String, String); N]) -> Vars {
        items.into_iter().collect()
    }
}

/// The style of a tool's command line.
#[derive(Clone, Copy, PartialEq, Eq)]
#[cfg_attr(test, derive(Debug))]
pub enum Family {
    /// `cl.exe` and the compilers that mimic it (`clang-cl`), `lib.exe`
    /// and `llvm-lib`: `/option` arguments.
    Msvc,
    /// `g++`, `clang++`, `c++` and `ar`: `-option` arguments.
    Gnu,
}

/// The target the proc macro is built for (for a proc macro, the host that
/// runs rustc), as cargo describes it to the build script.
#[derive(PartialEq, Eq)]
#[cfg_attr(test, derive(Clone, Debug))]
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
        let triple = vars.get("TARGET").unwrap_or("").to_string();
        let msvc = match vars.get("CARGO_CFG_TARGET_ENV") {
            Some(env) => env == "msvc",
            None => triple.ends_with("-msvc"),
        };
        let windows = match vars.get("CARGO_CFG_TARGET_OS") {
            Some(os) => os == "windows",
            None => contains(&triple, "-windows"),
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
#[derive(PartialEq, Eq)]
#[cfg_attr(test, derive(Clone, Debug))]
pub enum Origin {
    Var(String),
    Default,
}

/// A program to run and the words given with it before any of ours
/// (`CXX="ccache g++"` is the program `ccache` with `g++`).
#[derive(PartialEq, Eq)]
#[cfg_attr(test, derive(Clone, Debug))]
pub struct Tool {
    pub program: String,
    pub args: Vec<String>,
    pub origin: Origin,
}

impl Tool {
    /// The tool's program and words, then `more`: a whole command line.
    pub fn command(&self, more: &[String]) -> Vec<String> {
        let mut words = Vec::with_capacity(1 + self.args.len() + more.len());
        words.push(self.program.clone());
        words.extend_from_slice(&self.args);
        words.extend_from_slice(more);
        words
    }
}

/// The C++ compiler and the family of its command line.
#[derive(PartialEq, Eq)]
#[cfg_attr(test, derive(Clone, Debug))]
pub struct Compiler {
    pub tool: Tool,
    pub family: Family,
}

/// The archiver and the family of its command line.
#[derive(PartialEq, Eq)]
#[cfg_attr(test, derive(Clone, Debug))]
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
        format!("{name}_{}", underscored(&target.triple)),
        format!("HOST_{name}"),
        name.to_string(),
    ]
}

/// The first of [`var_names`] that is set and not empty: its name and value.
pub fn lookup(vars: &Vars, name: &str, target: &Target) -> Option<(String, String)> {
    for var in &var_names(name, target) {
        if let Some(value) = vars.get(var) {
            let value = trim(value);
            if !value.is_empty() {
                return Some((var.clone(), value.to_string()));
            }
        }
    }
    None
}

/// Every variable whose change must rebuild the core: the four forms of
/// `CXX`, `CXXFLAGS` and `AR` (and `PATH` when the compiler is a default,
/// looked up there, which the build script adds).
pub fn watched_vars(target: &Target) -> Vec<String> {
    let mut vars = Vec::with_capacity(12);
    for name in ["CXX", "CXXFLAGS", "AR"] {
        vars.extend_from_slice(&var_names(name, target));
    }
    vars
}

/// The tool a variable names: its first word is the program, the others go
/// before our arguments.
fn tool_from(var: String, value: &str) -> Tool {
    let mut program = String::new();
    let mut args = Vec::new();
    for word in &words(value) {
        if program.is_empty() {
            program = word.clone();
        } else {
            args.push(word.clone());
        }
    }
    Tool {
        program,
        args,
        origin: Origin::Var(var),
    }
}

// Small string helpers, written out: the standard library's generic
// searchers, splitters and joins cost the build script more to compile
// than everything else in it.

/// The whitespace-separated words of `text`.
pub fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut word = String::new();
    for c in text.chars() {
        if !c.is_whitespace() {
            word.push(c);
        } else if !word.is_empty() {
            words.push(word);
            word = String::new();
        }
    }
    if !word.is_empty() {
        words.push(word);
    }
    words
}

/// `text` without the whitespace at its end.
pub fn trim_end(text: &str) -> &str {
    let mut end = 0;
    for (i, c) in text.char_indices() {
        if !c.is_whitespace() {
            end = i + c.len_utf8();
        }
    }
    &text[..end]
}

/// `text` without the whitespace at either end.
pub fn trim(text: &str) -> &str {
    let text = trim_end(text);
    for (i, c) in text.char_indices() {
        if !c.is_whitespace() {
            return &text[i..];
        }
    }
    ""
}

/// Whether `part` occurs in `text`.
pub fn contains(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut i = 0;
    while i + part.len() <= text.len() {
        if &text[i..i + part.len()] == part {
            return true;
        }
        i += 1;
    }
    false
}

/// Whether `list` holds `name`.
pub fn listed(list: &[&str], name: &str) -> bool {
    for entry in list {
        if *entry == name {
            return true;
        }
    }
    false
}

/// A target triple with `_` for `-`, as in variable names.
fn underscored(triple: &str) -> String {
    let mut name = String::with_capacity(triple.len());
    for c in triple.chars() {
        name.push(if c == '-' { '_' } else { c });
    }
    name
}

/// The C++ compiler for `target`; `on_path` says whether a program of that
/// name is on `PATH` (asked only when no variable names a compiler, off
/// MSVC).
pub fn compiler(vars: &Vars, target: &Target, on_path: &dyn Fn(&str) -> bool) -> Compiler {
    let tool = match lookup(vars, "CXX", target) {
        Some((var, value)) => tool_from(var, &value),
        None => {
            let mut program = if target.msvc {
                "cl.exe"
            } else {
                GNU_DEFAULTS[0]
            };
            if !target.msvc {
                for name in GNU_DEFAULTS {
                    if on_path(name) {
                        program = name;
                        break;
                    }
                }
            }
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
    let bytes = program.as_bytes();
    let mut start = 0;
    for (i, &b) in bytes.iter().enumerate() {
        if b == b'/' || b == b'\\' {
            start = i + 1;
        }
    }
    let mut name = program[start..].to_ascii_lowercase();
    if name.ends_with(".exe") {
        name.truncate(name.len() - 4);
    }
    let bytes = name.as_bytes();
    let mut end = bytes.len();
    while end > 0 && (bytes[end - 1].is_ascii_digit() || bytes[end - 1] == b'.') {
        end -= 1;
    }
    if end > 0 && bytes[end - 1] == b'-' {
        end -= 1;
    }
    if end > 0 {
        name.truncate(end);
    }
    name
}

/// The compiler behind a tool: the tool itself, or the program a wrapper
/// runs (its first word).
pub fn compiler_name(tool: &Tool) -> &str {
    let name = base_name(&tool.program);
    if !tool.args.is_empty() && listed(WRAPPERS, &name) {
        return &tool.args[0];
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
    match family_by_name(compiler_name(tool)) {
        Some(family) => family,
        None if target.msvc => Family::Msvc,
        None => Family::Gnu,
    }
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
    let mut flags: Vec<String> = Vec::with_capacity(core.len() + 4);
    for flag in core {
        flags.push(flag.to_string());
    }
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
        for word in &words(&extra) {
            flags.push(word.clone());
        }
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
            if source.starts_with("/") {
                args.push("--".to_string());
            }
            args.push(source.to_string());
            args
        }
    }
}

/// Files of compile cost `costs` in at most `jobs` groups of about equal
/// cost, the costliest first (the last of equal ones) into the lightest
/// group (the first of equal ones): each file's group, and the number of
/// groups, none of them empty.
pub fn group_by_cost(costs: &[u64], jobs: usize) -> (Vec<usize>, usize) {
    let count = jobs.clamp(1, costs.len().max(1));
    let mut group_of = vec![usize::MAX; costs.len()];
    for _ in costs {
        let mut pick = usize::MAX;
        for (i, &cost) in costs.iter().enumerate() {
            if group_of[i] == usize::MAX && (pick == usize::MAX || cost >= costs[pick]) {
                pick = i;
            }
        }
        // The lightest group by cost, then by files (an empty group first).
        let mut lightest = (0, u64::MAX, usize::MAX);
        for k in 0..count {
            let (mut load, mut files) = (0, 0);
            for (i, &cost) in costs.iter().enumerate() {
                if group_of[i] == k {
                    load += cost;
                    files += 1;
                }
            }
            if (load, files) < (lightest.1, lightest.2) {
                lightest = (k, load, files);
            }
        }
        group_of[pick] = lightest.0;
    }
    (group_of, count.min(costs.len()))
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
            program: String::from(match compiler {
                Family::Msvc => "lib.exe",
                Family::Gnu => "ar",
            }),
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
    args.extend_from_slice(objects);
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
#[derive(Clone, Copy, PartialEq, Eq)]
#[cfg_attr(test, derive(Debug))]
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
    let mut line = String::new();
    for word in words {
        if !line.is_empty() {
            line.push(' ');
        }
        let quoted =
            word.is_empty() || contains(word, " ") || contains(word, "\t") || contains(word, "\"");
        if !quoted {
            line.push_str(word);
            continue;
        }
        line.push('"');
        for c in word.chars() {
            if c == '"' {
                line.push('\\');
            }
            line.push(c);
        }
        line.push('"');
    }
    line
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
        let mut names = String::new();
        for name in GNU_DEFAULTS {
            if !names.is_empty() {
                names.push_str(", ");
            }
            names.push_str(name);
        }
        format!(" (none of {names} is on PATH)")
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
            trim_end(output)
        ));
    }
    text.push('\n');
    text.push_str(&remedy(role, tool, target));
    text
}
