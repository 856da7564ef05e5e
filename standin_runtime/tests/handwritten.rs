//! The code that the procedural macros generate, written out by hand in their exact shapes, run
//! against the stand-in runtime and compared with `std::format!`.
//!
//! The conditional constant format declares `let mut len = 0usize;` without an `allow`; in real
//! expansions the lints stay quiet because the code comes from another crate's macro. The outer
//! parentheses of every expansion, the one-arm `match` and the `loop` that always breaks would
//! trip `unused_parens` and clippy here for the same reason.
#![allow(unused_mut, unused_variables, unused_parens)]
#![allow(
    clippy::double_parens,
    clippy::match_single_binding,
    clippy::unit_arg,
    clippy::never_loop
)]

use standin_runtime as __qx_osRcTFl4A;
use standin_runtime::{Error, FormattingFlags, StrWriter};

/// `__formatcp_impl` of `("a{<form>}"), ($expr)`.
#[rustfmt::skip]
macro_rules! formatcp_shape {
    ($expr:expr, $method:ident, $flags:ident) => {
        ( { #[doc(hidden)] #[allow(unused_mut, non_snake_case)] const CONCATP_NHPMWYD3NJA: &[__qx_osRcTFl4A::pmr::PArgument] = { let mut len = 0usize; let __quillet_local_0 = $expr; &[__qx_osRcTFl4A::pmr::PConvWrapper("a").to_pargument_display(__qx_osRcTFl4A::pmr::FormattingFlags::NEW), __qx_osRcTFl4A::pmr::PConvWrapper(__quillet_local_0).$method(__qx_osRcTFl4A::pmr::FormattingFlags::$flags)] }; __qx_osRcTFl4A::__concatcp_inner!(CONCATP_NHPMWYD3NJA) } )
    };
}

/// `__formatc_impl` of `("a{<form>}"), ($expr)`.
#[rustfmt::skip]
macro_rules! formatc_shape {
    ($expr:expr, $method:ident, $flags:ident) => {
        ( { #[doc(hidden)] #[allow(non_snake_case)] const fn fmt_NHPMWYD3NJA(mut __quillet_strwriter: __qx_osRcTFl4A::fmt::Formatter<'_>,) -> __qx_osRcTFl4A::Result { match (&($expr),) { (__quillet_local_0,) => { __qx_osRcTFl4A::try_!(__quillet_strwriter.write_str("a")); __qx_osRcTFl4A::try_!(__qx_osRcTFl4A::coerce_to_fmt!(&__quillet_local_0).$method(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::$flags))); }, } __qx_osRcTFl4A::pmr::Ok(()) } __qx_osRcTFl4A::__concatc_inner!(fmt_NHPMWYD3NJA, true, ____) } )
    };
}

/// `__writec_impl` of `($writer) ("a{<form>}"), ($expr)`.
#[rustfmt::skip]
macro_rules! writec_shape {
    ($writer:expr, $expr:expr, $method:ident, $flags:ident) => {
        ( { #[allow(non_snake_case)] match ((($writer).borrow_mutably()), &($expr),) { (__quillet_strwriter, __quillet_local_0,) => { let mut __quillet_marker = __qx_osRcTFl4A::pmr::IsAWriteMarker::NEW; if false { __quillet_marker = __quillet_marker.infer_type(&__quillet_strwriter); } let mut __quillet_strwriter = __quillet_marker.coerce(__quillet_strwriter); let mut __quillet_strwriter = __quillet_strwriter.make_formatter(__qx_osRcTFl4A::FormattingFlags::NEW); loop { __qx_osRcTFl4A::unwrap_or_else!(__quillet_strwriter.write_str("a"), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); __qx_osRcTFl4A::unwrap_or_else!(__qx_osRcTFl4A::coerce_to_fmt!(&__quillet_local_0).$method(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::$flags)), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); break __qx_osRcTFl4A::pmr::Ok(()); } } } } )
    };
}

/// One value with one placeholder form through the three shapes, against `format!`.
macro_rules! check_one {
    ($value:expr, $form:literal, $pmethod:ident, $fmethod:ident, $flags:ident) => {{
        let expected = format!(concat!("a{:", $form, "}"), $value);
        let what = concat!("{:", $form, "} of ", stringify!($value));
        const P: &str = formatcp_shape!($value, $pmethod, $flags);
        const C: &str = formatc_shape!($value, $fmethod, $flags);
        assert_eq!(P, expected, "constant arguments, {}", what);
        assert_eq!(C, expected, "formatter function, {}", what);
        let mut w = StrWriter::<200>::new();
        let res = writec_shape!(w, $value, $fmethod, $flags);
        assert_eq!(res, Ok(()), "writer, {}", what);
        assert_eq!(w.as_str(), expected, "writer, {}", what);
    }};
}

/// Every value of the list with every form.
macro_rules! check_table {
    ([$($value:expr),* $(,)?] $($forms:tt)*) => {
        check_table!(@forms [$($value),*] $($forms)*)
    };
    (@forms [$($value:expr),*]) => {};
    (@forms [$($value:expr),*] [$form:literal $pmethod:ident $fmethod:ident $flags:ident] $($rest:tt)*) => {
        $(check_one!($value, $form, $pmethod, $fmethod, $flags);)*
        check_table!(@forms [$($value),*] $($rest)*)
    };
}

/// The forms that apply to every supported type.
macro_rules! check_common_forms {
    ($($value:expr),* $(,)?) => {
        check_table!([$($value),*]
            ["" to_pargument_display const_display_fmt __REG]
            ["#" to_pargument_display const_display_fmt __A_REG]
            ["?" to_pargument_debug const_debug_fmt __REG]
            ["#?" to_pargument_debug const_debug_fmt __A_REG]
            ["x?" to_pargument_debug const_debug_fmt __LOWHEX]
            ["#X?" to_pargument_debug const_debug_fmt __A_HEX]
        )
    };
}

/// The number-base forms, which std offers for integers only.
macro_rules! check_integer_forms {
    ($($value:expr),* $(,)?) => {
        check_common_forms!($($value),*);
        check_table!([$($value),*]
            ["x" to_pargument_debug const_debug_fmt __LOWHEX]
            ["#x" to_pargument_debug const_debug_fmt __A_LOWHEX]
            ["X" to_pargument_debug const_debug_fmt __HEX]
            ["#X" to_pargument_debug const_debug_fmt __A_HEX]
            ["b" to_pargument_debug const_debug_fmt __BIN]
            ["#b" to_pargument_debug const_debug_fmt __A_BIN]
        )
    };
}

#[test]
fn integers_render_as_std_in_every_form() {
    check_integer_forms!(0u8, 7u8, u8::MAX, i8::MIN, -1i8, i8::MAX);
    check_integer_forms!(0x1234u16, u16::MAX, i16::MIN, -300i16);
    check_integer_forms!(u32::MAX, i32::MIN, -1i32, 1_000_000i32);
    check_integer_forms!(u64::MAX, i64::MIN, -42i64);
    check_integer_forms!(0u128, u128::MAX, i128::MIN, i128::MAX, -1i128);
    check_integer_forms!(usize::MAX, isize::MIN, -2isize);
    // Unsuffixed literals take their type by fallback, as in `format!`.
    check_integer_forms!(-5, 300);
}

#[test]
fn strings_chars_and_bools_render_as_std() {
    check_common_forms!(
        "",
        "plain",
        "tab\there\r\nand nul \0",
        "quotes \" and 'single' and back\\slash",
        "controls \u{1}\u{7f}\u{9f} and soft\u{ad}hyphen",
        "ünïcödé ✓ 日本語 🦀",
        "\u{301}combining after e\u{301}, zero\u{200b}width, \u{feff}bom, \u{e000} private",
        "nbsp\u{a0}, line sep \u{2028}, max \u{10ffff}",
    );
    check_common_forms!(
        'a',
        '\'',
        '"',
        '\n',
        '\0',
        '\\',
        'é',
        '\u{301}',
        '\u{7f}',
        '日',
        '\u{10ffff}',
        ' '
    );
    check_common_forms!(true, false);
}

/// `__concatcp_impl` of `("a"), (-3i8), (true), ('c'), (u128::MAX), ((2u8) + 1)`.
#[rustfmt::skip]
#[test]
fn concatenation_shape() {
    const S: &str = ( { #[doc(hidden)] #[allow(unused_mut, non_snake_case)] const CONCATP_NHPMWYD3NJA: &[__qx_osRcTFl4A::pmr::PArgument] = { let __quillet_fmt = __qx_osRcTFl4A::pmr::FormattingFlags::NEW; &[ __qx_osRcTFl4A::pmr::PConvWrapper("a").to_pargument_display(__quillet_fmt), __qx_osRcTFl4A::pmr::PConvWrapper(-3i8).to_pargument_display(__quillet_fmt), __qx_osRcTFl4A::pmr::PConvWrapper(true).to_pargument_display(__quillet_fmt), __qx_osRcTFl4A::pmr::PConvWrapper('c').to_pargument_display(__quillet_fmt), __qx_osRcTFl4A::pmr::PConvWrapper(u128::MAX).to_pargument_display(__quillet_fmt), __qx_osRcTFl4A::pmr::PConvWrapper((2u8) + 1).to_pargument_display(__quillet_fmt) ] }; __qx_osRcTFl4A::__concatcp_inner!(CONCATP_NHPMWYD3NJA) } );
    assert_eq!(S, concat!("a", -3i8, true, 'c', "340282366920938463463374607431768211455", 3));

    const EMPTY: &str = ( { #[doc(hidden)] #[allow(unused_mut, non_snake_case)] const CONCATP_NHPMWYD3NJA: &[__qx_osRcTFl4A::pmr::PArgument] = { let __quillet_fmt = __qx_osRcTFl4A::pmr::FormattingFlags::NEW; &[ ] }; __qx_osRcTFl4A::__concatcp_inner!(CONCATP_NHPMWYD3NJA) } );
    assert_eq!(EMPTY, "");
}

const N: usize = 3;
const NAME: &str = "quill";

/// `__formatcp_if_impl` of `({N > 1}) ("{} x{:#x}"), (NAME), (N)`, and the same with `{N > 5}`.
#[rustfmt::skip]
#[test]
fn conditional_constant_format_shape() {
    const YES: &str = ( { enum __Fooosrctfl4a { } impl < __Tosrctfl4a > __qx_osRcTFl4A :: pmr :: ConcatArgsIf < __Tosrctfl4a , true > for __Fooosrctfl4a { # [ doc ( hidden ) ] const PARGUMENTS : & 'static [ __qx_osRcTFl4A :: pmr :: PArgument ] = { let mut len = 0usize ; let __quillet_local_0 = NAME ; let __quillet_local_1 = N ; & [ __qx_osRcTFl4A::pmr::PConvWrapper(__quillet_local_0).to_pargument_display(__qx_osRcTFl4A::pmr::FormattingFlags::__REG), __qx_osRcTFl4A::pmr::PConvWrapper(" x").to_pargument_display(__qx_osRcTFl4A::pmr::FormattingFlags::NEW), __qx_osRcTFl4A::pmr::PConvWrapper(__quillet_local_1).to_pargument_debug(__qx_osRcTFl4A::pmr::FormattingFlags::__A_LOWHEX) ] } ; } __qx_osRcTFl4A :: __concatcp_inner ! ( < __Fooosrctfl4a as __qx_osRcTFl4A :: pmr :: ConcatArgsIf < ( ) , {N > 1} >> :: PARGUMENTS ) } );
    assert_eq!(YES, format!("{} x{:#x}", NAME, N));

    const NO: &str = ( { enum __Fooosrctfl4a { } impl < __Tosrctfl4a > __qx_osRcTFl4A :: pmr :: ConcatArgsIf < __Tosrctfl4a , true > for __Fooosrctfl4a { # [ doc ( hidden ) ] const PARGUMENTS : & 'static [ __qx_osRcTFl4A :: pmr :: PArgument ] = { let mut len = 0usize ; let __quillet_local_0 = NAME ; & [ __qx_osRcTFl4A::pmr::PConvWrapper(__quillet_local_0).to_pargument_display(__qx_osRcTFl4A::pmr::FormattingFlags::__REG) ] } ; } __qx_osRcTFl4A :: __concatcp_inner ! ( < __Fooosrctfl4a as __qx_osRcTFl4A :: pmr :: ConcatArgsIf < ( ) , {N > 5} >> :: PARGUMENTS ) } );
    assert_eq!(NO, "");
}

/// `__formatc_impl` of `("<{}|{:x}|{}>"), (|f| f.write_str("hi")), (|f| coerce_to_fmt!(&255u8).const_debug_fmt(f)),
/// (|f| {})`: user formatters, each with its placeholder's flags; the last evaluates to `()`.
/// Then a nested writer through a user formatter's `&mut Formatter`, and the conditional form.
#[rustfmt::skip]
#[test]
fn formatter_function_shapes() {
    const USER: &str = ( { #[doc(hidden)] #[allow(non_snake_case)] const fn fmt_NHPMWYD3NJA(mut __quillet_strwriter: __qx_osRcTFl4A::fmt::Formatter<'_>,) -> __qx_osRcTFl4A::Result { match () { () => { __qx_osRcTFl4A::try_!(__quillet_strwriter.write_str("<")); __qx_osRcTFl4A::try_!({ let f = &mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG); __qx_osRcTFl4A::pmr::ToResult(f.write_str("hi")).to_result() }); __qx_osRcTFl4A::try_!(__quillet_strwriter.write_str("|")); __qx_osRcTFl4A::try_!({ let f = &mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__LOWHEX); __qx_osRcTFl4A::pmr::ToResult(__qx_osRcTFl4A::coerce_to_fmt!(&255u8).const_debug_fmt(f)).to_result() }); __qx_osRcTFl4A::try_!(__quillet_strwriter.write_str("|")); __qx_osRcTFl4A::try_!({ let f = &mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG); __qx_osRcTFl4A::pmr::ToResult({}).to_result() }); __qx_osRcTFl4A::try_!(__quillet_strwriter.write_str(">")); }, } __qx_osRcTFl4A::pmr::Ok(()) } __qx_osRcTFl4A::__concatc_inner!(fmt_NHPMWYD3NJA, true, ____) } );
    assert_eq!(USER, "<hi|ff|>");

    // `|f| writec!(f, "[{}]", NAME)` inside `("{}"), (...)`: the writer is the user formatter.
    const NESTED: &str = ( { #[doc(hidden)] #[allow(non_snake_case)] const fn fmt_NHPMWYD3NJA(mut __quillet_strwriter: __qx_osRcTFl4A::fmt::Formatter<'_>,) -> __qx_osRcTFl4A::Result { match () { () => { __qx_osRcTFl4A::try_!({ let f = &mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG); __qx_osRcTFl4A::pmr::ToResult(( { #[allow(non_snake_case)] match (((f).borrow_mutably()), &(NAME),) { (__quillet_strwriter, __quillet_local_0,) => { let mut __quillet_marker = __qx_osRcTFl4A::pmr::IsAWriteMarker::NEW; if false { __quillet_marker = __quillet_marker.infer_type(&__quillet_strwriter); } let mut __quillet_strwriter = __quillet_marker.coerce(__quillet_strwriter); let mut __quillet_strwriter = __quillet_strwriter.make_formatter(__qx_osRcTFl4A::FormattingFlags::NEW); loop { __qx_osRcTFl4A::unwrap_or_else!(__quillet_strwriter.write_str("["), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); __qx_osRcTFl4A::unwrap_or_else!(__qx_osRcTFl4A::coerce_to_fmt!(&__quillet_local_0).const_display_fmt(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG)), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); __qx_osRcTFl4A::unwrap_or_else!(__quillet_strwriter.write_str("]"), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); break __qx_osRcTFl4A::pmr::Ok(()); } } } } )).to_result() }); }, } __qx_osRcTFl4A::pmr::Ok(()) } __qx_osRcTFl4A::__concatc_inner!(fmt_NHPMWYD3NJA, true, ____) } );
    assert_eq!(NESTED, "[quill]");

    // `__formatc_if_impl` of `({N > 1}) ("{}"), (NAME)` and of `({N > 5}) ...`.
    const YES: &str = ( { #[doc(hidden)] #[allow(non_snake_case)] const fn fmt_NHPMWYD3NJA(mut __quillet_strwriter: __qx_osRcTFl4A::fmt::Formatter<'_>,) -> __qx_osRcTFl4A::Result { match (&(NAME),) { (__quillet_local_0,) => { __qx_osRcTFl4A::try_!(__qx_osRcTFl4A::coerce_to_fmt!(&__quillet_local_0).const_display_fmt(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG))); }, } __qx_osRcTFl4A::pmr::Ok(()) } __qx_osRcTFl4A::__concatc_inner!(fmt_NHPMWYD3NJA, ({N > 1}) && true, ____) } );
    const NO: &str = ( { #[doc(hidden)] #[allow(non_snake_case)] const fn fmt_NHPMWYD3NJA(mut __quillet_strwriter: __qx_osRcTFl4A::fmt::Formatter<'_>,) -> __qx_osRcTFl4A::Result { match (&(NAME),) { (__quillet_local_0,) => { __qx_osRcTFl4A::try_!(__qx_osRcTFl4A::coerce_to_fmt!(&__quillet_local_0).const_display_fmt(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG))); }, } __qx_osRcTFl4A::pmr::Ok(()) } __qx_osRcTFl4A::__concatc_inner!(fmt_NHPMWYD3NJA, ({N > 5}) && true, ____) } );
    assert_eq!((YES, NO), ("quill", ""));

    // A variable captured by name (`{NAME}` without an argument) is formatted as `&NAME`.
    const CAPTURED: &str = ( { #[doc(hidden)] #[allow(non_snake_case)] const fn fmt_NHPMWYD3NJA(mut __quillet_strwriter: __qx_osRcTFl4A::fmt::Formatter<'_>,) -> __qx_osRcTFl4A::Result { match () { () => { __qx_osRcTFl4A::try_!(__qx_osRcTFl4A::coerce_to_fmt!(&NAME).const_debug_fmt(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG))); __qx_osRcTFl4A::try_!(__qx_osRcTFl4A::coerce_to_fmt!(&N).const_debug_fmt(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__A_BIN))); }, } __qx_osRcTFl4A::pmr::Ok(()) } __qx_osRcTFl4A::__concatc_inner!(fmt_NHPMWYD3NJA, true, ____) } );
    assert_eq!(CAPTURED, format!("{NAME:?}{N:#b}"));
}

/// `__writec_impl` of `($writer) ("a{}b"), ($value)`, usable in a `const fn`.
#[rustfmt::skip]
const fn write_a_value_b<const CAP: usize>(writer: &mut StrWriter<CAP>, value: u32) -> standin_runtime::Result {
    ( { #[allow(non_snake_case)] match (((writer).borrow_mutably()), &(value),) { (__quillet_strwriter, __quillet_local_0,) => { let mut __quillet_marker = __qx_osRcTFl4A::pmr::IsAWriteMarker::NEW; if false { __quillet_marker = __quillet_marker.infer_type(&__quillet_strwriter); } let mut __quillet_strwriter = __quillet_marker.coerce(__quillet_strwriter); let mut __quillet_strwriter = __quillet_strwriter.make_formatter(__qx_osRcTFl4A::FormattingFlags::NEW); loop { __qx_osRcTFl4A::unwrap_or_else!(__quillet_strwriter.write_str("a"), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); __qx_osRcTFl4A::unwrap_or_else!(__qx_osRcTFl4A::coerce_to_fmt!(&__quillet_local_0).const_display_fmt(&mut __quillet_strwriter.make_formatter(__qx_osRcTFl4A::pmr::FormattingFlags::__REG)), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); __qx_osRcTFl4A::unwrap_or_else!(__quillet_strwriter.write_str("b"), |__quillet_error| break __qx_osRcTFl4A::pmr::Err(__quillet_error)); break __qx_osRcTFl4A::pmr::Ok(()); } } } } )
}

#[test]
fn writer_stops_at_the_first_piece_that_does_not_fit() {
    const IN_CONST: (standin_runtime::Result, usize) = {
        let mut w = StrWriter::<7>::new();
        let res = write_a_value_b(&mut w, 12345);
        (res, w.len())
    };
    assert_eq!(IN_CONST, (Ok(()), 7));

    // (capacity, expected text, expected result): the value is written whole or not at all, and
    // nothing after a failing piece is written.
    let cases: [(usize, &str, standin_runtime::Result); 4] = [
        (7, "a12345b", Ok(())),
        (6, "a12345", Err(Error::NotEnoughSpace)),
        (5, "a", Err(Error::NotEnoughSpace)),
        (0, "", Err(Error::NotEnoughSpace)),
    ];
    for (cap, text, result) in cases {
        let mut w = StrWriter::<7>::new();
        // A smaller writer: fill the rest of a 7-byte one first.
        let filler = "xxxxxxx".split_at(7 - cap).0;
        w.make_formatter(FormattingFlags::NEW)
            .write_str(filler)
            .unwrap();
        let res = write_a_value_b(&mut w, 12345);
        assert_eq!(
            (res, w.as_str().split_at(7 - cap).1),
            (result, text),
            "capacity {cap}"
        );
    }
}

#[test]
fn unicode_escapes_match_std_for_every_char() {
    let mut utf8 = [0u8; 4];
    for c in (0..=0x10FFFFu32).filter_map(char::from_u32) {
        let mut w = StrWriter::<32>::new();
        let mut f = w.make_formatter(FormattingFlags::NEW);
        __qx_osRcTFl4A::coerce_to_fmt!(&c)
            .const_debug_fmt(&mut f)
            .unwrap();
        let s: &str = c.encode_utf8(&mut utf8);
        __qx_osRcTFl4A::coerce_to_fmt!(&s)
            .const_debug_fmt(&mut f)
            .unwrap();
        assert_eq!(w.as_str(), format!("{c:?}{s:?}"), "U+{:04X}", c as u32);
    }
}
