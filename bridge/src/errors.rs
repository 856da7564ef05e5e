//! What the shim reports itself: an aborted expansion (a panic with the
//! core's message, which the compiler shows at the call) and internal
//! faults (a `compile_error!` at the call site). All of it is off the
//! per-token paths.

use std::any::Any;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::wire::{STATUS_ABORT, STATUS_INTERNAL_ERROR};

/// An expansion the core aborted, with its message (the malformed call of
/// an aborting macro such as `respan_to`).
pub(super) struct Aborted(String);

impl Aborted {
    /// Ends the expansion with the message (the compiler shows a proc
    /// macro's panic message at the call).
    #[cold]
    #[inline(never)]
    pub(super) fn raise(self) -> ! {
        panic!("{}", self.0)
    }
}

/// What an answer that is not a stream stands for: an aborted expansion, or
/// an internal fault's compile error.
#[cold]
#[inline(never)]
pub(super) fn non_stream_answer(status: u32, bytes: &[u8]) -> Result<TokenStream, Aborted> {
    match status {
        STATUS_ABORT => Err(Aborted(String::from_utf8_lossy(bytes).into_owned())),
        STATUS_INTERNAL_ERROR => Ok(internal_error(&String::from_utf8_lossy(bytes))),
        _ => Ok(internal_error("the core returned an unknown status")),
    }
}

#[cold]
#[inline(never)]
pub(super) fn malformed_answer(fault: String) -> TokenStream {
    internal_error(&format!("malformed answer from the core: {fault}"))
}

#[cold]
#[inline(never)]
pub(super) fn rebuild_panicked(payload: Box<dyn Any + Send>) -> TokenStream {
    // Written out, not as a chain of Option adapters: each would be one
    // more generic instantiation in the shim's compile.
    let what: &str = if let Some(text) = payload.downcast_ref::<&str>() {
        text
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text
    } else {
        ""
    };
    internal_error(&format!("the core's answer could not be rebuilt: {what}"))
}

/// `::core::compile_error!("message")` at the call site.
pub(super) fn compile_error(message: &str) -> [TokenTree; 8] {
    let span = Span::call_site();
    let joint = TokenTree::Punct(Punct::new(':', Spacing::Joint));
    let alone = TokenTree::Punct(Punct::new(':', Spacing::Alone));
    let message = TokenTree::Literal(Literal::string(message));
    [
        joint.clone(),
        alone.clone(),
        TokenTree::Ident(Ident::new("core", span)),
        joint,
        alone,
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, message.into())),
    ]
}

/// An internal fault of the shim or the core, as a compile error.
pub(super) fn internal_error(what: &str) -> TokenStream {
    compile_error(&format!("quillet_proc_macros internal fault: {what}"))
        .into_iter()
        .collect()
}
