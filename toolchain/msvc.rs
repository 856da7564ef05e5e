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
//! on ([`SEPARATOR`]), and `vswhere.exe` is run as a program, so that the
//! search can be simulated on another system with a tree of stand-ins.
//! Written to the rules of `toolchain/text.rs`.

use crate::cxx::{var_names, Family, Origin, RunError, System, Target, Tool, Vars, SEPARATOR};
use crate::text::{cat, ends_with, line_end, list, trim};

/// The variables the search reads (besides `PATH`): a change of any of them
/// can change the tools found.
pub const VARS: &[&str] = &[
    "VCToolsInstallDir",
    "VCINSTALLDIR",
    "ProgramFiles(x86)",
    "ProgramFiles",
];

/// What the search found for the host.
#[cfg_attr(test, derive(Debug))]
pub enum Search {
    /// The compiler and the archiver, each with where it was found.
    Found(Tool, Tool),
    /// A host Visual Studio has no tools for (only x86-64 and ARM64 hosts
    /// are searched).
    NotSearched,
    /// Nothing: the message to stop the build with.
    Missing(&'static str),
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

/// `names` joined into a path.
fn path(names: &[&str]) -> &'static str {
    let parts = list(2 * names.len());
    for name in names {
        if !parts.is_empty() {
            parts.push(SEPARATOR);
        }
        parts.push(name);
    }
    cat(parts)
}

/// Searches for the compiler and archiver (see the module's docs), for
/// want of the compiler or, if `for_archiver`, of the archiver alone.
pub fn find(vars: &Vars, target: &Target, system: &dyn System, for_archiver: bool) -> Search {
    let (arch, component) = match host(target.arch) {
        Some(host) => host,
        None => return Search::NotSearched,
    };
    let bin = &["bin", cat(&["Host", arch]), arch];
    let (what, program) = if for_archiver {
        ("archiver", "lib.exe")
    } else {
        ("C++ compiler", "cl.exe")
    };
    // What was looked for and what became of it, for the message.
    let looked = list(5);
    looked.push(cat(&[
        program,
        " on PATH (a Developer Command Prompt for Visual Studio puts it there): not there",
    ]));

    // 1. A Developer Command Prompt's variables.
    let tools_dir = crate::cxx::get(vars, "VCToolsInstallDir");
    let vc_dir = crate::cxx::get(vars, "VCINSTALLDIR");
    if tools_dir.is_none() && vc_dir.is_none() {
        looked
            .push("a Developer Command Prompt's VCToolsInstallDir or VCINSTALLDIR: neither is set");
    }
    if let Some(dir) = tools_dir {
        let place = cat(&["found through VCToolsInstallDir=", dir]);
        match pair(system, path(&[dir, path(bin)]), "cl.exe", "lib.exe", place) {
            Ok((compiler, archiver)) => return Search::Found(compiler, archiver),
            Err(why) => looked.push(cat(&["cl.exe through VCToolsInstallDir=", dir, ": ", why])),
        }
    }
    if let Some(dir) = vc_dir {
        let place = cat(&["found through VCINSTALLDIR=", dir]);
        match in_vc(system, dir, bin, place) {
            Ok((compiler, archiver)) => return Search::Found(compiler, archiver),
            Err(why) => looked.push(cat(&["cl.exe through VCINSTALLDIR=", dir, ": ", why])),
        }
    }

    // 2. Visual Studio 2017 or later, through vswhere.exe.
    let wanted = cat(&[
        "Visual Studio 2017 or later with the C++ tools for ",
        arch,
        " (",
        component,
        ")",
    ]);
    match crate::cxx::get(vars, "ProgramFiles(x86)") {
        None => looked.push(cat(&[wanted, ": ProgramFiles(x86) is not set"])),
        Some(dir) => {
            let vswhere = path(&[dir, "Microsoft Visual Studio", "Installer", "vswhere.exe"]);
            let outcome = match system.run(vswhere, &vswhere_args(component)) {
                Err(RunError::NotFound) => "not there (Visual Studio 2017 or later installs it)",
                Err(RunError::Failed(why)) => cat(&["it failed: ", why]),
                Ok(output) => match first_line(output) {
                    None => "it found no installation with them",
                    Some(install) => {
                        let place = cat(&["found in Visual Studio at ", install]);
                        match in_vc(system, path(&[install, "VC"]), bin, place) {
                            Ok((compiler, archiver)) => return Search::Found(compiler, archiver),
                            Err(why) => cat(&["it found ", install, ", but ", why]),
                        }
                    }
                },
            };
            looked.push(cat(&[wanted, ", asked of ", vswhere, ": ", outcome]));
        }
    }

    // 3. LLVM.
    let wanted = "LLVM's clang-cl.exe and llvm-lib.exe";
    match crate::cxx::get(vars, "ProgramFiles") {
        None => looked.push(cat(&[wanted, ": ProgramFiles is not set"])),
        Some(dir) => {
            let bin = path(&[dir, "LLVM", "bin"]);
            let place = cat(&["LLVM's, found in ", bin]);
            match pair(system, bin, "clang-cl.exe", "llvm-lib.exe", place) {
                Ok((compiler, archiver)) => return Search::Found(compiler, archiver),
                Err(why) => looked.push(cat(&[wanted, " in ", bin, ": ", why])),
            }
        }
    }

    let [first, second, third, plain] = var_names("CXX", target);
    let message = list(2 * looked.len() + 16);
    message.extend_from_slice(&[
        "quillet_proc_macros: found no ",
        what,
        " for ",
        target.triple,
        "; looked for:",
    ]);
    for line in looked.iter() {
        message.extend_from_slice(&["\n  - ", line]);
    }
    message.extend_from_slice(&[
        "\nInstall Visual Studio's C++ build tools for ",
        arch,
        " (or LLVM), or name the tools: set CXX and AR, e.g. CXX=clang-cl and AR=llvm-lib with \
         LLVM's bin directory on PATH; ",
        first,
        ", ",
        second,
        ", ",
        third,
        " and ",
        plain,
        " are read in that order, and the same forms of AR.",
    ]);
    Search::Missing(cat(message))
}

/// The first line of `text` that is not blank, without the white space
/// around it (vswhere.exe ends its lines with `\r\n`).
fn first_line(text: &'static str) -> Option<&'static str> {
    let mut start: usize = 0;
    while start < text.len() {
        let end = line_end(text, start);
        let line = trim(&text[start..end]);
        if !line.is_empty() {
            return Some(line);
        }
        start = end + 1;
    }
    None
}

/// The tools of the default version in Visual Studio's `VC` directory `vc`,
/// in its directory `bin` (the names under the version's).
fn in_vc(
    system: &dyn System,
    vc: &str,
    bin: &[&str],
    place: &'static str,
) -> Result<(Tool, Tool), &'static str> {
    let default = path(&[
        vc,
        "Auxiliary",
        "Build",
        "Microsoft.VCToolsVersion.default.txt",
    ]);
    let version = match system.read_file(default) {
        Some(text) => trim(text),
        None => return Err(cat(&["there is no ", default])),
    };
    if version.is_empty() {
        return Err(cat(&[default, " names no version"]));
    }
    let dir = path(&[vc, "Tools", "MSVC", version, path(bin)]);
    pair(system, dir, "cl.exe", "lib.exe", place)
}

/// `compiler` and `archiver` in directory `bin`, if both are there.
fn pair(
    system: &dyn System,
    bin: &str,
    compiler: &str,
    archiver: &str,
    place: &'static str,
) -> Result<(Tool, Tool), &'static str> {
    let compiler = found(system, bin, compiler, place)?;
    let archiver = found(system, bin, archiver, place)?;
    Ok((compiler, archiver))
}

/// Program `name` in directory `bin`, if it is there.
fn found(
    system: &dyn System,
    bin: &str,
    name: &str,
    place: &'static str,
) -> Result<Tool, &'static str> {
    let program = path(&[bin, name]);
    if system.is_file(program) {
        Ok(Tool {
            words: one(program),
            origin: Origin::Found(place),
            family: Family::Msvc,
        })
    } else {
        Err(cat(&["there is no ", program]))
    }
}

/// A tool's words: just its program.
fn one(program: &'static str) -> &'static [&'static str] {
    let words = list(1);
    words.push(program);
    words
}

/// The archiver that was found with `compiler` (a [`Search`]'s compiler):
/// `lib.exe` beside `cl.exe`, `llvm-lib.exe` beside LLVM's `clang-cl.exe`.
pub fn archiver_beside(compiler: &Tool) -> Tool {
    let program = crate::cxx::compiler_name(compiler.words);
    let (dir, name) = if ends_with(program, "clang-cl.exe") {
        (
            &program[0..program.len() - "clang-cl.exe".len()],
            "llvm-lib.exe",
        )
    } else {
        (&program[0..program.len() - "cl.exe".len()], "lib.exe")
    };
    Tool {
        words: one(cat(&[dir, name])),
        origin: compiler.origin,
        family: Family::Msvc,
    }
}
