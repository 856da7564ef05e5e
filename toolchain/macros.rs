//! The proc macro's ids, written by `build.rs` from the table of exported
//! macros, `src/macros/macros.def`, whose rows the C++ side includes for its
//! own ids, names, answer-size guesses and dispatch. A row is one line
//! `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte, Record,
//! expansion, fallback)` or `QUILLET_ABORTING_MACRO(CppId, macro_name,
//! answer_bytes_per_input_byte, expansion)`; every other line is blank, a
//! `//` comment or a preprocessor line (with its `\` continuations), which
//! the C++ compiler checks. A macro's id is the number of its row, the first
//! being 0, on both sides.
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
/// a row, a `//` comment, a preprocessor line nor blank.
pub fn macro_ids(table: &str) -> Result<&'static str, &'static str> {
    let ids: &mut Vec<&str> = list(16);
    let entry_points: &mut Vec<&str> = list(16);
    let bytes = table.as_bytes();
    let mut start: usize = 0;
    let mut line_number: usize = 0;
    let mut continued = false;
    while start < bytes.len() {
        let mut end = start;
        while end < bytes.len() && bytes[end] != b'\n' {
            end += 1;
        }
        line_number += 1;
        let line = trim(&table[start..end]);
        start = end + 1;
        let directive = continued || occurs_at(line, 0, "#");
        continued = directive && line.as_bytes().last() == Some(&b'\\');
        if directive || line.is_empty() || occurs_at(line, 0, "//") {
            continue;
        }
        let name = match row_name(line) {
            Some(name) => name,
            None => {
                return Err(cat(&[
                    "quillet_proc_macros: line ",
                    number(line_number),
                    " of src/macros/macros.def is neither a row \
                     `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte, \
                     Record, expansion, fallback)` or `QUILLET_ABORTING_MACRO(CppId, \
                     macro_name, answer_bytes_per_input_byte, expansion)`, \
                     a `//` comment, a preprocessor line nor blank: ",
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

/// The macro name of a row, if `line` is one: `QUILLET_MACRO(` with six
/// comma-separated fields or `QUILLET_ABORTING_MACRO(` with four, and `)`;
/// the third field a number, every other an identifier.
fn row_name(line: &str) -> Option<&str> {
    let (head, field_count) = if occurs_at(line, 0, "QUILLET_MACRO(") {
        ("QUILLET_MACRO(", 6)
    } else if occurs_at(line, 0, "QUILLET_ABORTING_MACRO(") {
        ("QUILLET_ABORTING_MACRO(", 4)
    } else {
        return None;
    };
    if line.as_bytes()[line.len() - 1] != b')' {
        return None;
    }
    let inner = &line[head.len()..line.len() - 1];
    let fields: &mut Vec<&str> = list(field_count);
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
    if fields.len() != field_count {
        return None;
    }
    let mut field: usize = 0;
    while field < field_count {
        let readable = if field == 2 {
            is_number(fields[field])
        } else {
            is_identifier(fields[field])
        };
        if !readable {
            return None;
        }
        field += 1;
    }
    Some(fields[1])
}

/// Whether `text` is a decimal number.
fn is_number(text: &str) -> bool {
    let bytes = text.as_bytes();
    let mut i: usize = 0;
    while i < bytes.len() {
        if !bytes[i].is_ascii_digit() {
            return false;
        }
        i += 1;
    }
    !bytes.is_empty()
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
