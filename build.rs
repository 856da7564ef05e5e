//! Compiles the C++ core (every `.cpp` file under `src/`) with the system's
//! C++ compiler into the static archive `libquillet_core.a` and links it
//! into the proc macro. The core is freestanding: it is compiled without
//! exceptions and run-time type information, takes its memory from the
//! proc macro through the call, and needs no C++ runtime library, so none
//! is linked.
//!
//! The compiler is found the way cargo's ecosystem finds one: `CXX_<target>`,
//! `CXX_<target_with_underscores>`, `HOST_CXX`, then `CXX`; else `c++`, `g++`
//! or `clang++` from `PATH`. Extra flags come from the same forms of
//! `CXXFLAGS`, the archiver from those of `AR` (default `ar`). The core is
//! always optimised, whatever cargo's `OPT_LEVEL` (a proc macro's build
//! script gets 0), at `-Og`: every clean build of a user's crate waits for
//! this compile, the whole of it but for about a second of Rust, and `-Og`
//! takes about a fifth less time than `-O1` (half as much as `-O2`). Its
//! expansions run about half as many core instructions again as at `-O1`,
//! some 5 % of a macro call inside rustc; a second of every clean build
//! outweighs that below some 80,000 macro calls per build. (Clang treats
//! `-Og` as `-O1`.)

use std::env;
use std::ffi::OsString;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

const CORE_FLAGS: &[&str] = &[
    "-std=c++20",
    "-Og",
    "-fPIC",
    "-fno-exceptions",
    "-fno-rtti",
    "-DNDEBUG",
];

fn main() {
    let manifest_dir = PathBuf::from(
        env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR is set by cargo"),
    );
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR is set by cargo"));
    let src = manifest_dir.join("src");
    println!("cargo:rerun-if-changed=build.rs");

    let (sources, watched_dirs) = cxx_files(&src);
    for file in &sources.all {
        println!("cargo:rerun-if-changed={}", file.display());
    }
    for dir in &watched_dirs {
        println!("cargo:rerun-if-changed={}", dir.display());
    }
    if sources.cpp.is_empty() {
        panic!("no C++ sources found under {}", src.display());
    }

    let target = env::var("TARGET").unwrap_or_default();
    let (cxx, cxx_args) = compiler(&target);
    let mut flags: Vec<OsString> = cxx_args;
    flags.extend(CORE_FLAGS.iter().map(OsString::from));
    let mut include = OsString::from("-I");
    include.push(&src);
    flags.push(include);
    if let Some(extra) = tool_var("CXXFLAGS", &target) {
        flags.extend(
            extra
                .to_string_lossy()
                .split_whitespace()
                .map(OsString::from),
        );
    }

    let obj_dir = out_dir.join("quillet_core_obj");
    std::fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| panic!("cannot create {}: {e}", obj_dir.display()));
    let objects = build_core(&cxx, &flags, &src, &sources.cpp, &obj_dir);
    archive(&target, &out_dir.join("libquillet_core.a"), &objects);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=quillet_core");
    if env::var("CARGO_CFG_TARGET_ENV").unwrap_or_default() == "msvc" {
        panic!("quillet_proc_macros builds its C++ core with a GNU-style compiler; MSVC is not supported");
    }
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
        let entries = std::fs::read_dir(&dir)
            .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()));
        let mut has_rust = false;
        for entry in entries {
            let path = entry
                .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
                .path();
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

/// The first of `<NAME>_<target>`, `<NAME>_<target_with_underscores>`,
/// `HOST_<NAME>` and `<NAME>` that is set; each is watched for changes.
fn tool_var(name: &str, target: &str) -> Option<OsString> {
    let candidates = [
        format!("{name}_{target}"),
        format!("{name}_{}", target.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ];
    let mut found = None;
    for var in &candidates {
        println!("cargo:rerun-if-env-changed={var}");
        if found.is_none() {
            found = env::var_os(var).filter(|v| !v.is_empty());
        }
    }
    found
}

/// The C++ compiler and the arguments given with it (`CXX="ccache g++"`).
fn compiler(target: &str) -> (OsString, Vec<OsString>) {
    if let Some(value) = tool_var("CXX", target) {
        let text = value.to_string_lossy().into_owned();
        let mut words = text.split_whitespace().map(OsString::from);
        if let Some(program) = words.next() {
            return (program, words.collect());
        }
    }
    println!("cargo:rerun-if-env-changed=PATH");
    const DEFAULTS: [&str; 3] = ["c++", "g++", "clang++"];
    for name in DEFAULTS {
        if on_path(name) {
            return (OsString::from(name), Vec::new());
        }
    }
    panic!(
        "quillet_proc_macros needs a C++20 compiler to build its core, and found none: tried {} on PATH. \
         Install one, or name it with the CXX (or HOST_CXX) environment variable, e.g. CXX=clang++",
        DEFAULTS.join(", ")
    );
}

fn on_path(program: &str) -> bool {
    let Some(path) = env::var_os("PATH") else {
        return false;
    };
    env::split_paths(&path).any(|dir| {
        let candidate = dir.join(program);
        candidate.is_file() || candidate.with_extension("exe").is_file()
    })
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
/// standard headers and shared templates are compiled once per group
/// instead of once per file (on few cores most of the core's build time).
/// A group that fails to compile (two files defining the same internal
/// name, say) falls back to compiling its files one by one, so a clash
/// costs time, never the build.
fn build_core(
    cxx: &OsString,
    flags: &[OsString],
    src: &Path,
    sources: &[PathBuf],
    obj_dir: &Path,
) -> Vec<PathBuf> {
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
        std::fs::write(&unit, text)
            .unwrap_or_else(|e| panic!("cannot write {}: {e}", unit.display()));
        units.push(unit);
    }
    let unit_objects: Vec<PathBuf> = units.iter().map(|u| u.with_extension("o")).collect();
    let failed = compile_all(cxx, flags, &units, &unit_objects);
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
        .map(|&i| obj_dir.join(format!("file_{i}.o")))
        .collect();
    let mut failures: Vec<String> = compile_all(cxx, flags, &retry_sources, &retry_objects)
        .into_iter()
        .map(|(_, message)| message)
        .collect();
    if !failures.is_empty() {
        failures.sort();
        failures.dedup();
        panic!("building the C++ core failed:\n{}", failures.join("\n"));
    }
    objects.extend(retry_objects);
    objects
}

/// Measured compile cost of each core file beyond the standard headers it
/// shares with the others (hundredths of a second of `g++ -O2`, file alone,
/// less a file that only includes those headers; the proportions hold at
/// `-O1` and `-Og`). Statement counts alone
/// misjudge the template-heavy files by a factor of three, which left one
/// group twice as slow as the other on two cores. A file missing here
/// (new, or renamed) is weighed by its statement count; remeasure with
/// `time g++ -std=c++20 -O2 -Isrc -c <file>` when the costs move.
const COMPILE_COST: &[(&str, u64)] = &[
    ("bridge/entry.cpp", 25),
    ("bridge/wire.cpp", 135),
    ("builder/quote.cpp", 115),
    ("error.cpp", 40),
    ("format_args/fmt_call.cpp", 30),
    ("format_args/parsing.cpp", 305),
    ("format_macro.cpp", 90),
    ("format_str/errors.cpp", 5),
    ("format_str/parsing.cpp", 70),
    ("formatting.cpp", 10),
    ("lexer/lexer.cpp", 140),
    ("lib.cpp", 75),
    ("lit_str.cpp", 45),
    ("parse_utils.cpp", 120),
    ("respan_to_macro.cpp", 45),
    ("shared_arg_parsing.cpp", 60),
    ("tt/token.cpp", 145),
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
    20 + statements as u64 / 2
}

/// Compiles every source to its object, at most NUM_JOBS at a time; returns
/// the index and the compiler's report of every one that failed.
fn compile_all(
    cxx: &OsString,
    flags: &[OsString],
    sources: &[PathBuf],
    objects: &[PathBuf],
) -> Vec<(usize, String)> {
    let jobs = jobs().clamp(1, sources.len().max(1));
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<(usize, String)>> = Mutex::new(Vec::new());
    thread::scope(|scope| {
        for _ in 0..jobs {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                if i >= sources.len() {
                    break;
                }
                let mut command = Command::new(cxx);
                command.args(flags).arg("-c").arg(&sources[i]).arg("-o").arg(&objects[i]);
                let failure = match command.output() {
                    Ok(output) if output.status.success() => None,
                    Ok(output) => Some(format!(
                        "{} failed on {} ({}):\n{}{}",
                        cxx.to_string_lossy(),
                        sources[i].display(),
                        output.status,
                        String::from_utf8_lossy(&output.stdout),
                        String::from_utf8_lossy(&output.stderr)
                    )),
                    Err(e) => Some(format!(
                        "cannot run the C++ compiler `{}`: {e}. Set CXX (or HOST_CXX) to a C++20 compiler, \
                         e.g. CXX=clang++",
                        cxx.to_string_lossy()
                    )),
                };
                if let Some(message) = failure {
                    failures.lock().unwrap_or_else(|e| e.into_inner()).push((i, message));
                }
            });
        }
    });
    failures.into_inner().unwrap_or_else(|e| e.into_inner())
}

/// Packs the objects into a fresh static archive.
fn archive(target: &str, library: &Path, objects: &[PathBuf]) {
    let (ar, ar_args) = match tool_var("AR", target) {
        Some(value) => {
            let text = value.to_string_lossy().into_owned();
            let mut words = text.split_whitespace().map(OsString::from);
            (
                words.next().unwrap_or_else(|| OsString::from("ar")),
                words.collect::<Vec<_>>(),
            )
        }
        None => (OsString::from("ar"), Vec::new()),
    };
    let _ = std::fs::remove_file(library);
    let output = Command::new(&ar)
        .args(&ar_args)
        .arg("crs")
        .arg(library)
        .args(objects)
        .output()
        .unwrap_or_else(|e| {
            panic!(
                "cannot run the archiver `{}`: {e}; set AR to one",
                ar.to_string_lossy()
            )
        });
    if !output.status.success() {
        panic!(
            "{} failed to create {}:\n{}",
            ar.to_string_lossy(),
            library.display(),
            String::from_utf8_lossy(&output.stderr)
        );
    }
}
