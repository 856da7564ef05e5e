//! The demo: every string printed here was computed by rustc at compile
//! time, through the seven macros of `quillet_proc_macros` and the stand-in
//! runtime that this project's tests use.

use standin_runtime::{concatcp, formatc, formatc_if, formatcp, formatcp_if, writec, StrWriter};

const NAME: &str = "quillet";
const VERSION: (u8, u8) = (0, 1);
const WIDTH: usize = 3;

/// `__concatcp_impl`: constants of several types joined into one string.
const BANNER: &str = concatcp!(NAME, " v", VERSION.0, ".", VERSION.1, " ", true, '!');

/// `__formatcp_impl`: a format string with positional, named and captured
/// arguments and every kind of flag.
const REPORT: &str = formatcp!(
    "{NAME}: {} in hex is {0:#x}, in binary {0:#b}; debug of {s:?} is {s:?}; {n} = {n:X?}",
    255u8,
    s = "tab\there",
    n = -42i32,
);

/// `__formatcp_if_impl`: only when the condition holds.
const WIDE: &str = formatcp_if!(WIDTH > 2, "width {} is wide", WIDTH);
const NARROW: &str = formatcp_if!(WIDTH > 9, "width {} is narrow", WIDTH);

/// `__formatc_impl`: through a generated `const fn`, with a user formatter.
const LIST: &str = formatc!(
    "[{}] total={}",
    |f| {
        let mut i = 0;
        loop {
            if i == 3 {
                break standin_runtime::pmr::Ok(());
            }
            if i > 0 {
                standin_runtime::try_!(f.write_str(", "));
            }
            standin_runtime::try_!(f.write_str(["one", "two", "three"][i]));
            i += 1;
        }
    },
    1 + 2 + 3,
);

/// `__formatc_if_impl`.
const MAYBE: &str = formatc_if!(WIDTH == 3, "{}{}{}", 'a', 'b', 'c');

/// `__writec_impl`: into a fixed-capacity writer, in a `const fn`.
const fn greeting() -> StrWriter<32> {
    let mut w = StrWriter::<32>::new();
    let _ = writec!(w, "hello, {}! {:?}", NAME, VERSION.1);
    w
}
const GREETING: StrWriter<32> = greeting();

fn main() {
    println!("concatcp!    {BANNER}");
    println!("formatcp!    {REPORT}");
    println!("formatcp_if! {WIDE:?} / {NARROW:?}");
    println!("formatc!     {LIST}");
    println!("formatc_if!  {MAYBE}");
    println!("writec!      {}", GREETING.as_str());

    // `respan_to`: the tokens after the anchor get the anchor's span; here
    // they form an ordinary expression.
    let answer = quillet_proc_macros::respan_to!((anchor) 6 * 7);
    println!("respan_to!   6 * 7 = {answer}");

    // A too-small writer reports the error; the text before it stays.
    let mut small = StrWriter::<8>::new();
    let result = writec!(small, "{}{}", "12345", "67890");
    println!(
        "writec!      into 8 bytes: {:?} -> {:?}",
        small.as_str(),
        result.is_err()
    );
}
