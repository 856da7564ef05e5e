//! A small stand-in for the runtime formatting library that the `quillet_proc_macros` expansions
//! call into.
//!
//! It exists only for this project's own tests and demo: it is **not** the real runtime, offers
//! only what the generated code names (plus a fixed-capacity writer), and supports a fixed set of
//! value types: `&str`, every integer type, `bool` and `char`.
//!
//! Generated code names the items of this crate through the path `__qx_osRcTFl4A::...`; the public
//! macros below bring that name into scope before they hand their input to the procedural macros.
//! Everything works in constant context: strings are built at compile time, and [`writec!`] can
//! run inside a `const fn`.
//!
//! Rendering follows `std::format!` for the same format string and value: `{}` is `Display`,
//! `{:?}` is `Debug` (strings and chars escaped as std escapes them), `{:x}`, `{:X}` and `{:b}` give
//! the digits of the value's two's-complement bits, and `#` adds the `0x` / `0b` prefixes.
#![no_std]
#![deny(missing_docs)]

mod escape_table;
pub mod fmt;
pub mod pmr;
mod render;

pub use crate::fmt::{Error, Formatter, StrWriter};
pub use crate::pmr::{FormattingFlags, NumberFormatting};

/// The result of every write: `Ok(())`, or the [`Error`] of the write that failed.
pub type Result = core::result::Result<(), Error>;

#[doc(hidden)]
pub use quillet_proc_macros::{
    __concatcp_impl, __formatc_if_impl, __formatc_impl, __formatcp_if_impl, __formatcp_impl,
    __writec_impl,
};

/// Concatenates constant values (`&'static str`, integers, `bool`, `char`) into a `&'static str`,
/// computed at compile time. Values are rendered with `Display`.
#[macro_export]
macro_rules! concatcp {
    ($($arg:expr),* $(,)?) => {{
        use $crate as __qx_osRcTFl4A;
        $crate::__concatcp_impl!($(($arg)),*)
    }};
}

/// Formats constant values into a `&'static str` at compile time.
///
/// `formatcp!("{} and {x:?}", a, x = b)`; user formatters (`|f| ...`) are refused.
#[macro_export]
macro_rules! formatcp {
    ($fmt:expr $(, $($args:tt)*)?) => {{
        use $crate as __qx_osRcTFl4A;
        $crate::__qx_forward_args!([$crate::__formatcp_impl] [($fmt)] $(, $($args)*)?)
    }};
}

/// Like [`formatcp!`], but yields `""` unless the leading `bool` constant is true.
#[macro_export]
macro_rules! formatcp_if {
    ($cond:expr, $fmt:expr $(, $($args:tt)*)?) => {{
        use $crate as __qx_osRcTFl4A;
        $crate::__qx_forward_args!([$crate::__formatcp_if_impl] [({$cond}) ($fmt)] $(, $($args)*)?)
    }};
}

/// Formats into a `&'static str` at compile time by running a generated `const fn` over a
/// [`Formatter`]; arguments may be user formatters, `|f| expr`, where `expr` writes through `f`
/// and evaluates to a [`Result`] or `()`.
#[macro_export]
macro_rules! formatc {
    ($fmt:expr $(, $($args:tt)*)?) => {{
        use $crate as __qx_osRcTFl4A;
        $crate::__qx_forward_args!([$crate::__formatc_impl] [($fmt)] $(, $($args)*)?)
    }};
}

/// Like [`formatc!`], but yields `""` unless the leading `bool` constant is true.
#[macro_export]
macro_rules! formatc_if {
    ($cond:expr, $fmt:expr $(, $($args:tt)*)?) => {{
        use $crate as __qx_osRcTFl4A;
        $crate::__qx_forward_args!([$crate::__formatc_if_impl] [({$cond}) ($fmt)] $(, $($args)*)?)
    }};
}

/// Writes formatted text into a writer ([`StrWriter`], or a `&mut` [`Formatter`]), evaluating to
/// the [`Result`] of the first failing write or `Ok(())`. Usable in `const fn`.
#[macro_export]
macro_rules! writec {
    ($writer:expr, $fmt:expr $(, $($args:tt)*)?) => {{
        use $crate as __qx_osRcTFl4A;
        $crate::__qx_forward_args!([$crate::__writec_impl] [($writer) ($fmt)] $(, $($args)*)?)
    }};
}

/// Wraps every format argument in the parentheses that the procedural macros expect:
/// `((value))` for a positional value, `(name = (value))` for a named one and `(|f| expr)` for a
/// user formatter. The inner parentheses of a value keep `(a) + b` whole.
#[doc(hidden)]
#[macro_export]
macro_rules! __qx_forward_args {
    ([$($mac:tt)*] [$($done:tt)*] $(,)?) => {
        $($mac)*!($($done)*)
    };
    ([$($mac:tt)*] [$($done:tt)*] , $name:ident = $value:expr $(, $($rest:tt)*)?) => {
        $crate::__qx_forward_args!([$($mac)*] [$($done)* , ($name = ($value))] $(, $($rest)*)?)
    };
    ([$($mac:tt)*] [$($done:tt)*] , |$fmt:ident| $value:expr $(, $($rest:tt)*)?) => {
        $crate::__qx_forward_args!([$($mac)*] [$($done)* , (|$fmt| $value)] $(, $($rest)*)?)
    };
    ([$($mac:tt)*] [$($done:tt)*] , $value:expr $(, $($rest:tt)*)?) => {
        $crate::__qx_forward_args!([$($mac)*] [$($done)* , (($value))] $(, $($rest)*)?)
    };
}

/// Returns early from the enclosing `const fn` with the error of a failed write.
#[macro_export]
macro_rules! try_ {
    ($res:expr $(,)?) => {
        match $res {
            ::core::result::Result::Ok(()) => {}
            ::core::result::Result::Err(__qx_error) => {
                return ::core::result::Result::Err(__qx_error)
            }
        }
    };
}

/// `unwrap_or_else!(call, |e| statement)`: runs `statement` with the error bound to `e` when
/// `call` failed.
#[macro_export]
macro_rules! unwrap_or_else {
    ($res:expr, |$e:pat_param| $($handler:tt)*) => {
        match $res {
            ::core::result::Result::Ok(()) => {}
            ::core::result::Result::Err($e) => {
                $($handler)*
            }
        }
    };
}

/// Wraps a reference to a value (`&T`, `&&T`, ... for a supported `T`) into something with
/// `const_display_fmt(&mut Formatter) -> Result` and `const_debug_fmt`.
#[macro_export]
macro_rules! coerce_to_fmt {
    ($reference:expr $(,)?) => {
        $crate::pmr::CoerceFmt($reference)
    };
}

/// Expands to the `&'static str` that concatenates the rendered values of a `&[PArgument]`
/// constant, computed at compile time.
#[doc(hidden)]
#[macro_export]
macro_rules! __concatcp_inner {
    ($($arguments:tt)*) => {{
        const __QX_ARGUMENTS: &[$crate::pmr::PArgument] = $($arguments)*;
        const __QX_LEN: usize = $crate::pmr::__concat_len(__QX_ARGUMENTS);
        const __QX_BYTES: [u8; __QX_LEN] = $crate::pmr::__concat_bytes(__QX_ARGUMENTS);
        const __QX_STR: &str = $crate::pmr::__bytes_to_str(&__QX_BYTES);
        __QX_STR
    }};
}

/// Expands to the `&'static str` that the `const fn(Formatter<'_>) -> Result` named first writes
/// when the condition holds, and to `""` otherwise. Runs the function twice at compile time: once
/// to measure, once to write into an array of that length.
#[doc(hidden)]
#[macro_export]
macro_rules! __concatc_inner {
    ($function:ident, $cond:expr, $($_rest:tt)*) => {{
        const __QX_COND: bool = $cond;
        const __QX_LEN: usize = if __QX_COND {
            let mut __qx_len = 0usize;
            $crate::pmr::__expect_ok($function($crate::fmt::Formatter::__measuring(
                &mut __qx_len,
            )));
            __qx_len
        } else {
            0
        };
        const __QX_BYTES: [u8; __QX_LEN] = {
            let mut __qx_buf = [0u8; __QX_LEN];
            if __QX_COND {
                let mut __qx_len = 0usize;
                $crate::pmr::__expect_ok($function($crate::fmt::Formatter::__writing(
                    &mut __qx_buf,
                    &mut __qx_len,
                )));
            }
            __qx_buf
        };
        const __QX_STR: &str = $crate::pmr::__bytes_to_str(&__QX_BYTES);
        __QX_STR
    }};
}
