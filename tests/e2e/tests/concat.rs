//! `__concatcp_impl` and `respan_to` inside programs: each constant is computed by the macros at
//! compile time and compared with what std makes of the same values at run time.
//!
//! The tests are kept from rustfmt (`#[rustfmt::skip]`): it drops parentheses that the macros read.

use quillet_proc_macros::{__concatcp_impl, respan_to};
use standin_runtime as __qx_osRcTFl4A;

/// One row: the constant our macros computed, and std's string for it.
macro_rules! check {
    ($ours:expr, $std:expr) => {{
        const OURS: &str = $ours;
        assert_eq!(OURS, $std, "row at line {}", line!());
    }};
}

/// Forwards `$x:expr` fragments, which reach the proc macro inside invisible groups.
macro_rules! wrapped_concat {
    ($($x:expr),* $(,)?) => {
        __concatcp_impl!($(($x)),*)
    };
}

const NAME: &str = "quill";
const N: u32 = 7;

#[test]
#[rustfmt::skip]
fn concatenation_matches_std() {
    check!(__concatcp_impl!(), "");
    check!(__concatcp_impl!(("a")), "a");
    check!(__concatcp_impl!((N)), "7");
    check!(__concatcp_impl!(("a"), (1), (true)), concat!("a", 1, true));
    check!(__concatcp_impl!(("x"), (-12i8), ('é'), (false), (NAME), (N + 1), ('\n'),), format!("x{}{}{}{}{}\n", -12, 'é', false, NAME, N + 1));
    check!(__concatcp_impl!((u128::MAX), (i128::MIN), (0u8), (i8::MIN)), format!("{}{}0{}", u128::MAX, i128::MIN, i8::MIN));
    check!(__concatcp_impl!(("a\"b\\c"), (r#"r"#), ("")), "a\"b\\cr");
    check!(__concatcp_impl!((__concatcp_impl!(("in"), (1))), ("out")), "in1out");
    check!(__concatcp_impl!(({ let x = 2; x * N })), "14");

    check!(wrapped_concat!(), "");
    check!(wrapped_concat!("a", (2u8) + 1, -3, 'c', true, NAME), format!("a{}{}c{}{}", (2u8) + 1, -3, true, NAME));
    check!(standin_runtime::concatcp!("a", N, false, 'ü',), format!("a{}{}ü", N, false));
}

/// Declares `value` and the raw `r#type` with the span of the caller's token, so that the caller
/// can name them; a `let` written directly in this body would stay hidden from the caller by
/// hygiene.
macro_rules! declare_in_caller {
    ($anchor:ident) => {
        respan_to!(($anchor) let value = N * 6; let r#type = ('t', "y\"pe", b'1', -2.5f32, r#"r"#););
    };
}

/// One row: `respan_to`'s output for the tokens, printed by `stringify!`, against the same
/// tokens printed straight: every token comes back exactly as written. The printer spaces tokens a
/// macro made, around groups and punctuation, apart from tokens it read from the source, so rows
/// of `unspaced:` are compared without their spaces (they hold no literal with a space).
macro_rules! respanned_as_written {
    (unspaced: $($tokens:tt)*) => {{
        const OURS: &str = respan_to!((anchor) stringify!($($tokens)*));
        assert_eq!(OURS.replace(' ', ""), stringify!($($tokens)*).replace(' ', ""), "row at line {}", line!());
    }};
    ($($tokens:tt)*) => {
        check!(respan_to!((anchor) stringify!($($tokens)*)), stringify!($($tokens)*))
    };
}

#[test]
#[rustfmt::skip]
fn respan_to_output_compiles_and_behaves() {
    assert_eq!(respan_to!((anchor) 1 + 2), 3);
    assert_eq!(respan_to!((first second) [1, (2), { 3 }]), [1, 2, 3]);
    let nested: u32 = respan_to!((x) { let y = N; (y + 1) * 2 });
    assert_eq!(nested, 16);
    declare_in_caller!(here);
    assert_eq!(value, 42);
    assert_eq!(r#type, ('t', "y\"pe", b'1', -2.5, "r"));
}

#[test]
#[rustfmt::skip]
fn respan_to_gives_back_every_token_as_written() {
    // Identifiers, raw ones and keywords among them.
    respanned_as_written!(a _x r#type r#fn r#match self Self crate é 变量 true);
    // Every kind of literal, suffixes and escapes included.
    respanned_as_written!(0 42u8 0x1F_u32 0o17i64 0b101usize 1_000 340282366920938463463374607431768211455u128 1.5 1e3 2.0f32 6.02E+23_f64);
    respanned_as_written!('c' '\n' '\'' '\u{7FFF}' 'é' b'a' b'\x7f' b'\\');
    respanned_as_written!("" "s" "a\"b\\c" "é\u{1F600}" "line\
                           continued" r"raw" r#"raw "quoted""# r##"two "# hashes"##);
    respanned_as_written!(b"bytes" b"\x00\xff" br"raw bytes" br#"raw "bytes""# c"cs" c"\u{e9}" cr"raw c" cr#"c "r""#);
    // Groups of every written delimiter, nested, with punctuation joint and alone.
    respanned_as_written!(unspaced: [a, (b {c [d (e)]}), {}, (), [r#type 'c' "s" 1u8]]);
    respanned_as_written!(unspaced: :: => ..= -1 'a: &'static x.0 #[attr] #![inner] !a ? ;);
}
