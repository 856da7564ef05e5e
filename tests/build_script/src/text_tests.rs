//! The text helpers of `toolchain/text.rs`, which stand in for the standard
//! library's (cheaper to compile): they must agree with it.

use crate::text::*;

#[test]
fn string_helpers_split_trim_and_search_as_the_standard_library() {
    let texts = [
        "",
        "   ",
        "g++",
        "  ccache   g++ -m64 ",
        "\tclang++\n--target=x86_64-pc-windows-msvc\u{a0}-O2\u{3000}",
        "a.cpp:1: error: one\n\n",
        "\u{e9}t\u{e9} ",
    ];
    for text in texts {
        let mut split = Vec::new();
        words(text, &mut split);
        assert_eq!(
            split,
            text.split_whitespace().collect::<Vec<_>>(),
            "{text:?}"
        );
        assert_eq!(trim(text), text.trim(), "{text:?}");
        assert_eq!(trim_end(text), text.trim_end(), "{text:?}");
        for part in ["", " ", "g++", "-windows", "\u{e9}", "error: one\n", "zz"] {
            assert_eq!(
                contains(text, part),
                text.contains(part),
                "{text:?} {part:?}"
            );
        }
    }
    // Every character splits words for the helpers exactly when it does
    // for the standard library.
    let mut all = String::new();
    for c in (0..=0x10ffff).filter_map(char::from_u32) {
        all.push('x');
        all.push(c);
    }
    let mut split = Vec::new();
    words(&all, &mut split);
    assert_eq!(split, all.split_whitespace().collect::<Vec<_>>());
    assert!(listed(&["ccache", "sccache"], "sccache"));
    assert!(!listed(&["ccache", "sccache"], "cache"));
    assert!(!listed(&[], "ccache"));
}

#[test]
fn numbers_in_decimal_and_names_sorted_as_the_standard_library() {
    for (n, text) in [
        (0, "0"),
        (7, "7"),
        (10, "10"),
        (9_960, "9960"),
        (u32::MAX as usize, "4294967295"),
    ] {
        assert_eq!(number(n), text);
        assert_eq!(decimal(text), Some(n));
    }
    assert_eq!(number(usize::MAX), usize::MAX.to_string());
    for text in [
        "",
        "-1",
        "+1",
        "1a",
        " 1",
        "\u{0661}",
        "1234567890123456789",
    ] {
        assert_eq!(decimal(text), None, "{text:?}");
    }

    let names = [
        "wire/decode.cpp",
        "base/arena.cpp",
        "wire",
        "base/arena.hpp",
        "",
        "Wire",
        "wire/decode.cpp",
        "\u{e9}",
    ];
    let mut sorted = names;
    sort(&mut sorted);
    let mut expected = names;
    expected.sort_unstable();
    assert_eq!(sorted, expected);
}
