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

/// Declares `value` with the span of the caller's token, so that the caller can name it; a
/// `let` written directly in this body would stay hidden from the caller by hygiene.
macro_rules! declare_in_caller {
    ($anchor:ident) => {
        respan_to!(($anchor) let value = N * 6;);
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
}
