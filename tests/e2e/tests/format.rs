//! The formatting macros inside programs: every constant is computed at compile time by
//! `__formatcp_impl` and `__formatc_impl` (and their conditional forms), then compared at run time
//! with std's `format!` of the same format string and values.
//!
//! The tests are kept from rustfmt (`#[rustfmt::skip]`): it drops parentheses that the macros read.

use quillet_proc_macros::{__formatc_if_impl, __formatc_impl, __formatcp_if_impl, __formatcp_impl};
use standin_runtime as __qx_osRcTFl4A;

/// One row in the forwarded form (`(format string), (argument), ...`): both constant formatting
/// macros get the same input and must both give std's string.
macro_rules! check {
    (($($input:tt)*), $std:expr) => {{
        const P: &str = __formatcp_impl!($($input)*);
        const C: &str = __formatc_impl!($($input)*);
        let expected: String = $std.into();
        assert_eq!([P, C], [expected.as_str(); 2], "{} (line {})", stringify!($($input)*), line!());
    }};
}

/// Like `check!`, for `__formatc_impl` alone (user formatters).
macro_rules! check_c {
    (($($input:tt)*), $std:expr) => {{
        const C: &str = __formatc_impl!($($input)*);
        assert_eq!(C, $std, "{} (line {})", stringify!($($input)*), line!());
    }};
}

/// Each value under each format string, passed as `$value:expr` and `$flags:literal` fragments
/// (so in invisible groups), against std.
macro_rules! flag_rows {
    (@value [$($flag:literal),*] $value:expr) => {
        $(check!((($flag), (($value))), format!($flag, $value));)*
    };
    ($flags:tt $($value:expr),* $(,)?) => {
        $(flag_rows!(@value $flags $value);)*
    };
}

/// A user's own macro that forwards `$x:expr` fragments (invisible groups) to the proc macro.
macro_rules! wrapped_formatcp {
    ($fmt:expr $(, $arg:expr)* $(; $($name:ident = $value:expr),*)?) => {
        __formatcp_impl!(($fmt) $(, (($arg)))* $($(, ($name = ($value)))*)?)
    };
}

const N: usize = 3;
const NAME: &str = "q\"u\till";

const fn double(x: u32) -> u32 {
    x * 2
}

#[test]
#[rustfmt::skip]
fn every_flag_form_matches_std() {
    flag_rows!(
        ["{}", "{:?}", "{:#?}", "{:#}", "{:x}", "{:X}", "{:b}", "{:#x}", "{:#X}", "{:#b}", "{:x?}", "{:X?}", "{:#x?}", "{:#X?}"]
        0, 7u8, 255u8, -1i8, i8::MIN, -1234i32, 0x7fff_ffffu32, i64::MIN, u64::MAX, i128::MIN, u128::MAX, 42usize, -5isize,
    );
    flag_rows!(
        ["{}", "{:?}", "{:#?}", "{:#}", "{:x?}", "{:X?}", "{:#x?}"]
        "", "plain", NAME, "q\"u'o\\t\te\n\r\0", "é😀", "\u{7f}\u{1b}",
        'a', '\'', '"', '\n', '\0', 'é', true, false,
    );
    // Every specification but `` and `#` is Debug, whatever the value.
    check!((("{:x} {:X} {:b} {:#b} {:##}"), ("s"), ('c'), (true), ("s"), ('c')), format!("{:?} {:?} {:?} {:#?} {:#?}", "s", 'c', true, "s", 'c'));
    check!((("{:b?} {:#b?} {:x#}"), (5u8), (-2i8), (255u8)), format!("{:b} {:#b} {:#x}", 5u8, -2i8, 255u8));
}

#[test]
#[rustfmt::skip]
fn arguments_are_bound_like_std() {
    check!((("")), "");
    check!((("no placeholders")), "no placeholders");
    check!((("{} {}"), (1), ("b")), format!("{} {}", 1, "b"));
    check!((("{:#x} {:?} {}"), (255u8), ("a\"b"), (-7i32)), format!("{:#x} {:?} {}", 255u8, "a\"b", -7i32));
    check!((("{1} {} {0} {}"), ("a"), ("b")), format!("{1} {} {0} {}", "a", "b"));
    check!((("{x} {y:?} {x}"), (x = (1)), (y = ("s"))), format!("{x} {y:?} {x}", x = 1, y = "s"));
    check!((("{} {n} {}"), (1), (2), (n = (3)),), format!("{} {n} {}", 1, 2, n = 3));
    check!((("{N} {NAME:?} {:}"), (N)), format!("{N} {NAME:?} {:}", N));
    check!((("{N}"), (N = (9))), "9");
    check!((("{000}{0}"), (5)), "55");
    check!((("{type}"), (r#type = (1))), "1");
    check!((("{é}"), (é = ('ü'))), "ü");
    // A parenthesised group followed by more tokens is part of the expression.
    check!((("{} {}"), ((2u8) + 1), ((double) (4))), "3 8");
    check!((("{} {}"), (((2u8) + 1)), (((double) (4)))), "3 8");
    check!((("{}"), ({ let x = 4u32; double(x) })), "8");
    // A token that is not a group is passed over, and the argument read from the next group:
    // the stray comma here is (the runtime's public macros always wrap their arguments).
    check!((("{} {}"), ((1)),, (2)), "1 2");
}

#[test]
#[rustfmt::skip]
#[allow(non_upper_case_globals)]
fn keyword_captures_name_the_callers_raw_identifiers() {
    // Names that are keywords or reserved words in some edition.
    const r#type: &str = "apple";
    const r#async: u8 = 2;
    const r#try: char = 't';
    const r#gen: i32 = -3;
    const r#true: bool = false;
    const r#abstract: &str = "a\"b";
    check!((("The fruit is an {type}")), format!("The fruit is an {type}"));
    check!((("{async:#x} {try:?} {gen} {true} {abstract:?}")), format!("{async:#x} {try:?} {gen} {true} {abstract:?}"));
    check!(((r#"{type:?} "{async}""#)), format!(r#"{type:?} "{async}""#));
    // std captures nothing from a `concat!`; these macros do, keywords alike.
    check!(((concat!("{type}", r"\{gen}")), (gen = (1))), r"apple\1");
    assert_eq!(standin_runtime::formatcp!("{type} {}", r#type), format!("{type} {}", r#type));
}

/// A caller's item named `len`, which the generated code must neither bind over nor hide (more
/// such names, in every macro, in `caller_items.rs`).
#[allow(non_upper_case_globals)]
mod caller_named_len {
    use standin_runtime::{formatcp, formatcp_if};

    const len: usize = 3;

    #[test]
    fn formats_the_callers_len() {
        const PLAIN: [&str; 2] = [formatcp!("x"), formatcp!("{len} x")];
        const IF: [&str; 2] = [
            formatcp_if!(len > 1, "{len} x {}", len + 1),
            formatcp_if!(len > 5, "{len}"),
        ];
        assert_eq!(PLAIN, ["x".to_string(), format!("{len} x")]);
        assert_eq!(IF, [format!("{len} x {}", len + 1), String::new()]);
    }
}

/// A caller's type named `T` inside an argument: the conditional expansion's implementation has
/// a generic parameter of its own, which must not stand in for the caller's type.
mod caller_named_t {
    use core::mem::size_of;
    use standin_runtime::formatcp_if;

    #[allow(dead_code)]
    struct T([u8; 7]);

    #[test]
    fn sizes_the_callers_type() {
        const SIZES: &str = formatcp_if!(true, "{} {}", size_of::<T>(), size_of::<[T; 2]>());
        assert_eq!(SIZES, format!("{} {}", size_of::<T>(), size_of::<[T; 2]>()));
    }
}

#[test]
#[rustfmt::skip]
fn escapes_raw_strings_and_concat_match_std() {
    check!((("{{}} {{{}}} a}}b"), (1)), format!("{{}} {{{}}} a}}b", 1));
    check!((("tab\t nl\n bs\\ q\" ap\' {}"), (1)), format!("tab\t nl\n bs\\ q\" ap\' {}", 1));
    check!((("a\u{7b}\u{7b}b\u{7d}\u{7d} x\u{7b}}y"), (5)), format!("a\u{7b}\u{7b}b\u{7d}\u{7d} x\u{7b}}y", 5));
    check!((("é{}ü{x}😀\u{1F600}"), ("ä"), (x = ('ß'))), format!("é{}ü{x}😀\u{1F600}", "ä", x = 'ß'));
    check!(((r"a\n{}"), (1)), format!(r"a\n{}", 1));
    check!(((r#"q"{}"#), (1)), format!(r#"q"{}"#, 1));
    check!(((r##"x"#{:?}"##), ("s")), format!(r##"x"#{:?}"##, "s"));
    check!(((concat!("a{}", "-", concat!("{:?}", concat!()), "b")), (1), ("s")), format!(concat!("a{}", "-", concat!("{:?}", concat!()), "b"), 1, "s"));
    check!(((concat!(r"\{}", "\n", r#"""#)), (1)), format!(concat!(r"\{}", "\n", r#"""#), 1));
    // `r#concat` is the same macro.
    check!(((r#concat!("a{}", "b")), (1)), format!(r#concat!("a{}", "b"), 1));
    check!(((concat!("<", r#concat!("{:?}", r#concat!()), ">")), ('r')), format!(concat!("<", r#concat!("{:?}", r#concat!()), ">"), 'r'));
    const W: &str = standin_runtime::formatc!(r#concat!("{}", "-"), 2);
    assert_eq!(W, format!(r#concat!("{}", "-"), 2));
}

#[test]
#[rustfmt::skip]
fn fragments_from_user_macros_and_public_macros() {
    assert_eq!(wrapped_formatcp!("{} {:?}", (2u8) + 1, (double)(4)), "3 8");
    assert_eq!(wrapped_formatcp!(concat!("{}", "{x:#x}"), 1; x = 255u8), "10xff");
    assert_eq!(wrapped_formatcp!("{NAME}"), NAME);
    const P: &str = standin_runtime::formatcp!("{} {x:#x} {N} {:?}", (2u8) + 1, 'c', x = 255u8);
    assert_eq!(P, format!("{} {x:#x} {N} {:?}", (2u8) + 1, 'c', x = 255u8));
    const C: &str = standin_runtime::formatc!("{}|{u}", -1i64, u = |f| f.write_str("user"));
    assert_eq!(C, "-1|user");
}

#[test]
#[rustfmt::skip]
fn user_formatters_get_each_placeholders_flags() {
    check_c!((("{0:?}|{0:#x}|{0:b}|{0}"), (|f| __qx_osRcTFl4A::coerce_to_fmt!(&&255u8).const_debug_fmt(f))), "255|0xff|11111111|255");
    check_c!((("{w}{}{w:?}"), (1), (w = (|f| f.write_str("W")))), "W1W");
    check_c!((("[{}]"), (|out| standin_runtime::writec!(out, "{}-{:?}", N, NAME))), format!("[{}-{:?}]", N, NAME));
}

#[test]
#[rustfmt::skip]
fn conditional_macros_follow_their_condition() {
    // The condition lands in a const generic argument, hence its braces.
    const YES_P: &str = __formatcp_if_impl!(({ N > 1 }) ("n={} {x:?}"), (N), (x = ("s")));
    const NO_P: &str = __formatcp_if_impl!(({ N > 5 }) ("n={} {x:?}"), (N), (x = ("s")));
    const YES_C: &str = __formatc_if_impl!((N > 1) ("n={} {x:?}|{}"), (N), (|f| f.write_str("f")), (x = ("s")));
    const NO_C: &str = __formatc_if_impl!((N > 5) ("n={} {x:?}|{}"), (N), (|f| f.write_str("f")), (x = ("s")));
    assert_eq!([YES_P, NO_P, YES_C, NO_C], ["n=3 \"s\"", "", "n=3 \"s\"|f", ""]);
    const PUBLIC: [&str; 4] = [
        standin_runtime::formatcp_if!(N > 1, "{}", N),
        standin_runtime::formatcp_if!(N > 5, "{}", N),
        standin_runtime::formatc_if!(N > 1, "{:?}", 'x'),
        standin_runtime::formatc_if!(N > 5, "{:?}", 'x'),
    ];
    assert_eq!(PUBLIC, ["3", "", "'x'", ""]);
}
