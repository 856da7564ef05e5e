//! The proc macro's ids as the build script writes them from the macro table.

use crate::macros::macro_ids;

#[test]
fn ids_are_the_rows_numbers_and_every_row_needs_its_fn() {
    let table = include_str!("../../../src/macros/macros.def");
    let ids = macro_ids(table).expect("the project's table reads");
    for (n, name) in [
        "__concatcp_impl",
        "__formatcp_impl",
        "__formatc_impl",
        "__formatc_if_impl",
        "__formatcp_if_impl",
        "__writec_impl",
        "respan_to",
    ]
    .iter()
    .enumerate()
    {
        let id = format!("pub(crate) const {name}: MacroId = MacroId({n});");
        assert!(ids.contains(&id), "{id} in\n{ids}");
        assert!(
            ids.contains(&format!("crate::{name}, ")),
            "{name}'s fn in\n{ids}"
        );
    }

    // Comments, blank lines, CRLF line ends and spaces around the fields.
    let ids = macro_ids(
        "// a\r\n\r\n  QUILLET_MACRO( A , a_impl , 3 )  \r\n// b\nQUILLET_MACRO(B, b, 10)",
    )
    .expect("reads");
    assert!(ids.contains("const a_impl: MacroId = MacroId(0);"), "{ids}");
    assert!(ids.contains("const b: MacroId = MacroId(1);"), "{ids}");
    assert!(ids.contains("&[crate::a_impl, crate::b, ];"), "{ids}");
}

#[test]
fn a_line_that_is_no_row_stops_the_build_at_that_line() {
    for (line, table) in [
        (1, "QUILLET_MACRO(A, a, 3"),
        (2, "// rows\nQUILLET_MACRO(A, a)"),
        (1, "QUILLET_MACRO(A, a, 3, 4)"),
        (1, "QUILLET_MACRO(A, 1a, 3)"),
        (1, "QUILLET_MACRO(A, a-b, 3)"),
        (1, "QUILLET_MACRO(A, a, x)"),
        (1, "QUILLET_MACRO(A, a, )"),
        (3, "QUILLET_MACRO(A, a, 3)\n\n# comment"),
        (1, "/ comment"),
    ] {
        let message = macro_ids(table).expect_err(table);
        let expected =
            format!("quillet_proc_macros: line {line} of src/macros/macros.def is neither a row");
        assert!(message.starts_with(&expected), "{table:?}: {message}");
    }
}
