//! Compiles every program in `compile_fail/` with rustc, against the proc macro and the stand-in
//! runtime, and compares the errors rustc reports with the expectations written at the top of the
//! program:
//!
//! ```text
//! //~ ERROR 4:38-4:41 Expected a ',' token
//! //~ HELP message: ...
//! ```
//!
//! `ERROR line:start_col-end_line:end_col message` is one error with its primary span (columns as
//! rustc's JSON gives them: 1-based, in characters, end-exclusive); a `HELP` line is a help note of
//! the error before it. In messages a newline is written `\n` and a backslash `\\`. The errors must
//! come in the order written, and no others may appear. `QUILLET_E2E_CASE=part_of_name` runs only
//! the matching programs.

use std::path::{Path, PathBuf};

use quillet_e2e::json::Json;
use quillet_e2e::{build_artifacts, check_in_parallel, Artifacts};

/// The expectation lines of a program, in the rendering that `actual_errors` produces.
fn expected_errors(source: &str) -> Vec<String> {
    source
        .lines()
        .filter_map(|l| l.trim().strip_prefix("//~ "))
        .map(|l| l.trim_end().to_string())
        .collect()
}

fn escape(message: &str) -> String {
    message.replace('\\', "\\\\").replace('\n', "\\n")
}

/// The errors of rustc's JSON diagnostics, one line each, followed by their help notes.
fn actual_errors(stderr: &str, case: &Path) -> Vec<String> {
    let mut lines = Vec::new();
    for line in stderr.lines() {
        let Ok(diag) = Json::parse(line) else {
            lines.push(format!("NOT JSON {line}"));
            continue;
        };
        let message = diag.get("message").and_then(Json::as_str).unwrap_or("");
        if diag.get("level").and_then(Json::as_str) != Some("error")
            || message.starts_with("aborting due to")
        {
            continue;
        }
        let spans = diag.get("spans").map(Json::items).unwrap_or_default();
        let place = match spans
            .iter()
            .find(|s| s.get("is_primary").and_then(Json::as_bool) == Some(true))
        {
            Some(span) => {
                let n = |key| span.get(key).and_then(Json::as_u64).unwrap_or(0);
                let file = span.get("file_name").and_then(Json::as_str).unwrap_or("");
                let file = if Path::new(file) == case {
                    String::new()
                } else {
                    format!("{file}:")
                };
                format!(
                    "{file}{}:{}-{}:{}",
                    n("line_start"),
                    n("column_start"),
                    n("line_end"),
                    n("column_end")
                )
            }
            None => "-".to_string(),
        };
        lines.push(format!("ERROR {place} {}", escape(message)));
        for child in diag.get("children").map(Json::items).unwrap_or_default() {
            if child.get("level").and_then(Json::as_str) == Some("help") {
                let text = child.get("message").and_then(Json::as_str).unwrap_or("");
                lines.push(format!("HELP {}", escape(text)));
            }
        }
    }
    lines
}

/// Compiles one program; returns a report when its errors differ from its expectations.
fn check_case(case: &Path, artifacts: &Artifacts, out_dir: &Path) -> Option<String> {
    let source = std::fs::read_to_string(case).expect("readable case");
    let expected = expected_errors(&source);
    let name = case.file_stem().unwrap().to_string_lossy();
    let output = artifacts.rustc(case, &out_dir.join(&*name));
    let actual = actual_errors(&String::from_utf8_lossy(&output.stderr), case);
    if expected.is_empty() {
        return Some(format!(
            "{}: no `//~ ERROR` expectations; rustc reported:\n    {}\n",
            case.display(),
            actual.join("\n    ")
        ));
    }
    if actual == expected {
        return None;
    }
    Some(format!("{}:\n{}", case.display(), diff(&expected, &actual)))
}

/// A line diff (longest common subsequence): `-` only expected, `+` only reported by rustc.
fn diff(expected: &[String], actual: &[String]) -> String {
    let (n, m) = (expected.len(), actual.len());
    // common[i][j]: length of the longest common subsequence of expected[i..] and actual[j..].
    let mut common = vec![vec![0usize; m + 1]; n + 1];
    for i in (0..n).rev() {
        for j in (0..m).rev() {
            common[i][j] = if expected[i] == actual[j] {
                common[i + 1][j + 1] + 1
            } else {
                common[i + 1][j].max(common[i][j + 1])
            };
        }
    }
    let (mut i, mut j, mut out) = (0, 0, String::new());
    while i < n || j < m {
        if i < n && j < m && expected[i] == actual[j] {
            out += &format!("    {}\n", expected[i]);
            (i, j) = (i + 1, j + 1);
        } else if i < n && (j == m || common[i + 1][j] >= common[i][j + 1]) {
            out += &format!("  - {}\n", expected[i]);
            i += 1;
        } else {
            out += &format!("  + {}\n", actual[j]);
            j += 1;
        }
    }
    out
}

#[test]
fn compile_fail_programs() {
    let e2e = Path::new(env!("CARGO_MANIFEST_DIR"));
    let workspace = e2e.join("../..");
    let filter = std::env::var("QUILLET_E2E_CASE").unwrap_or_default();
    let mut cases: Vec<PathBuf> = std::fs::read_dir(e2e.join("compile_fail"))
        .expect("compile_fail directory")
        .map(|entry| entry.expect("directory entry").path())
        .filter(|p| p.extension().is_some_and(|e| e == "rs"))
        .filter(|p| p.file_name().unwrap().to_string_lossy().contains(&filter))
        .collect();
    cases.sort();
    assert!(
        !cases.is_empty(),
        "no compile_fail programs match {filter:?}"
    );

    let artifacts = build_artifacts(&workspace, "e2e-compile-fail");
    let out_dir = artifacts.deps.join("../e2e-out");
    std::fs::create_dir_all(&out_dir).expect("output directory");

    let body = check_in_parallel(&cases, usize::MAX, |case| {
        check_case(case, &artifacts, &out_dir)
    });
    if !body.is_empty() {
        panic!(
            "{} of {} compile_fail programs differ (`-` expected, `+` rustc):\n\n{}",
            body.len(),
            cases.len(),
            body.join("\n")
        );
    }
}
