//! `__writec_impl` inside programs: writing into the stand-in's fixed-capacity writer and into a
//! formatter, in `const fn`s and at run time, compared with std's `format!`.
//!
//! The tests are kept from rustfmt (`#[rustfmt::skip]`): it drops parentheses that the macros read.

use quillet_proc_macros::{__formatc_impl, __writec_impl};
use standin_runtime as __qx_osRcTFl4A;
use standin_runtime::{Error, StrWriter};

const N: usize = 3;
const NAME: &str = "q\"u\till";

#[rustfmt::skip]
const fn write_report<const CAP: usize>(w: &mut StrWriter<CAP>, n: u32) -> standin_runtime::Result {
    __writec_impl!((w) ("{} {n:#x} {:?} {NAME} {tag}"), (n + 1), ('c'), (tag = ("t")))
}

fn expected_report(n: u32) -> String {
    format!("{} {n:#x} {:?} {NAME} {tag}", n + 1, 'c', tag = "t")
}

/// A user's own macro that forwards the writer and the arguments as `$x:expr` fragments.
macro_rules! wrapped_writec {
    ($w:expr, $fmt:expr $(, $arg:expr)*) => {
        __writec_impl!(($w) ($fmt) $(, (($arg)))*)
    };
}

#[test]
#[rustfmt::skip]
fn writes_what_std_formats() {
    const AT_COMPILE_TIME: (standin_runtime::Result, StrWriter<64>) = {
        let mut w = StrWriter::new();
        let res = write_report(&mut w, 255);
        (res, w)
    };
    assert_eq!(AT_COMPILE_TIME.0, Ok(()));
    assert_eq!(AT_COMPILE_TIME.1.as_str(), expected_report(255));

    let mut w = StrWriter::<64>::new();
    assert_eq!(write_report(&mut w, 7), Ok(()));
    assert_eq!(wrapped_writec!(w, "|{}{:?}", (2u8) + 1, 'x'), Ok(()));
    assert_eq!(__writec_impl!((w) ("|{:#b}|"), (5u8)), Ok(()));
    assert_eq!(w.as_str(), format!("{}|3'x'|0b101|", expected_report(7)));
}

/// A caller's constant named `e`: the error handler of each write binds a name of its own, which a
/// constant of the caller's must not turn into a pattern.
#[allow(non_upper_case_globals)]
mod caller_named_e {
    use super::{__qx_osRcTFl4A, __writec_impl, StrWriter};

    const e: u8 = 5;

    #[test]
    #[rustfmt::skip]
    fn writes_with_the_callers_e() {
        let mut w = StrWriter::<16>::new();
        assert_eq!(__writec_impl!((w) ("{e} {}"), (e + 1)), Ok(()));
        assert_eq!(w.as_str(), format!("{e} {}", e + 1));
    }
}

#[test]
#[rustfmt::skip]
fn stops_at_the_first_write_that_does_not_fit() {
    // "256 " fits, "0xff" does not; the one-byte " " after it would, but must not be written.
    let mut w = StrWriter::<5>::new();
    assert_eq!(write_report(&mut w, 255), Err(Error::NotEnoughSpace));
    assert_eq!(w.as_str(), "256 ");
}

#[test]
#[rustfmt::skip]
fn captures_name_the_callers_variables() {
    // Names the generated code uses for its own locals.
    let marker = "mine";
    let strwriter = 5u8;
    let e = 'e';
    let mut buffer = StrWriter::<32>::new();
    let w = &mut buffer;
    assert_eq!(__writec_impl!((w) ("{marker} {strwriter} {e}")), Ok(()));
    assert_eq!(buffer.as_str(), "mine 5 e");
}

#[test]
#[rustfmt::skip]
fn writes_into_a_formatter() {
    const S: &str = __formatc_impl!(("[{}|{:x}]"), (|f| __writec_impl!((f) ("<{}{:?}>"), (N), (NAME))), (255u8));
    assert_eq!(S, format!("[<{}{:?}>|ff]", N, NAME));
}
