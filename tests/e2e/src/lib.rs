//! End-to-end tests of the quillet proc macros. The run-pass tests live in `tests/`; the programs
//! that must fail to compile live in `compile_fail/`, checked by `tests/compile_fail.rs`, which
//! reads rustc's and cargo's JSON messages with the small reader below (the workspace has no
//! dependencies to take a JSON library from).

pub mod json;

use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

use json::Json;

/// `check` on every case, on as many threads as there are cores but at most
/// `max_threads` (the cases are independent rustc runs); the reports of the
/// cases that failed, in case order.
pub fn check_in_parallel<C: Sync>(
    cases: &[C],
    max_threads: usize,
    check: impl Fn(&C) -> Option<String> + Sync,
) -> Vec<String> {
    let next = AtomicUsize::new(0);
    let reports = Mutex::new(Vec::new());
    let threads = std::thread::available_parallelism()
        .map_or(2, |n| n.get())
        .min(max_threads);
    std::thread::scope(|scope| {
        for _ in 0..threads {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(case) = cases.get(i) else { break };
                if let Some(report) = check(case) {
                    reports
                        .lock()
                        .unwrap_or_else(|e| e.into_inner())
                        .push((i, report));
                }
            });
        }
    });
    let mut reports = reports.into_inner().unwrap_or_else(|e| e.into_inner());
    reports.sort();
    reports.into_iter().map(|(_, report)| report).collect()
}

/// What a test passes to rustc: the proc macro, the stand-in runtime, and
/// the directory where the runtime's own dependencies are found.
pub struct Artifacts {
    pub proc_macro: PathBuf,
    pub runtime: PathBuf,
    pub deps: PathBuf,
}

/// Builds the stand-in runtime (and with it the proc macro) in the target
/// directory `<target>/<subdir>`, of the calling test's own, so that the
/// outer cargo's lock on the main one is never waited for, and takes the
/// artifacts' paths from cargo's JSON messages.
pub fn build_artifacts(workspace: &Path, subdir: &str) -> Artifacts {
    let exe = std::env::current_exe().expect("path of the test binary");
    let target = exe
        .ancestors()
        .nth(3)
        .expect("target directory")
        .join(subdir);
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let output = Command::new(cargo)
        .current_dir(workspace)
        .args([
            "build",
            "--offline",
            "-p",
            "standin_runtime",
            "--message-format=json",
            "--target-dir",
        ])
        .arg(&target)
        .stderr(Stdio::inherit())
        .output()
        .expect("cannot run cargo");
    assert!(
        output.status.success(),
        "building the proc macro and the stand-in runtime failed"
    );
    let (mut proc_macro, mut runtime) = (None, None);
    for line in String::from_utf8_lossy(&output.stdout).lines() {
        let Ok(msg) = Json::parse(line) else { continue };
        if msg.get("reason").and_then(Json::as_str) != Some("compiler-artifact") {
            continue;
        }
        let name = msg
            .get("target")
            .and_then(|t| t.get("name"))
            .and_then(Json::as_str);
        let files: Vec<PathBuf> = msg
            .get("filenames")
            .map(|f| {
                f.items()
                    .iter()
                    .filter_map(Json::as_str)
                    .map(PathBuf::from)
                    .collect()
            })
            .unwrap_or_default();
        let pick = |ext: &str| {
            files
                .iter()
                .find(|f| f.extension().is_some_and(|e| e == ext))
                .cloned()
        };
        match name {
            Some("quillet_proc_macros") => proc_macro = pick(std::env::consts::DLL_EXTENSION),
            Some("standin_runtime") => runtime = pick("rlib"),
            _ => {}
        }
    }
    let runtime = runtime.expect("cargo reported no rlib of standin_runtime");
    let proc_macro = proc_macro.expect("cargo reported no proc-macro library");
    // The proc macro stays in deps/, where the runtime's own dependencies are found.
    let deps = proc_macro.parent().expect("deps directory").to_path_buf();
    Artifacts {
        proc_macro,
        runtime,
        deps,
    }
}

impl Artifacts {
    /// Compiles `source` into the program `exe` with rustc, against the
    /// proc macro and the stand-in runtime, diagnostics as JSON.
    pub fn rustc(&self, source: &Path, exe: &Path) -> Output {
        let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
        let mut proc_macro = std::ffi::OsString::from("quillet_proc_macros=");
        proc_macro.push(&self.proc_macro);
        let mut runtime = std::ffi::OsString::from("standin_runtime=");
        runtime.push(&self.runtime);
        let mut deps = std::ffi::OsString::from("dependency=");
        deps.push(&self.deps);
        Command::new(rustc)
            .args([
                "--edition",
                "2021",
                "--error-format=json",
                "--crate-type",
                "bin",
                "--extern",
            ])
            .arg(proc_macro)
            .arg("--extern")
            .arg(runtime)
            .arg("-L")
            .arg(deps)
            .arg("-o")
            .arg(exe)
            .arg(source)
            .output()
            .expect("cannot run rustc")
    }
}
