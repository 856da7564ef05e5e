//~ ERROR 24:30-24:37 attempting to use nonexistent  positional argument `1`
//~ ERROR 25:39-25:44 argument number 1 is unused
//~ ERROR 26:38-26:41 failed to parse the format string at the character number 0, \nunclosed argument
//~ ERROR 20:28-20:32 Expected parentheses: found 1
//~ ERROR 28:44-28:51 failed to parse the format string at the character number 2, \nunknown formatting: "?y"\n
//~ ERROR 29:44-29:48 attempting to use nonexistent  positional argument `0`
//~ ERROR 29:54-29:55 the 'x' argument is unused
use quillet_proc_macros::*;
use standin_runtime as __qx_osRcTFl4A;

macro_rules! my_formatcp {
    ($fmt:expr $(, $arg:expr)*) => {
        __formatcp_impl!(($fmt) $(, ($arg))*)
    };
}

// Fragments arrive in invisible groups, which carry the span of `$arg` in this body.
macro_rules! bare_concat {
    ($($arg:expr),*) => {
        __concatcp_impl!($($arg),*)
    };
}

const _: &str = my_formatcp!("{} {}", 1);
const _: &str = my_formatcp!("{}", 1, 2 + 3);
const _: &str = my_formatcp!(concat!("{", "x"));
const _: &str = bare_concat!(1);
const _: &str = standin_runtime::formatcp!("{:?y}", 1);
const _: &str = standin_runtime::formatcp!("{}", x = 1);

fn main() {}
