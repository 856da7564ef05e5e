//! The proc macro's ids as the build script writes them from the macro table.

use crate::macros::macro_ids;

#[test]
fn ids_are_the_rows_numbers_and_every_row_needs_its_fn() {
    // The project's table reads, preprocessor lines and all; each id carries
    // whether its macro reads its input's texts.
    let ids = macro_ids(include_str!("../../../src/macros/macros.def"))
        .expect("the project's table reads");
    for id in [
        "pub(crate) const __concatcp_impl: MacroId = MacroId { row: 0, reads_texts: true };",
        "pub(crate) const __writec_impl: MacroId = MacroId { row: 5, reads_texts: true };",
        "pub(crate) const respan_to: MacroId = MacroId { row: 6, reads_texts: false };",
    ] {
        assert!(ids.contains(id), "{id} in {ids}");
    }

    // Both forms of row, with either word for the texts; comments,
    // preprocessor lines with their continuations, blank lines, CRLF line
    // ends and spaces around the fields.
    let ids = macro_ids(
        "// a\r\n#ifndef X\r\n#define X(a) \\\r\n    Y(a)\r\n#endif\r\n\r\n  \
         QUILLET_MACRO( A , a_impl , 3 , false , R , e , f )  \r\n// b\n\
         QUILLET_ABORTING_MACRO(B, b, 10, true, e)\n#undef X",
    )
    .expect("reads");
    assert!(
        ids.contains("const a_impl: MacroId = MacroId { row: 0, reads_texts: false };"),
        "{ids}"
    );
    assert!(
        ids.contains("const b: MacroId = MacroId { row: 1, reads_texts: true };"),
        "{ids}"
    );
    assert!(ids.contains("&[crate::a_impl, crate::b, ];"), "{ids}");
}

#[test]
fn a_line_that_is_no_row_stops_the_build_at_that_line() {
    for (line, table) in [
        (1, "QUILLET_MACRO(A, a, 3, true, R, e, f"),
        (2, "// rows\nQUILLET_MACRO(A, a, 3)"),
        (1, "QUILLET_MACRO(A, a, 3, true, R, e, f, g)"),
        (1, "QUILLET_MACRO(A, 1a, 3, true, R, e, f)"),
        (1, "QUILLET_MACRO(A, a-b, 3, true, R, e, f)"),
        (1, "QUILLET_MACRO(A, a, x, true, R, e, f)"),
        (1, "QUILLET_MACRO(A, a, , true, R, e, f)"),
        (1, "QUILLET_MACRO(A, a, 3, true, R, e, f::g)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, true, R, e, f)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, true)"),
        // The texts column: `true` or `false` and nothing else, and not
        // left out (the rows of the form before it).
        (1, "QUILLET_MACRO(A, a, 3, R, e, f)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, e)"),
        (1, "QUILLET_MACRO(A, a, 3, yes, R, e, f)"),
        (1, "QUILLET_MACRO(A, a, 3, True, R, e, f)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, 0, e)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, falsey, e)"),
        (1, "QUILLET_ABORTING_MACRO(A, a, 3, , e)"),
        (
            3,
            "QUILLET_MACRO(A, a, 3, true, R, e, f)\n\nQUILLET_OTHER(B, b, 3, true, e)",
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
