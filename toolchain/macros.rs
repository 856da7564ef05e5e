//! The proc macro's ids, written by `build.rs` from the table of exported
//! macros, `src/macros/macros.def`, whose rows the C++ side includes for its
//! own ids, names, answer-size guesses and dispatch. A row is one line
//! `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte,
//! reads_texts, Record, expansion, fallback)` or
//! `QUILLET_ABORTING_MACRO(CppId, macro_name, answer_bytes_per_input_byte,
//! reads_texts, expansion)`; every other line is blank, a `//` comment or a
//! preprocessor line (with its `\` continuations), which the C++ compiler
//! checks. A macro's id is the number of its row, the first being 0, on both
//! sides, and it carries the row's `reads_texts` (`true` or `false`, the same
//! word in Rust), which tells the compiler side whether to send the texts.
//!
//! The ids are written here rather than read from the table by `const fn`s
//! in the crate: such a reading took rustc 0.055 s of constant evaluation
//! at every build of the crate, which a user's clean build waits for; the
//! build script does it in microseconds, with the table in hand anyway.
//!
//! Written to the rules of `toolchain/text.rs`.

use crate::text::{cat, ends_with, find_byte, line_end, list, number, occurs_at, same, trim};

/// The Rust source of the ids, for `include!` in the proc macro: a module
/// `ids` with a `MacroId` constant named after each row's macro, holding
/// its row's number and its `reads_texts` (so a `#[proc_macro]` fn naming a
/// macro that is no row does not compile), and an array of every row's
/// entry point (so a row without its `#[proc_macro]` fn does not compile).
/// Or the message for the first line that is neither a row, a `//` comment,
/// a preprocessor line nor blank.
pub fn macro_ids(table: &str) -> Result<&'static str, &'static str> {
    let ids: &mut Vec<&str> = list(16);
    let entry_points: &mut Vec<&str> = list(16);
    let mut start: usize = 0;
    let mut line_number: usize = 0;
    let mut continued = false;
    while start < table.len() {
        let end = line_end(table, start);
        line_number += 1;
        let line = trim(&table[start..end]);
        start = end + 1;
        let directive = continued || occurs_at(line, 0, "#");
        continued = directive && ends_with(line, "\\");
        if directive || line.is_empty() || occurs_at(line, 0, "//") {
            continue;
        }
        let (name, reads_texts) = match row_fields(line) {
            Some(fields) => fields,
            None => {
                return Err(cat(&[
                    "quillet_proc_macros: line ",
                    number(line_number),
                    " of src/macros/macros.def is neither a row \
                     `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte, \
                     reads_texts, Record, expansion, fallback)` or `QUILLET_ABORTING_MACRO(CppId, \
                     macro_name, answer_bytes_per_input_byte, reads_texts, expansion)`, \
                     a `//` comment, a preprocessor line nor blank: ",
                    line,
                ]))
            }
        };
        ids.push(cat(&[
            "    pub(crate) const ",
            name,
            ": MacroId = MacroId { row: ",
            number(ids.len()),
            ", reads_texts: ",
            reads_texts,
            " };\n",
        ]));
        entry_points.push(cat(&["crate::", name, ", "]));
    }
    let parts: &mut Vec<&str> = list(ids.len() + entry_points.len() + 8);
    parts.push(
        "// Written by build.rs from src/macros/macros.def: a macro's id is the\n\
         // number of its row, as on the C++ side, with its row's reads_texts.\n\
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

/// The macro name and the `reads_texts` of a row, if `line` is one:
/// `QUILLET_MACRO(` with seven comma-separated fields or
/// `QUILLET_ABORTING_MACRO(` with five, and `)`; the third field a number,
/// the fourth `true` or `false`, every other an identifier.
fn row_fields(line: &str) -> Option<(&str, &str)> {
    let (head, field_count) = if occurs_at(line, 0, "QUILLET_MACRO(") {
        ("QUILLET_MACRO(", 7)
    } else if occurs_at(line, 0, "QUILLET_ABORTING_MACRO(") {
        ("QUILLET_ABORTING_MACRO(", 5)
    } else {
        return None;
    };
    if !ends_with(line, ")") {
        return None;
    }
    let inner = &line[head.len()..line.len() - 1];
    let fields: &mut Vec<&str> = list(field_count);
    let mut field_start: usize = 0;
    while field_start <= inner.len() {
        let comma = find_byte(inner, field_start, b',');
        fields.push(trim(&inner[field_start..comma]));
        field_start = comma + 1;
    }
    if fields.len() != field_count {
        return None;
    }
    let mut field: usize = 0;
    while field < field_count {
        let readable = if field == 2 {
            is_number(fields[field])
        } else if field == 3 {
            same(fields[field], "true") || same(fields[field], "false")
        } else {
            is_identifier(fields[field])
        };
        if !readable {
            return None;
        }
        field += 1;
    }
    Some((fields[1], fields[3]))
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
