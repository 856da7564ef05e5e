//! One program through the macros, for scripts/check_oldest_rust.sh: its
//! strings are computed at compile time by the oldest supported rustc.

use oldest_runtime::{concatcp, formatcp};

const NAME: &str = "quillet";
const JOINED: &str = concatcp!(NAME, " ", 1u8, '.', 63u16, ' ', true, '\u{e9}');
const FORMATTED: &str = formatcp!(
    "{NAME}: {0} = {0:#x} = {0:#X} = {0:#b}; {s:?}",
    250u8,
    s = "tab\there"
);

fn main() {
    println!("{JOINED}");
    println!("{FORMATTED}");
}
