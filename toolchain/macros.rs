//! The proc macro's ids, written by `build.rs` from the table of exported
//! macros, `src/macros/macros.def`, whose rows the C++ side includes for its
//! own ids, names, answer-size guesses and dispatch. A row is one line
//! `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte)`; every
//! other line is blank or a `//` comment. A macro's id is the number of its
//! row, the first being 0, on both sides.
//!
//! The ids are written here rather than read from the table by `const fn`s
//! in the crate: such a reading took rustc 0.055 s of constant evaluation
//! at every build of the crate, which a user's clean build waits for; the
//! build script does it in microseconds, with the table in hand anyway.
//!
//! Written to the rules of `toolchain/text.rs`.

use crate::text::{cat, list, number, occurs_at, trim};

/// The Rust source of the ids, for `include!` in the proc macro: a module
/// `ids` with a `MacroId` constant named after each row's macro (so a
/// `#[proc_macro]` fn naming a macro that is no row does not compile), and
/// an array of every row's entry point (so a row without its `#[proc_macro]`
/// fn does not compile). Or the message for the first line that is neither
/// a row, a `//` comment nor blank.
pub fn macro_ids(table: &str) -> Result<&'static str, &'static str> {
    let ids: &mut Vec<&str> = list(16);
    let entry_points: &mut Vec<&str> = list(16);
    let bytes = table.as_bytes();
    let mut start: usize = 0;
    let mut line_number: usize = 0;
    while start < bytes.len() {
        let mut end = start;
        while end < bytes.len() && bytes[end] != b'\n' {
            end += 1;
        }
        line_number += 1;
        let line = trim(&table[start..end]);
        start = end + 1;
        if line.is_empty() || occurs_at(line, 0, "//") {
            continue;
        }
        let name = match row_name(line) {
            Some(name) => name,
            None => {
                return Err(cat(&[
                    "quillet_proc_macros: line ",
                    number(line_number),
                    " of src/macros/macros.def is neither a row \
                     `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte)`, \
                     a `//` comment nor blank: ",
                    line,
                ]))
            }
        };
        ids.push(cat(&[
            "    pub(crate) const ",
            name,
            ": MacroId = MacroId(",
            number(ids.len()),
            ");\n",
        ]));
        entry_points.push(cat(&["crate::", name, ", "]));
    }
    let parts: &mut Vec<&str> = list(ids.len() + entry_points.len() + 8);
    parts.push(
        "// Written by build.rs from src/macros/macros.def: a macro's id is the\n\
         // number of its row, as on the C++ side.\n\
         #[allow(non_upper_case_globals)]\n\
         pub(crate) mod ids {\n    use super::MacroId;\n",
    );
    parts.extend_from_slice(ids);
    parts.push(
        "}\n\n// Every row's entry point, which src/lib.rs must define.\n\
         const _: &[fn(proc_macro::TokenStream) -> proc_macro::TokenStream] = &[",
    );
    parts.extend_from_slice(entry_points);
    parts.push("];\n");
    Ok(cat(parts))
}

/// The macro name of a row `QUILLET_MACRO(CppId, name, ratio)`, if `line`
/// is one: three comma-separated fields, the first two identifiers and the
/// third a number.
fn row_name(line: &str) -> Option<&str> {
    const HEAD: &str = "QUILLET_MACRO(";
    if !occurs_at(line, 0, HEAD) || line.as_bytes()[line.len() - 1] != b')' {
        return None;
    }
    let inner = &line[HEAD.len()..line.len() - 1];
    let fields: &mut Vec<&str> = list(3);
    let bytes = inner.as_bytes();
    let mut field_start: usize = 0;
    let mut i: usize = 0;
    while i <= bytes.len() {
        if i == bytes.len() || bytes[i] == b',' {
            fields.push(trim(&inner[field_start..i]));
            field_start = i + 1;
        }
        i += 1;
    }
    if fields.len() != 3 || !is_identifier(fields[0]) || !is_identifier(fields[1]) {
        return None;
    }
    for byte in fields[2].as_bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
    }
    if fields[2].is_empty() {
        return None;
    }
    Some(fields[1])
}

/// Whether `text` is an ASCII identifier.
fn is_identifier(text: &str) -> bool {
    let bytes = text.as_bytes();
    if bytes.is_empty() || bytes[0].is_ascii_digit() {
        return false;
    }
    for byte in bytes {
        if !(byte.is_ascii_alphanumeric() || *byte == b'_') {
            return false;
        }
    }
    true
}
