//! The build script's text: joining, splitting, trimming, searching and
//! comparing `&str` byte by byte, numbers in decimal, and a sort for short
//! lists of names. `build.rs` and the other modules of `toolchain/` take
//! their text from here, and all of them keep to the rules below, which make
//! the build script cheap to compile.
//!
//! Every clean build of a user's crate compiles the build script,
//! unoptimised, before the C++ core can start: on two CPUs rustc takes
//! about 0.14 s for it, where a build script that prints one line takes
//! 0.05 s. Unoptimised, every generic function of the standard library the
//! script uses is compiled again for it, and so is the code that drops each
//! value it owns, on every path a panic could take. The rules, and what
//! breaking each cost (rustc alone, two CPUs):
//!
//! - Text is `&'static str`, built by one function, [`cat`], which leaks
//!   what it builds; lists are leaked from the start ([`list`]) and handed
//!   on as slices. Nothing owns a string or a vector, so no drop code is
//!   compiled: the script runs once and exits. Files, directories, commands,
//!   child processes and the errors of their results are kept in
//!   `ManuallyDrop` for the same reason (the commands' drop code alone:
//!   0.015 s).
//! - Loops are `for` over a slice or a range, `while` over an index, or
//!   `loop` where the end is found inside (a `match` on what comes next),
//!   one style in a function. No iterator adapters and no closures, each of
//!   which compiles its own copy of the adapter (0.09 s on one CPU).
//! - Text is compared, searched, split and trimmed by the functions here,
//!   not by the standard library's string methods and searchers (trim,
//!   split_whitespace, contains, replace, lines, to_ascii_lowercase: 0.005
//!   to 0.02 s each, about 0.05 s together with sort); a short list is
//!   sorted by [`sort`]; a number is written by [`number`], which compiles
//!   no formatting and no boxed `str` (whose shrinking alone is 450 lines
//!   of LLVM IR, 3 % of the script's; 0 to 4 ms, within a run's noise).
//! - The standard library's formatting is used only for what the system
//!   gives (an exit status, an error), in `build.rs`.
//! - Trait impls and `for` loops over slices cost nothing measurable, and
//!   are used where they help; derives that only the tests need are
//!   compiled for the tests alone (`cfg_attr(test, ...)`: six derives took
//!   0.005 s).
//! - No threads, channels or closures run the tools: one loop starts and
//!   reaps them (`build.rs`).
//!
//! Past these, the compile goes with the amount of code: of the 0.09 s
//! beyond an empty script's, type checking and borrow checking take about
//! 0.055 s. Splitting the longest functions, lists leaked without their
//! drop code and pushes in place of `extend_from_slice` measured nothing.
//!
//! Written in plain Rust (owned strings, std's string methods, sort,
//! iterator adapters, nothing kept from dropping), the script measured
//! 0.22 s in rustc against 0.14 s, and a user's clean build 0.10 s longer
//! (bench/README.md).

/// A list being built: never dropped, but leaked from the start (and
/// handed on as a slice once built).
pub fn list<'a, T>(capacity: usize) -> &'a mut Vec<T> {
    Box::leak(Box::new(Vec::with_capacity(capacity)))
}

/// `parts` joined: the one function that builds text. The text is leaked
/// (see the module's docs).
pub fn cat(parts: &[&str]) -> &'static str {
    let text = Box::leak(Box::new(String::new()));
    for part in parts {
        text.push_str(part);
    }
    text
}

/// `text` with each byte of `map` replaced by its text (the bytes are
/// ASCII, so no character is split).
pub fn replaced(text: &str, map: &[(u8, &str)]) -> &'static str {
    let bytes = text.as_bytes();
    let parts = list(0);
    let mut start: usize = 0;
    for i in 0..bytes.len() {
        for (byte, by) in map {
            if bytes[i] == *byte {
                parts.push(&text[start..i]);
                parts.push(by);
                start = i + 1;
                break;
            }
        }
    }
    parts.push(&text[start..bytes.len()]);
    cat(parts)
}

/// ASCII's capital letters and their small ones, for [`lower_case`].
const UPPER_TO_LOWER: &[(u8, &str)] = &[
    (b'A', "a"),
    (b'B', "b"),
    (b'C', "c"),
    (b'D', "d"),
    (b'E', "e"),
    (b'F', "f"),
    (b'G', "g"),
    (b'H', "h"),
    (b'I', "i"),
    (b'J', "j"),
    (b'K', "k"),
    (b'L', "l"),
    (b'M', "m"),
    (b'N', "n"),
    (b'O', "o"),
    (b'P', "p"),
    (b'Q', "q"),
    (b'R', "r"),
    (b'S', "s"),
    (b'T', "t"),
    (b'U', "u"),
    (b'V', "v"),
    (b'W', "w"),
    (b'X', "x"),
    (b'Y', "y"),
    (b'Z', "z"),
];

/// `text` with ASCII's capital letters in small ones.
pub fn lower_case(text: &str) -> &'static str {
    replaced(text, UPPER_TO_LOWER)
}

/// The white space characters (Unicode's White_Space, as
/// `char::is_whitespace` has it) beyond ASCII's.
const SPACES: &[&str] = &[
    "\u{85}", "\u{a0}", "\u{1680}", "\u{2000}", "\u{2001}", "\u{2002}", "\u{2003}", "\u{2004}",
    "\u{2005}", "\u{2006}", "\u{2007}", "\u{2008}", "\u{2009}", "\u{200a}", "\u{2028}", "\u{2029}",
    "\u{202f}", "\u{205f}", "\u{3000}",
];

/// The length in bytes of the white space character that starts at byte
/// `i` of `text`, or 0. Any byte of a character may be asked: the encodings
/// of white space start with bytes that never continue a character.
fn space_len(text: &str, i: usize) -> usize {
    if matches!(text.as_bytes()[i], b' ' | b'\t'..=b'\r') {
        return 1;
    }
    for space in SPACES {
        if occurs_at(text, i, space) {
            return space.len();
        }
    }
    0
}

/// Appends the whitespace-separated words of `text` to `list`.
pub fn words<'a>(text: &'a str, list: &mut Vec<&'a str>) {
    let bytes = text.as_bytes();
    let mut start: usize = 0;
    let mut i: usize = 0;
    while i < bytes.len() {
        let space = space_len(text, i);
        if space == 0 {
            i += 1;
            continue;
        }
        if start < i {
            list.push(&text[start..i]);
        }
        i += space;
        start = i;
    }
    if start < bytes.len() {
        list.push(&text[start..bytes.len()]);
    }
}

/// `text` without the whitespace at its end.
pub fn trim_end(text: &str) -> &str {
    let bytes = text.as_bytes();
    let mut end: usize = 0;
    let mut i: usize = 0;
    while i < bytes.len() {
        let space = space_len(text, i);
        if space == 0 {
            i += 1;
            end = i;
        } else {
            i += space;
        }
    }
    &text[0..end]
}

/// `text` without the whitespace at either end.
pub fn trim(text: &str) -> &str {
    let text = trim_end(text);
    let bytes = text.as_bytes();
    let mut i: usize = 0;
    while i < bytes.len() {
        let space = space_len(text, i);
        if space == 0 {
            break;
        }
        i += space;
    }
    &text[i..bytes.len()]
}

/// Where the first `byte` at or after byte `from` of `text` is, or the end
/// of the text.
pub fn find_byte(text: &str, from: usize, byte: u8) -> usize {
    let bytes = text.as_bytes();
    let mut at = from;
    while at < bytes.len() && bytes[at] != byte {
        at += 1;
    }
    at
}

/// Where the line that starts at byte `start` of `text` ends: its `\n`, or
/// the end of the text.
pub fn line_end(text: &str, start: usize) -> usize {
    find_byte(text, start, b'\n')
}

/// Whether `part` occurs in `text` at byte `at`.
pub fn occurs_at(text: &str, at: usize, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    if at + part.len() > text.len() {
        return false;
    }
    let mut i: usize = 0;
    while i < part.len() {
        if text[at + i] != part[i] {
            return false;
        }
        i += 1;
    }
    true
}

/// Whether `a` and `b` are the same text.
pub fn same(a: &str, b: &str) -> bool {
    a.len() == b.len() && occurs_at(a, 0, b)
}

/// Whether `part` occurs in `text`.
pub fn contains(text: &str, part: &str) -> bool {
    let mut at: usize = 0;
    while at + part.len() <= text.len() {
        if occurs_at(text, at, part) {
            return true;
        }
        at += 1;
    }
    false
}

/// Whether `text` ends with `end`.
pub fn ends_with(text: &str, end: &str) -> bool {
    text.len() >= end.len() && occurs_at(text, text.len() - end.len(), end)
}

/// Whether `list` holds `name`.
pub fn listed(list: &[&str], name: &str) -> bool {
    for entry in list {
        if same(entry, name) {
            return true;
        }
    }
    false
}

/// Whether `a` sorts after `b`, byte by byte.
fn after(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    let mut i: usize = 0;
    while i < a.len() && i < b.len() {
        if a[i] != b[i] {
            return a[i] > b[i];
        }
        i += 1;
    }
    a.len() > b.len()
}

/// Sorts a short list in place, byte by byte (insertion sort: a few dozen
/// names, and far less code to compile than the standard library's sort).
pub fn sort(list: &mut [&str]) {
    let mut i: usize = 1;
    while i < list.len() {
        let mut j = i;
        while j > 0 && after(list[j - 1], list[j]) {
            (list[j - 1], list[j]) = (list[j], list[j - 1]);
            j -= 1;
        }
        i += 1;
    }
}

/// The number that `text` writes in decimal digits (at most 18, so that it
/// fits), if that is all it is.
pub fn decimal(text: &str) -> Option<usize> {
    if text.is_empty() || text.len() > 18 {
        return None;
    }
    let mut n: usize = 0;
    for digit in text.as_bytes() {
        if !digit.is_ascii_digit() {
            return None;
        }
        n = n * 10 + (*digit - b'0') as usize;
    }
    Some(n)
}

/// `n` in decimal.
pub fn number(n: usize) -> &'static str {
    let mut digits = [0u8; 20];
    let mut at = digits.len();
    let mut n = n;
    loop {
        at -= 1;
        digits[at] = b'0' + (n % 10) as u8;
        n /= 10;
        if n == 0 {
            break;
        }
    }
    // The digits are ASCII.
    cat(&[std::str::from_utf8(&digits[at..]).unwrap_or("?")])
}
