//! Compiles the C++ core (every `.cpp` file under `src/`) with the host's
//! C++ compiler into one static archive (`libquillet_core.a`, or
//! `quillet_core.lib` on MSVC) and links it into the proc macro. The core is
//! freestanding: it is compiled without exceptions and run-time type
//! information, takes its memory from the proc macro through the call, and
//! needs no C++ runtime library, so none is linked.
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
//! crate waits for this compile, the whole of it but for about a second of
//! Rust, and `-Og` takes about a fifth less time than `-O1` (half as much as
//! `-O2`). Its expansions run about half as many core instructions again as
//! at `-O1`, some 5 % of a macro call inside rustc; a second of every clean
//! build outweighs that below some 80,000 macro calls per build. (Clang
//! treats `-Og` as `-O1`.) MSVC-style compilers have no `-Og`; they get
//! `/O2`, cl.exe's ordinary optimised build (not measured here: this
//! project's machines have no cl.exe).

#[path = "toolchain/cxx.rs"]
mod cxx;

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

use cxx::{Compiler, Role, Target, Vars};

fn main() {
    let manifest_dir = PathBuf::from(required_var("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(required_var("OUT_DIR"));
    let src = manifest_dir.join("src");
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=toolchain/cxx.rs");

    let (sources, watched_dirs) = cxx_files(&src);
    for file in &sources.all {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    for dir in &watched_dirs {
        println!("cargo:rerun-if-changed={}", dir.display());
    }
    if sources.cpp.is_empty() {
        fail(format!(
            "quillet_proc_macros: no C++ sources found under {}",
            src.display()
        ));
    }

    let vars: Vars = env::vars_os()
        .filter_map(|(k, v)| Some((k.into_string().ok()?, v.to_string_lossy().into_owned())))
        .collect();
    let target = Target::from_vars(&vars);
    for var in cxx::watched_vars(&target) {
        println!("cargo:rerun-if-env-changed={var}");
    }
    let compiler = cxx::compiler(&vars, &target, &|name| on_path(&vars, name));
    if compiler.tool.origin == cxx::Origin::Default {
        println!("cargo:rerun-if-env-changed=PATH");
    }
    let flags = cxx::compile_flags(&compiler, &target, &src.to_string_lossy(), &vars);

    let obj_dir = out_dir.join("quillet_core_obj");
    if let Err(e) = std::fs::create_dir_all(&obj_dir) {
        fail(format!(
            "quillet_proc_macros: cannot create {}: {e}",
            obj_dir.display()
        ));
    }
    let objects = build_core(&compiler, &target, &flags, &src, &sources.cpp, &obj_dir);
    let archiver = cxx::archiver(&vars, &target, compiler.family);
    archive(
        &archiver,
        &target,
        &out_dir.join(cxx::library_file(&target)),
        &objects,
    );

    for line in cxx::link_lines(&out_dir.to_string_lossy()) {
        println!("{line}");
    }
}

/// Stops the build with `message`: cargo shows a build script's standard
/// error when it fails, and an exit (unlike a panic) adds no backtrace.
fn fail(message: String) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

fn required_var(name: &str) -> std::ffi::OsString {
    env::var_os(name).unwrap_or_else(|| {
        fail(format!(
            "quillet_proc_macros: {name} is not set; build.rs runs under cargo, which sets it"
        ))
    })
}

fn on_path(vars: &Vars, program: &str) -> bool {
    let Some(path) = vars.get("PATH") else {
        return false;
    };
    env::split_paths(path).any(|dir| {
        let candidate = dir.join(program);
        candidate.is_file() || candidate.with_extension("exe").is_file()
    })
}

struct Sources {
    cpp: Vec<PathBuf>,
    all: Vec<PathBuf>,
}

/// Every `.cpp` and `.hpp` file under `root`, sorted, and the directories
/// that hold no Rust sources (watching those catches added C++ files
/// without rebuilding the core for every Rust edit).
fn cxx_files(root: &Path) -> (Sources, Vec<PathBuf>) {
    let mut sources = Sources {
        cpp: Vec::new(),
        all: Vec::new(),
    };
    let mut dirs = Vec::new();
    let mut pending = vec![root.to_path_buf()];
    while let Some(dir) = pending.pop() {
        let entries = std::fs::read_dir(&dir).unwrap_or_else(|e| cannot_read(&dir, e));
        let mut has_rust = false;
        for entry in entries {
            let path = entry.unwrap_or_else(|e| cannot_read(&dir, e)).path();
            if path.is_dir() {
                pending.push(path);
                continue;
            }
            match path.extension().and_then(|e| e.to_str()) {
                Some("cpp") => {
                    sources.cpp.push(path.clone());
                    sources.all.push(path);
                }
                Some("hpp") => sources.all.push(path),
                Some("rs") => has_rust = true,
                _ => {}
            }
        }
        if !has_rust {
            dirs.push(dir);
        }
    }
    sources.cpp.sort();
    sources.all.sort();
    dirs.sort();
    (sources, dirs)
}

fn cannot_read(dir: &Path, e: std::io::Error) -> ! {
    fail(format!(
        "quillet_proc_macros: cannot read {}: {e}",
        dir.display()
    ))
}

/// How many compilations run at once: cargo's NUM_JOBS.
fn jobs() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1)
}

/// Compiles the core into one object per job: the sources are grouped into
/// as many translation units as compilations can run at once, so that the
/// shared headers and templates are compiled once per group instead of
/// once per file (on few cores most of the core's build time). A group that
/// fails to compile (two files defining the same internal name, say) falls
/// back to compiling its files one by one, so a clash costs time, never the
/// build.
fn build_core(
    compiler: &Compiler,
    target: &Target,
    flags: &[String],
    src: &Path,
    sources: &[PathBuf],
    obj_dir: &Path,
) -> Vec<PathBuf> {
    let extension = cxx::object_extension(compiler.family);
    let groups = group_sources(src, sources, jobs());
    let mut units = Vec::with_capacity(groups.len());
    for (k, group) in groups.iter().enumerate() {
        let mut text =
            String::from("// Generated by build.rs: one translation unit of the core.\n");
        for &i in group {
            let path = sources[i]
                .display()
                .to_string()
                .replace('\\', "/")
                .replace('"', "\\\"");
            text.push_str(&format!("#include \"{path}\"\n"));
        }
        let unit = obj_dir.join(format!("unit_{k}.cpp"));
        if let Err(e) = std::fs::write(&unit, text) {
            fail(format!(
                "quillet_proc_macros: cannot write {}: {e}",
                unit.display()
            ));
        }
        units.push(unit);
    }
    let unit_objects: Vec<PathBuf> = units.iter().map(|u| u.with_extension(extension)).collect();
    let failed = compile_all(compiler, target, flags, &units, &unit_objects);
    if failed.is_empty() {
        return unit_objects;
    }
    let mut objects: Vec<PathBuf> = Vec::new();
    let mut retry: Vec<usize> = Vec::new();
    for (k, object) in unit_objects.into_iter().enumerate() {
        if failed.iter().any(|(unit, _)| *unit == k) {
            retry.extend(groups[k].iter().copied());
        } else {
            objects.push(object);
        }
    }
    let retry_sources: Vec<PathBuf> = retry.iter().map(|&i| sources[i].clone()).collect();
    let retry_objects: Vec<PathBuf> = retry
        .iter()
        .map(|&i| obj_dir.join(format!("file_{i}.{extension}")))
        .collect();
    let mut failures: Vec<_> = compile_all(compiler, target, flags, &retry_sources, &retry_objects)
        .into_iter()
        .map(|(_, failure)| failure)
        .collect();
    if !failures.is_empty() {
        failures.sort();
        failures.dedup();
        fail(cxx::failed_message(
            Role::Compiler,
            &compiler.tool,
            target,
            &failures,
        ));
    }
    objects.extend(retry_objects);
    objects
}

/// Measured compile cost of each core file (hundredths of a second of
/// `g++ -Og` on the file alone, less an empty file's). Statement counts
/// alone misjudge the template-heavy files by a factor of two or three,
/// which once left one group twice as slow as the other on two cores. A
/// file missing here (new, or renamed) is weighed by its statement count;
/// remeasure with `time g++ -std=c++20 -Og -fno-exceptions -fno-rtti -Isrc
/// -c <file>` when the costs move.
const COMPILE_COST: &[(&str, u64)] = &[
    ("bridge/entry.cpp", 6),
    ("bridge/wire.cpp", 11),
    ("builder/quote.cpp", 8),
    ("error.cpp", 5),
    ("format_args/fmt_call.cpp", 11),
    ("format_args/parsing.cpp", 28),
    ("format_macro.cpp", 21),
    ("format_str/errors.cpp", 6),
    ("format_str/parsing.cpp", 17),
    ("formatting.cpp", 4),
    ("lexer/lexer.cpp", 19),
    ("lib.cpp", 8),
    ("lit_str.cpp", 8),
    ("parse_utils.cpp", 8),
    ("respan_to_macro.cpp", 6),
    ("shared_arg_parsing.cpp", 6),
    ("tt/base.cpp", 4),
    ("tt/print.cpp", 8),
    ("tt/tape.cpp", 4),
    ("unicode/xid_tables.cpp", 5),
    ("utils.cpp", 5),
];

/// The sources in at most `jobs` groups of about equal compile cost, the
/// costliest first into the lightest group; indices ascending within a
/// group.
fn group_sources(src: &Path, sources: &[PathBuf], jobs: usize) -> Vec<Vec<usize>> {
    let count = jobs.clamp(1, sources.len().max(1));
    let mut weighted: Vec<(u64, usize)> = sources
        .iter()
        .enumerate()
        .map(|(i, path)| (compile_cost(src, path), i))
        .collect();
    weighted.sort_by(|a, b| b.cmp(a));
    let mut groups: Vec<(u64, Vec<usize>)> = vec![(0, Vec::new()); count];
    for (weight, i) in weighted {
        if let Some(lightest) = groups.iter_mut().min_by_key(|g| g.0) {
            lightest.0 += weight;
            lightest.1.push(i);
        }
    }
    groups
        .into_iter()
        .filter(|g| !g.1.is_empty())
        .map(|mut g| {
            g.1.sort_unstable();
            g.1
        })
        .collect()
}

fn compile_cost(src: &Path, path: &Path) -> u64 {
    let relative = path
        .strip_prefix(src)
        .map(|p| p.to_string_lossy().replace('\\', "/"))
        .unwrap_or_default();
    if let Some(&(_, cost)) = COMPILE_COST.iter().find(|(name, _)| *name == relative) {
        return cost;
    }
    let statements = std::fs::read(path)
        .map(|b| b.iter().filter(|&&c| c == b';').count())
        .unwrap_or(0);
    5 + statements as u64 / 20
}

/// A compilation that failed: its command, status and output.
type Failure = (Vec<String>, String, String);

/// Compiles every source to its object, at most NUM_JOBS at a time; returns
/// the index and the failure of every one that failed. A compiler that
/// cannot be started stops the build at once.
fn compile_all(
    compiler: &Compiler,
    target: &Target,
    flags: &[String],
    sources: &[PathBuf],
    objects: &[PathBuf],
) -> Vec<(usize, Failure)> {
    let jobs = jobs().clamp(1, sources.len().max(1));
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<(usize, Failure)>> = Mutex::new(Vec::new());
    let cannot_run: Mutex<Option<String>> = Mutex::new(None);
    thread::scope(|scope| {
        for _ in 0..jobs {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                if i >= sources.len() {
                    break;
                }
                let mut args = flags.to_vec();
                args.extend(cxx::compile_args(
                    compiler.family,
                    &sources[i].to_string_lossy(),
                    &objects[i].to_string_lossy(),
                ));
                let command = compiler.tool.command(&args);
                match Command::new(&command[0]).args(&command[1..]).output() {
                    Ok(output) if output.status.success() => {}
                    Ok(output) => {
                        let text = format!(
                            "{}{}",
                            String::from_utf8_lossy(&output.stdout),
                            String::from_utf8_lossy(&output.stderr)
                        );
                        let failure = (command, output.status.to_string(), text);
                        failures
                            .lock()
                            .unwrap_or_else(|e| e.into_inner())
                            .push((i, failure));
                    }
                    Err(e) => {
                        let message = cxx::cannot_run_message(
                            Role::Compiler,
                            &compiler.tool,
                            target,
                            &command,
                            &e.to_string(),
                        );
                        *cannot_run.lock().unwrap_or_else(|e| e.into_inner()) = Some(message);
                        next.store(sources.len(), Ordering::Relaxed);
                        break;
                    }
                }
            });
        }
    });
    if let Some(message) = cannot_run.into_inner().unwrap_or_else(|e| e.into_inner()) {
        fail(message);
    }
    failures.into_inner().unwrap_or_else(|e| e.into_inner())
}

/// Packs the objects into a fresh static archive.
fn archive(archiver: &cxx::Archiver, target: &Target, library: &Path, objects: &[PathBuf]) {
    let objects: Vec<String> = objects
        .iter()
        .map(|o| o.to_string_lossy().into_owned())
        .collect();
    let command = archiver.tool.command(&cxx::archive_args(
        archiver.family,
        &library.to_string_lossy(),
        &objects,
    ));
    let _ = std::fs::remove_file(library);
    match Command::new(&command[0]).args(&command[1..]).output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            let text = format!(
                "{}{}",
                String::from_utf8_lossy(&output.stdout),
                String::from_utf8_lossy(&output.stderr)
            );
            fail(cxx::failed_message(
                Role::Archiver,
                &archiver.tool,
                target,
                &[(command, output.status.to_string(), text)],
            ));
        }
        Err(e) => fail(cxx::cannot_run_message(
            Role::Archiver,
            &archiver.tool,
            target,
            &command,
            &e.to_string(),
        )),
    }
}
