//! Builds the inspector, a C++ program: `main.cpp` and `pretty.cpp` of this
//! directory, the whole core under `src/` (its lexer included) and the test
//! host of `tests/support/`. No CMake or Ninja is involved: the compiler is
//! the one the proc macro's build script uses, found the same way (the
//! variables `CXX_<target>`, `CXX_<target_with_underscores>`, `HOST_CXX`,
//! `CXX` and `CXXFLAGS`, then the defaults and searches of
//! `toolchain/cxx.rs` and `toolchain/msvc.rs`, which this script includes
//! as they are), with the same flags. Unlike the core, the inspector uses
//! the C++ standard library, so the compiler also links the program, with
//! its own runtime library; `src/main.rs` runs it from `OUT_DIR`.

#[allow(dead_code)]
#[path = "../../toolchain/cxx.rs"]
mod cxx;
#[allow(dead_code)]
#[path = "../../toolchain/msvc.rs"]
mod msvc;
#[allow(dead_code)]
#[path = "../../toolchain/text.rs"]
mod text;

use std::env;
use std::fs;
use std::path::Path;
use std::process::{Child, Command, Stdio};

use cxx::{Family, RunError, Target, Tool};

/// The machine the script runs on, for the choice of the compiler.
struct Host;

impl cxx::System for Host {
    fn is_file(&self, path: &str) -> bool {
        Path::new(path).is_file()
    }

    fn read_file(&self, path: &str) -> Option<&'static str> {
        let bytes = fs::read(path).ok()?;
        Some(leak(String::from_utf8_lossy(&bytes).into_owned()))
    }

    fn run(&self, program: &str, args: &[&str]) -> Result<&'static str, RunError> {
        match Command::new(program)
            .args(args)
            .stdin(Stdio::null())
            .output()
        {
            Ok(out) if out.status.success() => {
                Ok(leak(String::from_utf8_lossy(&out.stdout).into_owned()))
            }
            Ok(out) => Err(RunError::Failed(leak(format!(
                "{}: {}",
                out.status,
                String::from_utf8_lossy(&out.stderr).trim()
            )))),
            Err(e) if e.kind() == std::io::ErrorKind::NotFound => Err(RunError::NotFound),
            Err(e) => Err(RunError::Failed(leak(e.to_string()))),
        }
    }
}

/// The toolchain's functions take text that lives as long as the script.
fn leak(text: String) -> &'static str {
    Box::leak(text.into_boxed_str())
}

fn fail(message: &str) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

/// Text of a path, with `/` between names.
fn text(path: &Path) -> &'static str {
    leak(path.to_string_lossy().replace('\\', "/"))
}

/// Every `.cpp` file under `dir`, sorted.
fn cpp_files(dir: &Path, found: &mut Vec<&'static str>) {
    let entries = fs::read_dir(dir).unwrap_or_else(|e| {
        fail(&format!(
            "quillet-expand: cannot read {}: {e}",
            dir.display()
        ))
    });
    for entry in entries {
        let path = entry
            .unwrap_or_else(|e| {
                fail(&format!(
                    "quillet-expand: cannot read {}: {e}",
                    dir.display()
                ))
            })
            .path();
        if path.is_dir() {
            cpp_files(&path, found);
        } else if path.extension().map_or(false, |e| e == "cpp") {
            found.push(text(&path));
        }
    }
    found.sort_unstable();
}

/// A tool started with its output going to `log`.
fn start(command: &[&str], log: &Path) -> Result<Child, String> {
    let out = fs::File::create(log).map_err(|e| e.to_string())?;
    let err = out.try_clone().map_err(|e| e.to_string())?;
    Command::new(command[0])
        .args(&command[1..])
        .stdin(Stdio::null())
        .stdout(out)
        .stderr(err)
        .spawn()
        .map_err(|e| e.to_string())
}

/// Waits for a tool: "" when it succeeded, else its failure as the
/// toolchain's messages put it.
fn finish(mut child: Child, command: &[&str], log: &Path) -> &'static str {
    let status = match child.wait() {
        Ok(status) if status.success() => return "",
        Ok(status) => status.to_string(),
        Err(e) => format!("not waited for: {e}"),
    };
    let output = fs::read(log).unwrap_or_default();
    let dir = env::current_dir()
        .map(|dir| dir.display().to_string())
        .unwrap_or_default();
    cxx::failure_text(
        command,
        &dir,
        &status,
        &String::from_utf8_lossy(&output),
        text(log),
    )
}

/// Runs `commands`, `jobs` at a time; stops the build with every failure.
fn run_all(
    compiler: &Tool,
    target: &Target,
    vars: &cxx::Vars,
    commands: &[(&'static [&'static str], String)],
    jobs: usize,
) {
    let mut failures = String::new();
    for batch in commands.chunks(jobs.max(1)) {
        let mut running = Vec::new();
        for (command, log) in batch {
            match start(command, Path::new(log)) {
                Ok(child) => running.push((child, *command, log)),
                Err(error) => fail(cxx::cannot_run_message(
                    cxx::COMPILER,
                    compiler,
                    target,
                    command,
                    &error,
                )),
            }
        }
        for (child, command, log) in running {
            failures.push_str(finish(child, command, Path::new(log)));
        }
    }
    if !failures.is_empty() {
        fail(cxx::failed_message(
            cxx::COMPILER,
            compiler,
            target,
            &failures,
            vars,
        ));
    }
}

fn main() {
    let manifest_dir =
        env::var("CARGO_MANIFEST_DIR").unwrap_or_else(|_| fail("CARGO_MANIFEST_DIR is not set"));
    let out_dir = env::var("OUT_DIR").unwrap_or_else(|_| fail("OUT_DIR is not set"));
    let here = Path::new(&manifest_dir);
    let root = here.join("../..");
    let src = root.join("src");
    let support = root.join("tests/support");
    for watched in [
        here.join("build.rs"),
        here.join("main.cpp"),
        here.join("pretty.cpp"),
        here.join("pretty.hpp"),
        root.join("toolchain"),
        src.clone(),
        support.clone(),
    ] {
        println!("cargo:rerun-if-changed={}", watched.display());
    }

    // The variables the choice of the compiler reads, as the proc macro's
    // build script reads them.
    let mut vars: Vec<(&'static str, &'static str)> = Vec::new();
    let read = |names: &[&'static str], vars: &mut Vec<_>| {
        for name in names {
            if let Some(value) = env::var_os(name) {
                vars.push((*name, leak(value.to_string_lossy().into_owned())));
            }
        }
    };
    read(cxx::TARGET_VARS, &mut vars);
    read(&["PATH"], &mut vars);
    let target = Target::from_vars(&vars);
    let watched_vars = cxx::watched_vars(&target);
    read(watched_vars, &mut vars);
    for var in watched_vars.iter().chain(&["PATH"]) {
        println!("cargo:rerun-if-env-changed={var}");
    }
    let compiler = cxx::compiler(&vars, &target, &Host).unwrap_or_else(|message| fail(message));

    // The core's flags, and the test host's headers. The inspector uses the
    // C++ standard library: on MSVC it keeps the default runtime library
    // (no `/Zl`) and the exceptions the library's headers expect.
    let mut flags: Vec<&'static str> = Vec::new();
    for flag in cxx::compile_flags(&compiler, &target, text(&src), &vars) {
        if !(matches!(compiler.family, Family::Msvc) && *flag == "/Zl") {
            flags.push(flag);
        }
    }
    match compiler.family {
        Family::Msvc => flags.extend_from_slice(&["/EHsc", leak(format!("/I{}", text(&support)))]),
        Family::Gnu => flags.push(leak(format!("-I{}", text(&support)))),
    }

    let mut sources = Vec::new();
    cpp_files(&src, &mut sources);
    sources.push(text(&here.join("main.cpp")));
    sources.push(text(&here.join("pretty.cpp")));
    let obj_dir = Path::new(&out_dir).join("quillet_expand_obj");
    fs::create_dir_all(&obj_dir).unwrap_or_else(|e| {
        fail(&format!(
            "quillet-expand: cannot create {}: {e}",
            obj_dir.display()
        ))
    });
    let extension = cxx::object_extension(&compiler.family);
    let mut compiles = Vec::new();
    let mut objects = Vec::new();
    for (i, source) in sources.iter().enumerate() {
        let stem = Path::new(source)
            .file_stem()
            .map_or(String::new(), |s| s.to_string_lossy().into_owned());
        let object = text(&obj_dir.join(format!("{i}_{stem}.{extension}")));
        compiles.push((
            cxx::compile_command(&compiler, &flags, source, object),
            format!("{object}.log"),
        ));
        objects.push(object);
    }
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse().ok())
        .unwrap_or(1);
    run_all(&compiler, &target, &vars, &compiles, jobs);

    // The compiler links: the flags again (a CXXFLAGS such as `--target` or
    // `-stdlib` counts there too), the objects, the program.
    let exe = text(&Path::new(&out_dir).join(if target.windows {
        "quillet-expand.exe"
    } else {
        "quillet-expand"
    }));
    let mut link: Vec<&'static str> = compiler.words.to_vec();
    link.extend_from_slice(&flags);
    link.extend_from_slice(&objects);
    match compiler.family {
        Family::Msvc => link.push(leak(format!("/Fe{exe}"))),
        Family::Gnu => link.extend_from_slice(&["-o", exe]),
    }
    let link: &'static [&'static str] = Box::leak(link.into_boxed_slice());
    run_all(
        &compiler,
        &target,
        &vars,
        &[(link, format!("{exe}.log"))],
        1,
    );
    println!("cargo:rustc-env=QUILLET_EXPAND_EXE={exe}");
}
