//! The macros' ids (`macro_table`, read from `src/macros/macros.def` at
//! compile time, with the check that `src/lib.rs` has one entry point per
//! row), and the call into the bridge to the C++ core, which is the crate
//! `quillet_proc_macros_bridge` (`bridge/`): the compiler's tokens into one
//! wire buffer, one `extern "C"` call, the answer back into tokens.

mod macro_table;

use proc_macro::TokenStream;

pub(crate) use macro_table::{macro_id, MacroId};

/// Runs one macro of the core on `input`.
pub(crate) fn expand(id: MacroId, input: TokenStream) -> TokenStream {
    quillet_proc_macros_bridge::expand(id.number(), input)
}
