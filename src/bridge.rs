//! The macros' ids, and the call into the bridge to the C++ core, which is
//! the crate `quillet_proc_macros_bridge` (`bridge/`): the compiler's tokens
//! into one wire buffer, one `extern "C"` call, the answer back into tokens.
//!
//! The ids come from the table of exported macros, `src/macros/macros.def`,
//! from which the C++ side takes its own: `build.rs` writes a constant
//! `ids::<name>` for each row's macro and an array naming each row's
//! `#[proc_macro]` fn, so that the crate does not compile unless the fns of
//! `src/lib.rs` and the table's rows are the same macros.

use proc_macro::TokenStream;

/// The number of one of the core's macros: its row in the table.
#[derive(Clone, Copy)]
pub(crate) struct MacroId(u32);

include!(env!("QUILLET_MACRO_IDS"));

/// Runs one macro of the core on `input`.
pub(crate) fn expand(id: MacroId, input: TokenStream) -> TokenStream {
    quillet_proc_macros_bridge::expand(id.0, input)
}
