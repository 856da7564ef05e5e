//! The procedural macros behind the `quillet` compile-time formatting
//! runtime: strings concatenated, formatted and written at compile time,
//! and every mistake in a call reported as a compile error at the tokens
//! that caused it. The runtime's public macros call these, with every
//! argument wrapped in parentheses; programs call the runtime's macros.
#![doc = include_str!("../docs/crate.md")]
#![deny(clippy::undocumented_unsafe_blocks)]

// Each macro hands its tokens to the freestanding C++ core (compiled by
// `build.rs`) in one call, with the host hooks it runs on (memory from
// Rust's allocator), and returns the core's answer; faults in the user's
// input come back as `compile_error!` invocations at the offending tokens.

use proc_macro::TokenStream;
use quillet_proc_macros_bridge::{expand, MacroId};

// Each macro's id is the number of its row in `src/macros/macros.def`, from
// which the C++ side takes its own: `build.rs` writes a constant
// `ids::<name>` for each row and an array naming each row's `#[proc_macro]`
// fn, so that the crate does not compile unless the fns below and the
// table's rows are the same macros.
include!(env!("QUILLET_MACRO_IDS"));

/// Takes parenthesised constant arguments; emits a `&'static str` constant
/// expression holding their concatenation.
#[doc = include_str!("../docs/concatcp.md")]
#[proc_macro]
pub fn __concatcp_impl(input: TokenStream) -> TokenStream {
    expand(ids::__concatcp_impl, input)
}

/// Takes a format string and parenthesised constant arguments; emits a
/// `&'static str` constant expression holding the formatted text.
#[doc = include_str!("../docs/formatcp.md")]
#[proc_macro]
pub fn __formatcp_impl(input: TokenStream) -> TokenStream {
    expand(ids::__formatcp_impl, input)
}

/// Takes a format string and arguments, which may use a user formatter;
/// emits a constant built through formatter calls in a compile-time function.
#[doc = include_str!("../docs/formatc.md")]
#[proc_macro]
pub fn __formatc_impl(input: TokenStream) -> TokenStream {
    expand(ids::__formatc_impl, input)
}

/// Like `__formatc_impl`, with a leading compile-time condition: the result
/// is the formatted text when it holds, the empty string otherwise.
#[doc = include_str!("../docs/formatc_if.md")]
#[proc_macro]
pub fn __formatc_if_impl(input: TokenStream) -> TokenStream {
    expand(ids::__formatc_if_impl, input)
}

/// Like `__formatcp_impl`, with a leading compile-time condition: the result
/// is the formatted text when it holds, the empty string otherwise.
#[doc = include_str!("../docs/formatcp_if.md")]
#[proc_macro]
pub fn __formatcp_if_impl(input: TokenStream) -> TokenStream {
    expand(ids::__formatcp_if_impl, input)
}

/// Takes a writer expression, a format string and arguments; emits code that
/// writes the formatted text into the writer and evaluates to its result.
#[doc = include_str!("../docs/writec.md")]
#[proc_macro]
pub fn __writec_impl(input: TokenStream) -> TokenStream {
    expand(ids::__writec_impl, input)
}

/// Takes `(anchor tokens) more tokens`; emits the further tokens, at every
/// depth, with the anchor's span. Aborts the expansion when misused.
#[doc = include_str!("../docs/respan_to.md")]
#[proc_macro]
pub fn respan_to(input: TokenStream) -> TokenStream {
    expand(ids::respan_to, input)
}
