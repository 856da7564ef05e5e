//! The macros' ids, read from the one table of the exported macros,
//! `src/macros/macros.def`, when the crate is compiled: a macro's id is the
//! number of its row (the first row is 0), as on the C++ side, which takes
//! its own ids from the same rows. Each `#[proc_macro]` fn of `src/lib.rs`
//! takes its id as `const ID: MacroId = macro_id("its_name")`, which does
//! not compile unless the name is a row; and `src/lib.rs` is read here too,
//! so that the crate does not compile unless its `#[proc_macro]` fns and the
//! table's rows are the same macros, each fn with its own row's id. Adding a
//! macro is one row, its C++ code and its fn.
//!
//! A row is one line `QUILLET_MACRO(CppId, macro_name, answer_bytes_per_input_byte)`;
//! every other line is blank or a `//` comment. Only the name is read here.

/// The number of one of the core's macros, as the C++ side numbers it.
#[derive(Clone, Copy)]
pub(crate) struct MacroId(u32);

impl MacroId {
    pub(super) fn number(self) -> u32 {
        self.0
    }
}

const TABLE: &[u8] = include_bytes!("../macros/macros.def");
const LIB_RS: &[u8] = include_bytes!("../lib.rs");

/// The id of the macro `name`, at compile time; does not compile unless
/// `name` is a row of `src/macros/macros.def`.
pub(crate) const fn macro_id(name: &str) -> MacroId {
    let name = name.as_bytes();
    match read_table(TABLE, name, 0, name.len()) {
        // Every id is below the number of entry points: the check that
        // counts them makes every row an entry point's.
        Ok(Rows {
            found: Some(row), ..
        }) if row < ENTRY_POINTS => MacroId(row),
        Ok(_) => panic!("the macro is not a row of src/macros/macros.def"),
        Err(_) => {
            panic!("a line of src/macros/macros.def is neither a row, a `//` comment nor blank")
        }
    }
}

/// How many entry points `src/lib.rs` has, found by checking its
/// `#[proc_macro]` fns against the rows of the table: the crate does not
/// compile unless they are the same macros.
const ENTRY_POINTS: u32 = match check_entry_points(LIB_RS, TABLE) {
    Ok(entry_points) => entry_points,
    Err(EntryFault::Table) => {
        panic!("a line of src/macros/macros.def is neither a row, a `//` comment nor blank")
    }
    Err(EntryFault::AttributeWithoutFn) => {
        panic!("a #[proc_macro] attribute in src/lib.rs is not followed by a `pub fn`")
    }
    Err(EntryFault::FnNotARow) => {
        panic!("a #[proc_macro] fn of src/lib.rs is not a row of src/macros/macros.def")
    }
    Err(EntryFault::FnWithoutId) => {
        panic!("a #[proc_macro] fn of src/lib.rs does not take its id by macro_id(\"its name\")")
    }
    Err(EntryFault::IdOfAnotherRow) => {
        panic!("a #[proc_macro] fn of src/lib.rs takes the id of another macro")
    }
    Err(EntryFault::RowWithoutFn) => {
        panic!("a row of src/macros/macros.def has no #[proc_macro] fn in src/lib.rs")
    }
};

/// What is wrong with a table line.
#[derive(Debug, PartialEq)]
struct BadLine;

/// What keeps the entry points and the table apart.
#[derive(Debug, PartialEq)]
enum EntryFault {
    Table,
    AttributeWithoutFn,
    FnNotARow,
    FnWithoutId,
    IdOfAnotherRow,
    RowWithoutFn,
}

// Byte ranges of a text, `start..end`, stand in for slices below: a const
// fn on Rust 1.63 cannot slice or use iterators.

/// Where the line starting at `start` ends (its `\n`, or the text's end).
const fn line_end(text: &[u8], start: usize) -> usize {
    // The length once: the compile-time interpreter has a step limit (on
    // Rust 1.63), and this loop runs over every byte of src/lib.rs.
    let len = text.len();
    let mut end = start;
    while end < len && text[end] != b'\n' {
        end += 1;
    }
    end
}

const fn is_space(byte: u8) -> bool {
    byte == b' ' || byte == b'\t' || byte == b'\r'
}

/// The range without its leading and trailing blanks (a `\r` of a CRLF line
/// is one).
const fn trim(text: &[u8], start: usize, end: usize) -> (usize, usize) {
    let (mut start, mut end) = (start, end);
    while start < end && is_space(text[start]) {
        start += 1;
    }
    while end > start && is_space(text[end - 1]) {
        end -= 1;
    }
    (start, end)
}

/// Whether `text[start..end]` starts with `prefix`.
const fn starts_with(text: &[u8], start: usize, end: usize, prefix: &[u8]) -> bool {
    if end - start < prefix.len() {
        return false;
    }
    let mut i = 0;
    while i < prefix.len() {
        if text[start + i] != prefix[i] {
            return false;
        }
        i += 1;
    }
    true
}

/// Whether `text[start..end]` is `other`.
const fn same(text: &[u8], start: usize, end: usize, other: &[u8]) -> bool {
    end - start == other.len() && starts_with(text, start, end, other)
}

/// Whether `a[a_start..a_end]` and `b[b_start..b_end]` are the same bytes.
const fn same_range(
    a: &[u8],
    a_start: usize,
    a_end: usize,
    b: &[u8],
    b_start: usize,
    b_end: usize,
) -> bool {
    if a_end - a_start != b_end - b_start {
        return false;
    }
    let mut i = 0;
    while i < a_end - a_start {
        if a[a_start + i] != b[b_start + i] {
            return false;
        }
        i += 1;
    }
    true
}

/// Where the first `byte` of `text[start..end]` lies, or `end`.
const fn find_byte(text: &[u8], start: usize, end: usize, byte: u8) -> usize {
    let mut at = start;
    while at < end && text[at] != byte {
        at += 1;
    }
    at
}

/// Whether `text[start..end]` is a Rust identifier of ASCII letters, digits
/// and `_` (what a row's two names are).
const fn is_identifier(text: &[u8], start: usize, end: usize) -> bool {
    if start == end || text[start].is_ascii_digit() {
        return false;
    }
    let mut i = start;
    while i < end {
        let byte = text[i];
        if !(byte.is_ascii_alphanumeric() || byte == b'_') {
            return false;
        }
        i += 1;
    }
    true
}

/// Whether `text[start..end]` is one or more decimal digits.
const fn is_number(text: &[u8], start: usize, end: usize) -> bool {
    if start == end {
        return false;
    }
    let mut i = start;
    while i < end {
        if !text[i].is_ascii_digit() {
            return false;
        }
        i += 1;
    }
    true
}

/// The table line `table[start..end]`: the range of its macro name if it
/// is a row, None if it is blank or a comment.
const fn row_name(
    table: &[u8],
    start: usize,
    end: usize,
) -> Result<Option<(usize, usize)>, BadLine> {
    const OPEN: &[u8] = b"QUILLET_MACRO(";
    let (start, end) = trim(table, start, end);
    if start == end || starts_with(table, start, end, b"//") {
        return Ok(None);
    }
    if !starts_with(table, start, end, OPEN) || table[end - 1] != b')' {
        return Err(BadLine);
    }
    let inside = end - 1;
    let first_comma = find_byte(table, start + OPEN.len(), inside, b',');
    if first_comma == inside {
        return Err(BadLine);
    }
    let second_comma = find_byte(table, first_comma + 1, inside, b',');
    if second_comma == inside {
        return Err(BadLine);
    }
    let (id, id_end) = trim(table, start + OPEN.len(), first_comma);
    let (name, name_end) = trim(table, first_comma + 1, second_comma);
    let (ratio, ratio_end) = trim(table, second_comma + 1, inside);
    if is_identifier(table, id, id_end)
        && is_identifier(table, name, name_end)
        && is_number(table, ratio, ratio_end)
    {
        Ok(Some((name, name_end)))
    } else {
        Err(BadLine)
    }
}

/// The rows of a table.
struct Rows {
    /// How many there are.
    count: u32,
    /// The number of the row that names the macro looked for, if one does.
    found: Option<u32>,
}

/// Reads `table`, looking for the row of the macro named
/// `text[name..name_end]`; every line must be a row, a comment or blank.
const fn read_table(
    table: &[u8],
    text: &[u8],
    name: usize,
    name_end: usize,
) -> Result<Rows, BadLine> {
    let mut rows = Rows {
        count: 0,
        found: None,
    };
    let mut line = 0;
    while line < table.len() {
        let end = line_end(table, line);
        match row_name(table, line, end) {
            Ok(Some((at, at_end))) => {
                if rows.found.is_none() && same_range(table, at, at_end, text, name, name_end) {
                    rows.found = Some(rows.count);
                }
                rows.count += 1;
            }
            Ok(None) => {}
            Err(fault) => return Err(fault),
        }
        line = end + 1;
    }
    Ok(rows)
}

/// Where the reading of `src/lib.rs` is.
#[derive(Clone, Copy)]
enum Reading {
    /// Between entry points.
    Outside,
    /// After a `#[proc_macro]` line, before its fn (other attributes and
    /// comments may come between).
    Attribute,
    /// Inside the entry point named `lib[start..end]`, before its id.
    Function(usize, usize),
}

/// Checks the `#[proc_macro]` fns of `lib` (the text of `src/lib.rs`)
/// against the rows of `table`: every fn names a row and takes its id by
/// `macro_id("its name")`, and there are as many fns as rows (the compiler
/// sees to it that no two fns have one name, so every row then has its
/// fn). Returns the number of entry points.
const fn check_entry_points(lib: &[u8], table: &[u8]) -> Result<u32, EntryFault> {
    const ATTRIBUTE: &[u8] = b"#[proc_macro]";
    const FUNCTION: &[u8] = b"pub fn ";
    const ID: &[u8] = b"macro_id(\"";
    // No row names the empty text: this only counts them.
    let rows = match read_table(table, b"", 0, 0) {
        Ok(rows) => rows.count,
        Err(_) => return Err(EntryFault::Table),
    };
    let mut entry_points = 0;
    let mut reading = Reading::Outside;
    let mut start = 0;
    while start < lib.len() {
        let end = line_end(lib, start);
        let (line, line_end) = trim(lib, start, end);
        let is_attribute = same(lib, line, line_end, ATTRIBUTE);
        reading = match reading {
            Reading::Outside if is_attribute => Reading::Attribute,
            Reading::Outside => Reading::Outside,
            Reading::Attribute => {
                if starts_with(lib, line, line_end, FUNCTION) {
                    let name = line + FUNCTION.len();
                    let name_end = find_byte(lib, name, line_end, b'(');
                    let (name, name_end) = trim(lib, name, name_end);
                    match read_table(table, lib, name, name_end) {
                        Ok(Rows { found: Some(_), .. }) => {}
                        Ok(_) => return Err(EntryFault::FnNotARow),
                        Err(_) => return Err(EntryFault::Table),
                    }
                    entry_points += 1;
                    Reading::Function(name, name_end)
                } else if starts_with(lib, line, line_end, b"#[")
                    || starts_with(lib, line, line_end, b"//")
                {
                    Reading::Attribute
                } else {
                    return Err(EntryFault::AttributeWithoutFn);
                }
            }
            Reading::Function(..) if is_attribute => return Err(EntryFault::FnWithoutId),
            Reading::Function(name, name_end) => {
                let mut at = line;
                let mut found = line_end;
                while at < line_end {
                    if starts_with(lib, at, line_end, ID) {
                        found = at;
                        break;
                    }
                    at += 1;
                }
                if found == line_end {
                    Reading::Function(name, name_end)
                } else {
                    let id = found + ID.len();
                    let id_end = find_byte(lib, id, line_end, b'"');
                    if !same_range(lib, id, id_end, lib, name, name_end) {
                        return Err(EntryFault::IdOfAnotherRow);
                    }
                    Reading::Outside
                }
            }
        };
        start = end + 1;
    }
    match reading {
        Reading::Outside => {}
        Reading::Attribute => return Err(EntryFault::AttributeWithoutFn),
        Reading::Function(..) => return Err(EntryFault::FnWithoutId),
    }
    if entry_points != rows {
        return Err(EntryFault::RowWithoutFn);
    }
    Ok(entry_points)
}

#[cfg(test)]
mod tests {
    use super::*;

    const TABLE: &str = "// The macros.\n\
        \n\
        QUILLET_MACRO(First, first_macro, 6)\r\n\
        // QUILLET_MACRO(Gone, gone, 1)\n\
        \t QUILLET_MACRO( Second , second ,16 ) \n\
        QUILLET_MACRO(Third, third, 1)";

    fn row(table: &str, name: &str) -> Result<Option<u32>, BadLine> {
        let rows = read_table(table.as_bytes(), name.as_bytes(), 0, name.len())?;
        Ok(rows.found)
    }

    #[test]
    fn rows_are_numbered_in_order_past_comments_and_blanks() {
        let cases = [
            ("first_macro", Some(0)),
            ("second", Some(1)),
            ("third", Some(2)),
            ("gone", None),
            ("First", None),
            ("first", None),
            ("", None),
        ];
        for (name, want) in cases {
            assert_eq!(row(TABLE, name), Ok(want), "{name:?}");
        }
        assert_eq!(
            read_table(TABLE.as_bytes(), b"", 0, 0).map(|rows| rows.count),
            Ok(3)
        );
    }

    #[test]
    fn a_line_that_is_no_row_is_refused() {
        for line in [
            "QUILLET_MACRO(A, a)",
            "QUILLET_MACRO(A, a, 1, 2)",
            "QUILLET_MACRO(A, a, x)",
            "QUILLET_MACRO(A, a, )",
            "QUILLET_MACRO(A, a, 1",
            "QUILLET_MACRO(A, 9a, 1)",
            "QUILLET_MACRO(A, a-b, 1)",
            "QUILLET_MACRO(, a, 1)",
            "QUILLET_MACRO A, a, 1)",
            "# a comment",
            "/ a comment",
        ] {
            let table = format!("QUILLET_MACRO(Z, z, 1)\n{line}\n");
            assert_eq!(row(&table, "z"), Err(BadLine), "{line:?}");
        }
    }

    /// A src/lib.rs with an entry point for each (fn name, the name its id
    /// is taken by), in the layout of the real one.
    fn lib(entry_points: &[(&str, &str)]) -> String {
        let mut text = String::from("//! The crate.\n\nuse proc_macro::TokenStream;\n\n");
        for (name, id) in entry_points {
            text += &format!(
                "/// Docs of {name}, with `#[proc_macro]` in them.\n\
                 ///\n\
                 /// ```\n\
                 /// pub fn {id}() {{}}\n\
                 /// ```\n\
                 #[proc_macro]\n\
                 pub fn {name}(input: TokenStream) -> TokenStream {{\n    \
                     const ID: MacroId = macro_id(\"{id}\");\n    \
                     expand(ID, input)\n\
                 }}\n\n"
            );
        }
        text
    }

    fn check(lib: &str) -> Result<u32, EntryFault> {
        check_entry_points(lib.as_bytes(), TABLE.as_bytes())
    }

    #[test]
    fn entry_points_and_rows_must_be_the_same_macros() {
        let all = [
            ("first_macro", "first_macro"),
            ("second", "second"),
            ("third", "third"),
        ];
        assert_eq!(check(&lib(&all)), Ok(3));
        assert_eq!(check(&lib(&all).replace('\n', "\r\n")), Ok(3), "CRLF lines");
        let more_attributes = lib(&all).replace(
            "#[proc_macro]\npub fn second",
            "#[proc_macro]\n// A comment.\n#[doc(hidden)]\npub fn second",
        );
        assert_eq!(check(&more_attributes), Ok(3), "attributes between");

        let cases: [(&str, String, EntryFault); 6] = [
            (
                "a row without its fn",
                lib(&all[..2]),
                EntryFault::RowWithoutFn,
            ),
            (
                "a fn that is no row",
                lib(&[all[0], all[1], all[2], ("fourth", "fourth")]),
                EntryFault::FnNotARow,
            ),
            (
                "a fn with another row's id",
                lib(&[all[0], ("second", "third"), all[2]]),
                EntryFault::IdOfAnotherRow,
            ),
            (
                "a fn with no id",
                lib(&all).replacen("macro_id(\"second\")", "MacroId(1)", 1),
                EntryFault::FnWithoutId,
            ),
            (
                "the last fn with no id",
                lib(&all).replacen("macro_id(\"third\")", "MacroId(2)", 1),
                EntryFault::FnWithoutId,
            ),
            (
                "an attribute without a fn",
                lib(&all).replacen("\npub fn second", "\nfn second", 1),
                EntryFault::AttributeWithoutFn,
            ),
        ];
        for (what, lib, fault) in cases {
            assert_eq!(check(&lib), Err(fault), "{what}");
        }
        let bad_table = format!("{TABLE}\nQUILLET_MACRO(Fourth, fourth)\n");
        assert_eq!(
            check_entry_points(lib(&all).as_bytes(), bad_table.as_bytes()),
            Err(EntryFault::Table)
        );
    }
}
