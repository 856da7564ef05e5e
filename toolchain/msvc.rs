//! Finding the MSVC compiler and archiver outside a Developer Command
//! Prompt, the way rustc finds its linker: most Rust users on Windows never
//! open one, so `cl.exe` and `lib.exe` are not on their `PATH`. Asked only
//! on `*-msvc` targets when no variable names the tool and `cl.exe` (or
//! `lib.exe`) is not on `PATH`, it looks, in order, at
//!
//! 1. a Developer Command Prompt's variables: `VCToolsInstallDir` (the tools
//!    of one version), else `VCINSTALLDIR` (Visual Studio's `VC` directory);
//! 2. Visual Studio 2017 or later, through `vswhere.exe` in
//!    `%ProgramFiles(x86)%\Microsoft Visual Studio\Installer\`: the newest
//!    installation with the VC tools for the host, its default tools version
//!    (`VC\Auxiliary\Build\Microsoft.VCToolsVersion.default.txt`), then
//!    `VC\Tools\MSVC\<version>\bin\Host<arch>\<arch>\cl.exe` and `lib.exe`
//!    beside it;
//! 3. LLVM's `clang-cl.exe` and `llvm-lib.exe`, where LLVM's installer puts
//!    them (`%ProgramFiles%\LLVM\bin`);
//!
//! else it gives one message that says what it looked for, where, and
//! which variables to set. The core includes no header, so a compiler found
//! this way needs no `INCLUDE` and no Windows SDK.
//!
//! Paths are joined with the separator of the machine the build script runs
//! on, and `vswhere.exe` is run as a program, so that the search can be
//! simulated on another system with a tree of stand-ins.

use std::path::{Path, PathBuf};

use crate::cxx::{var_names, Family, Origin, RunError, System, Target, Tool, Vars};

/// The variables the search reads (besides `PATH`): a change of any of them
/// can change the tools found.
pub const VARS: &[&str] = &[
    "VCToolsInstallDir",
    "VCINSTALLDIR",
    "ProgramFiles(x86)",
    "ProgramFiles",
];

/// What the search found for the host.
#[derive(Debug)]
pub enum Search {
    /// The compiler and the archiver, each with where it was found.
    Found(Tools),
    /// A host Visual Studio has no tools for (only x86-64 and ARM64 hosts
    /// are searched).
    NotSearched,
    /// Nothing: the message to stop the build with.
    Missing(String),
}

#[derive(Debug)]
pub struct Tools {
    pub compiler: Tool,
    pub archiver: Tool,
}

/// Visual Studio's name for a host processor (in `bin\Host<arch>\<arch>`)
/// and the installer's component of the VC tools for it.
fn host(arch: &str) -> Option<(&'static str, &'static str)> {
    match arch {
        "x86_64" => Some(("x64", "Microsoft.VisualStudio.Component.VC.Tools.x86.x64")),
        "aarch64" => Some(("arm64", "Microsoft.VisualStudio.Component.VC.Tools.ARM64")),
        _ => None,
    }
}

/// The arguments that ask `vswhere.exe` for the newest installation,
/// previews included, that has `component`.
pub fn vswhere_args(component: &str) -> [&str; 8] {
    [
        "-latest",
        "-prerelease",
        "-products",
        "*",
        "-requires",
        component,
        "-property",
        "installationPath",
    ]
}

/// Searches for the compiler and archiver (see the module's docs), for
/// want of the compiler or, if `for_archiver`, of the archiver alone.
pub fn find(vars: &Vars, target: &Target, system: &dyn System, for_archiver: bool) -> Search {
    let (arch, component) = match host(&target.arch) {
        Some(host) => host,
        None => return Search::NotSearched,
    };
    let bin = |tools: PathBuf| tools.join("bin").join(format!("Host{arch}")).join(arch);
    // What was looked for and what became of it, for the message.
    let (what, program) = if for_archiver {
        ("archiver", "lib.exe")
    } else {
        ("C++ compiler", "cl.exe")
    };
    let mut looked = vec![format!(
        "{program} on PATH (a Developer Command Prompt for Visual Studio puts it there): not there"
    )];

    // 1. A Developer Command Prompt's variables.
    let tools_dir = vars.get("VCToolsInstallDir");
    let vc_dir = vars.get("VCINSTALLDIR");
    if tools_dir.is_none() && vc_dir.is_none() {
        looked.push(
            "a Developer Command Prompt's VCToolsInstallDir or VCINSTALLDIR: neither is set"
                .to_string(),
        );
    }
    if let Some(dir) = tools_dir {
        let place = format!("found through VCToolsInstallDir={dir}");
        match pair(
            system,
            &bin(PathBuf::from(dir)),
            "cl.exe",
            "lib.exe",
            &place,
        ) {
            Ok(tools) => return Search::Found(tools),
            Err(why) => looked.push(format!("cl.exe through VCToolsInstallDir={dir}: {why}")),
        }
    }
    if let Some(dir) = vc_dir {
        let place = format!("found through VCINSTALLDIR={dir}");
        match in_vc(system, Path::new(dir), &bin, &place) {
            Ok(tools) => return Search::Found(tools),
            Err(why) => looked.push(format!("cl.exe through VCINSTALLDIR={dir}: {why}")),
        }
    }

    // 2. Visual Studio 2017 or later, through vswhere.exe.
    let wanted = format!("Visual Studio 2017 or later with the C++ tools for {arch} ({component})");
    match vars.get("ProgramFiles(x86)") {
        None => looked.push(format!("{wanted}: ProgramFiles(x86) is not set")),
        Some(dir) => {
            let vswhere = Path::new(dir)
                .join("Microsoft Visual Studio")
                .join("Installer")
                .join("vswhere.exe");
            let outcome = match system.run(&vswhere, &vswhere_args(component)) {
                Err(RunError::NotFound) => {
                    "not there (Visual Studio 2017 or later installs it)".to_string()
                }
                Err(RunError::Failed(why)) => format!("it failed: {why}"),
                Ok(output) => match first_line(&output) {
                    None => "it found no installation with them".to_string(),
                    Some(install) => {
                        let place = format!("found in Visual Studio at {install}");
                        match in_vc(system, &Path::new(install).join("VC"), &bin, &place) {
                            Ok(tools) => return Search::Found(tools),
                            Err(why) => format!("it found {install}, but {why}"),
                        }
                    }
                },
            };
            looked.push(format!(
                "{wanted}, asked of {}: {outcome}",
                vswhere.display()
            ));
        }
    }

    // 3. LLVM.
    let wanted = "LLVM's clang-cl.exe and llvm-lib.exe";
    match vars.get("ProgramFiles") {
        None => looked.push(format!("{wanted}: ProgramFiles is not set")),
        Some(dir) => {
            let bin = Path::new(dir).join("LLVM").join("bin");
            let place = format!("LLVM's, found in {}", bin.display());
            match pair(system, &bin, "clang-cl.exe", "llvm-lib.exe", &place) {
                Ok(tools) => return Search::Found(tools),
                Err(why) => looked.push(format!("{wanted} in {}: {why}", bin.display())),
            }
        }
    }

    Search::Missing(missing_message(target, what, arch, &looked))
}

/// The first line of `text` that is not blank, trimmed.
fn first_line(text: &str) -> Option<&str> {
    for line in text.lines() {
        let line = line.trim();
        if !line.is_empty() {
            return Some(line);
        }
    }
    None
}

/// The tools of the default version in Visual Studio's `VC` directory `vc`.
fn in_vc(
    system: &dyn System,
    vc: &Path,
    bin: &dyn Fn(PathBuf) -> PathBuf,
    place: &str,
) -> Result<Tools, String> {
    let default = vc
        .join("Auxiliary")
        .join("Build")
        .join("Microsoft.VCToolsVersion.default.txt");
    let version = match system.read_file(&default) {
        Some(text) => text.trim().to_string(),
        None => return Err(format!("there is no {}", default.display())),
    };
    if version.is_empty() {
        return Err(format!("{} names no version", default.display()));
    }
    let tools = vc.join("Tools").join("MSVC").join(&version);
    pair(system, &bin(tools), "cl.exe", "lib.exe", place)
}

/// `compiler` and `archiver` in directory `bin`, if both are there.
fn pair(
    system: &dyn System,
    bin: &Path,
    compiler: &str,
    archiver: &str,
    place: &str,
) -> Result<Tools, String> {
    let tool = |name: &str| {
        let path = bin.join(name);
        if system.is_file(&path) {
            Ok(Tool {
                words: vec![path.display().to_string()],
                origin: Origin::Found(place.to_string()),
                family: Family::Msvc,
            })
        } else {
            Err(format!("there is no {}", path.display()))
        }
    };
    Ok(Tools {
        compiler: tool(compiler)?,
        archiver: tool(archiver)?,
    })
}

/// The archiver that was found with `compiler` (a [`Tools`]' compiler):
/// `lib.exe` beside `cl.exe`, `llvm-lib.exe` beside LLVM's `clang-cl.exe`.
pub fn archiver_beside(compiler: &Tool) -> Tool {
    let path = Path::new(&compiler.words[0]);
    let name = if path.ends_with("clang-cl.exe") {
        "llvm-lib.exe"
    } else {
        "lib.exe"
    };
    Tool {
        words: vec![path.with_file_name(name).display().to_string()],
        origin: compiler.origin.clone(),
        family: Family::Msvc,
    }
}

fn missing_message(target: &Target, what: &str, arch: &str, looked: &[String]) -> String {
    let [first, second, third, plain] = var_names("CXX", target);
    let mut list = String::new();
    for line in looked {
        list += "\n  - ";
        list += line;
    }
    format!(
        "quillet_proc_macros: found no {what} for {triple}; looked for:{list}\n\
         Install Visual Studio's C++ build tools for {arch} (or LLVM), or name the tools: set CXX \
         and AR, e.g. CXX=clang-cl and AR=llvm-lib with LLVM's bin directory on PATH; {first}, \
         {second}, {third} and {plain} are read in that order, and the same forms of AR.",
        triple = target.triple
    )
}
