//! Hostile inputs through rustc: deep nesting, huge format strings, many arguments and every
//! literal kind as the format string. Each case is a generated program compiled with rustc against
//! the proc macro and the stand-in runtime; it must either compile and print what std prints for
//! the same formatting, or fail with one clear error at the offending tokens. No case may crash the
//! compiler or make the proc macro panic. `QUILLET_E2E_CASE=part_of_name` runs only the matching
//! cases.

use std::path::Path;
use std::process::Command;

use quillet_e2e::json::Json;
use quillet_e2e::{build_artifacts, check_in_parallel, Artifacts};

enum Expect {
    /// Compiles, and the program prints exactly this.
    Prints(String),
    /// Fails with exactly one error, whose message starts with `message` and whose primary span
    /// covers the first occurrence of `at` in the source (after the `after` marker).
    Fails {
        message: &'static str,
        after: &'static str,
        at: String,
    },
    /// Fails (exit status 1, no crash) with exactly these errors, in this order.
    FailsWithAll(Vec<String>),
}

struct Case {
    name: String,
    source: String,
    expect: Expect,
}

fn case(name: impl Into<String>, source: String, expect: Expect) -> Case {
    Case {
        name: name.into(),
        source,
        expect,
    }
}

/// A program whose `main` prints the constant `S` that `item` defines.
fn printing(item: &str) -> String {
    format!("{item}\nfn main() {{ print!(\"{{}}\", S); }}\n")
}

fn cases() -> Vec<Case> {
    let mut cases = Vec::new();

    // An argument expression inside 500 parentheses.
    let (open, close) = ("(".repeat(500), ")".repeat(500));
    cases.push(case(
        "deep_parens_argument",
        printing(&format!(
            "#![allow(unused_parens)]\nuse standin_runtime::formatcp;\nconst S: &str = formatcp!(\"<{{}}>\", {open}1u8{close});"
        )),
        Expect::Prints(format!("<{}>", 1u8)),
    ));

    // 8,000 nested groups that the macros carry without reading: tokens after the format
    // string inside its parentheses, and a `respan_to` payload that a macro_rules discards.
    let (open, close) = ("(".repeat(8000), ")".repeat(8000));
    cases.push(case(
        "deep_ignored_format_group",
        printing(&format!(
            "use standin_runtime as __qx_osRcTFl4A;\n\
             const S: &str = standin_runtime::__formatcp_impl!((\"a{{}}\" {open}x{close}), ((1)));"
        )),
        Expect::Prints(format!("a{}", 1)),
    ));
    let (open, close) = ("[".repeat(8000), "]".repeat(8000));
    cases.push(case(
        "deep_respan_payload",
        format!(
            "macro_rules! discard {{ ($($t:tt)*) => {{}} }}\n\
             quillet_proc_macros::respan_to!((anchor) discard!{{ {open}x{close} }});\n\
             fn main() {{ print!(\"ok\"); }}\n"
        ),
        Expect::Prints("ok".into()),
    ));

    // A 1 MiB format string with brace escapes, escapes and non-ASCII text, and a placeholder.
    let unit_source = format!(
        "abc {{{{x}}}} \u{e9}\\n {}",
        "lorem ipsum dolor sit amet, ".repeat(36)
    );
    let unit_value = format!(
        "abc {{x}} \u{e9}\n {}",
        "lorem ipsum dolor sit amet, ".repeat(36)
    );
    let reps = (1 << 20) / unit_source.len() + 1;
    cases.push(case(
        "one_mebibyte_format_string",
        printing(&format!(
            "#![allow(long_running_const_eval)]\nuse standin_runtime::formatcp;\n\
             const S: &str = formatcp!(\"{}{{}}\", 7);",
            unit_source.repeat(reps)
        )),
        Expect::Prints(format!("{}{}", unit_value.repeat(reps), 7)),
    ));

    // 10,000 arguments and 10,000 placeholders, handed over pre-wrapped as the runtime's
    // macros forward them: implicit `{}` ones (taking arguments 0 to 4,999) alternate with
    // explicit indices (5,000 to 9,999).
    let n = 10_000;
    let index = |k: usize| {
        if k.is_multiple_of(2) {
            k / 2
        } else {
            n / 2 + k / 2
        }
    };
    let format: String = (0..n)
        .map(|k| {
            if k % 2 == 0 {
                "{}".to_string()
            } else {
                format!("{{{}}}", index(k))
            }
        })
        .collect();
    let args: Vec<String> = (0..n).map(|i| format!("(({i}u32))")).collect();
    // 10,000 unused arguments: 10,000 errors, every one reported, in order, and rustc ends
    // normally (the fallback's compile errors once read as one chain of 10,000 calls, and
    // rustc overflowed its stack on it).
    let unused: Vec<String> = (0..n).map(|i| format!("(({i}))")).collect();
    cases.push(case(
        "ten_thousand_unused_arguments",
        printing(&format!(
            "use standin_runtime as __qx_osRcTFl4A;\n\
             const S: &str = standin_runtime::__formatcp_impl!((\"\"), {});",
            unused.join(", ")
        )),
        Expect::FailsWithAll(
            (0..n)
                .map(|i| format!("argument number {i} is unused"))
                .collect(),
        ),
    ));

    cases.push(case(
        "ten_thousand_arguments",
        printing(&format!(
            "#![allow(long_running_const_eval)]\nuse standin_runtime as __qx_osRcTFl4A;\n\
             const S: &str = standin_runtime::__formatcp_impl!((\"{format}\"), {});",
            args.join(", ")
        )),
        Expect::Prints((0..n).map(|k| format!("{}", index(k) as u32)).collect()),
    ));

    // `concat!` format strings nested 2,000 deep, through the public macro (so the format
    // string also arrives inside an invisible group).
    let mut nested = String::from("\"x{}\"");
    for i in 0..2000 {
        nested = format!(
            "concat!({nested}, \"{}\")",
            if i % 2 == 0 { "-" } else { "{{" }
        );
    }
    let tail: String = (0..2000)
        .map(|i| if i % 2 == 0 { "-" } else { "{" })
        .collect();
    cases.push(case(
        "deep_concat_format_string",
        printing(&format!(
            "use standin_runtime::formatcp;\nconst S: &str = formatcp!({nested}, 5);"
        )),
        Expect::Prints(format!("x{}{tail}", 5)),
    ));

    // Every literal kind as the format string.
    let not_a_string = "Expected a string literal, found: ";
    for (name, literal) in [
        ("byte_string", "b\"{}\""),
        ("raw_byte_string", "br\"{}\""),
        ("c_string", "c\"{}\""),
        ("byte", "b'a'"),
        ("integer", "10"),
        ("one_digit_integer", "7"),
        ("float", "1.5"),
        ("suffixed_string", "\"{}\"suffix"),
    ] {
        cases.push(case(
            format!("literal_{name}"),
            printing(&format!(
                "use standin_runtime::formatcp;\nconst S: &str = formatcp!({literal}, 1);"
            )),
            Expect::Fails {
                message: not_a_string,
                after: "formatcp!(",
                at: literal.to_string(),
            },
        ));
    }
    // A character literal reads as the one-character format string it holds.
    let char_cases = [
        ("char", "'c'", "c".to_string()),
        ("char_quote", "'\"'", "\"".to_string()),
        (
            "escaped_quote_and_backslash",
            "\"\\u{22}{}\\u{5c}\", 1",
            format!("\"{}\\", 1),
        ),
        ("raw_with_hashes", "r##\"{}\"#\"##, 1", format!("{}\"#", 1)),
    ];
    for (name, args, output) in char_cases {
        cases.push(case(
            format!("literal_{name}"),
            printing(&format!(
                "use standin_runtime::formatcp;\nconst S: &str = formatcp!({args});"
            )),
            Expect::Prints(output),
        ));
    }
    cases.push(case(
        "literal_char_with_argument",
        printing("use standin_runtime::formatcp;\nconst S: &str = formatcp!('c', 1);"),
        Expect::Fails {
            message: "argument number 0 is unused",
            after: "'c', ",
            at: "1".into(),
        },
    ));
    cases
}

/// Line and 1-based character columns (end exclusive) of the first `needle` after `after`.
fn place_of(source: &str, after: &str, needle: &str) -> (u64, u64, u64) {
    let from = source.find(after).expect("marker in source") + after.len();
    let at = from + source[from..].find(needle).expect("needle in source");
    let line_start = source[..at].rfind('\n').map_or(0, |i| i + 1);
    let line = source[..at].matches('\n').count() as u64 + 1;
    let col = source[line_start..at].chars().count() as u64 + 1;
    (line, col, col + needle.chars().count() as u64)
}

/// A message and its primary span (line, start column, end column).
type Diagnostic = (String, Option<(u64, u64, u64)>);

/// The errors of rustc's JSON diagnostics: message and primary span (line, start, end column).
fn errors(stderr: &str) -> Result<Vec<Diagnostic>, String> {
    let mut out = Vec::new();
    for line in stderr.lines() {
        let Ok(diag) = Json::parse(line) else {
            return Err(format!("rustc printed a non-JSON line: {line}"));
        };
        let message = diag
            .get("message")
            .and_then(Json::as_str)
            .unwrap_or("")
            .to_string();
        if diag.get("level").and_then(Json::as_str) != Some("error")
            || message.starts_with("aborting due to")
        {
            continue;
        }
        let spans = diag.get("spans").map(Json::items).unwrap_or_default();
        let place = spans
            .iter()
            .find(|s| s.get("is_primary").and_then(Json::as_bool) == Some(true))
            .map(|s| {
                let n = |key| s.get(key).and_then(Json::as_u64).unwrap_or(0);
                (n("line_start"), n("column_start"), n("column_end"))
            });
        out.push((message, place));
    }
    Ok(out)
}

fn check_case(case: &Case, artifacts: &Artifacts, out_dir: &Path) -> Option<String> {
    let src = out_dir.join(format!("{}.rs", case.name));
    let exe = out_dir.join(&case.name);
    std::fs::write(&src, &case.source).expect("write the program");
    let started = std::time::Instant::now();
    let output = artifacts.rustc(&src, &exe);
    let seconds = started.elapsed().as_secs_f64();
    let stderr = String::from_utf8_lossy(&output.stderr);
    let fail = |why: String| Some(format!("{} ({seconds:.1}s): {why}", case.name));
    if stderr.contains("panicked") || stderr.contains("internal compiler error") {
        return fail(format!("the compiler or the proc macro crashed:\n{stderr}"));
    }
    let all = match errors(&stderr) {
        Ok(all) => all,
        Err(why) => return fail(why),
    };
    // What a failure shows of them: the first four.
    let more: Diagnostic = (String::from("..."), None);
    let mut errors: Vec<&Diagnostic> = all.iter().take(4).collect();
    if all.len() > 4 {
        errors.push(&more);
    }
    match &case.expect {
        Expect::Prints(expected) => {
            if !output.status.success() {
                return fail(format!("does not compile: {errors:?}"));
            }
            let run = Command::new(&exe).output().expect("cannot run the program");
            let printed = String::from_utf8_lossy(&run.stdout);
            if !run.status.success() || printed != *expected {
                let cut = |s: &str| s.chars().take(200).collect::<String>();
                return fail(format!(
                    "printed {} bytes {:?}..., std prints {} bytes {:?}...",
                    printed.len(),
                    cut(&printed),
                    expected.len(),
                    cut(expected)
                ));
            }
        }
        Expect::FailsWithAll(expected) => {
            let messages: Vec<&String> = all.iter().map(|(m, _)| m).collect();
            if output.status.code() != Some(1) {
                return fail(format!(
                    "rustc ended with {} after {} errors",
                    output.status,
                    all.len()
                ));
            }
            if messages.len() != expected.len()
                || messages.iter().zip(expected).any(|(a, b)| *a != b)
            {
                let first = messages.iter().zip(expected).position(|(a, b)| *a != b);
                return fail(format!(
                    "expected {} errors, rustc reported {}; the first that differs: {:?}",
                    expected.len(),
                    messages.len(),
                    first.map(|i| (expected[i].as_str(), messages[i].as_str()))
                ));
            }
        }
        Expect::Fails { message, after, at } => {
            let place = place_of(&case.source, after, at);
            match errors.as_slice() {
                [(m, Some(p))] if m.starts_with(message) && *p == place => {}
                _ => {
                    return fail(format!(
                        "expected one error {message:?} at {place:?}, rustc reported {errors:?}"
                    ))
                }
            }
        }
    }
    None
}

#[test]
fn hostile_programs() {
    let e2e = Path::new(env!("CARGO_MANIFEST_DIR"));
    let filter = std::env::var("QUILLET_E2E_CASE").unwrap_or_default();
    let cases: Vec<Case> = cases()
        .into_iter()
        .filter(|c| c.name.contains(&filter))
        .collect();
    assert!(!cases.is_empty(), "no hostile cases match {filter:?}");

    let artifacts = build_artifacts(&e2e.join("../.."), "e2e-hostile");
    let out_dir = artifacts.deps.join("../e2e-hostile-out");
    std::fs::create_dir_all(&out_dir).expect("output directory");

    let reports = check_in_parallel(&cases, 8, |case| check_case(case, &artifacts, &out_dir));
    assert!(
        reports.is_empty(),
        "{} of {} hostile programs failed:\n{}",
        reports.len(),
        cases.len(),
        reports.join("\n")
    );
}
