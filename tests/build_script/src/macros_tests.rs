//! The proc macro's ids as the build script writes them from the macro table.

use crate::macros::macro_ids;

#[test]
fn ids_are_the_rows_numbers_and_every_row_needs_its_fn() {
    // The project's table reads, preprocessor lines and all.
    let ids = macro_ids(include_str!("../../../src/macros/macros.def"))
        .expect("the project's table reads");
    assert!(
        ids.contains("pub(crate) const __concatcp_impl: MacroId = MacroId(0);"),
        "{ids}"
    );

    // Both forms of row; comments, preprocessor lines with their
    // continuations, blank lines, CRLF line ends and spaces around the fields.
    let ids = macro_ids(
        "// a\r\n#ifndef X\r\n#define X(a) \\\r\n    Y(a)\r\n#endif\r\n\r\n  \
         QUILLET_MACRO( A , a_impl , 3 , R , e , f )  \r\n// b\n\
         QUILLET_ABORTING_MACRO(B, b, 10, e)\n#undef X",
    )
    .expect("reads");
    assert!(ids.contains("const a_impl: MacroId = MacroId(0);"), "{ids}");
    assert!(ids.contains("const b: MacroId = MacroId(1);"), "{ids}");
    assert!(ids.contains("&[crate::a_impl, crate::b, ];"), "{ids}");
}

#[test]
fn a_line_that_is_no_row_stops_the_build_at_that_line() {
    for (line, table) in [
        (1, "QUILLET_MACRO(A, a, 3, R, e, f"),
        (2, "// rows\nQUILLET_MACRO(A, a, 3)"),
        (1, "QUILLET_MACRO(A, a, 3, R, e, f, g)"),
        (1, "QUILLET_MACRO(A, 1a, 3, R, e, f)"),
        (1, "QUILLET_MACRO(A, a-b, 3, R, e, f)"),
        (1, "QUILLET_MACRO(A, a, x, R, e, f)"),
        (1, "QUILLET_MACRO(A, a, , R, e, f)"),
        (1, "QUILLET_MACRO(A, a, 3, R, e, f::g)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, R, e, f)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3)"),
        (
            3,
            "QUILLET_MACRO(A, a, 3, R, e, f)\n\nQUILLET_OTHER(B, b, 3, e)",
        ),
        (3, "#define X \\\n  continued\nnot a row"),
        (1, "/ comment"),
    ] {
        let message = macro_ids(table).expect_err(table);
        let expected =
            format!("quillet_proc_macros: line {line} of src/macros/macros.def is neither a row");
        assert!(message.starts_with(&expected), "{table:?}: {message}");
    }
}
