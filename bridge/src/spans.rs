//! The span table of a call. The core never sees a compiler span: each
//! input token and group is numbered by a handle, in the order of the input
//! stream, and the answer's tokens name their spans by handle. The table
//! keeps, for every handle, its span and the tree it came from (the answer
//! can name an input tree to give back unchanged, or a group to show in a
//! message).

use proc_macro::{Span, TokenTree};

/// The handle of the first input token (`tt::kFirstInputHandle` on the C++
/// side). Handle 0 is the call site and 1 the mixed site, which hold no
/// input tree.
pub(super) const FIRST_INPUT_HANDLE: u32 = 2;

/// A handle's span and, from [`FIRST_INPUT_HANDLE`] on, its input tree.
pub(super) type SpanEntry = (Span, Option<TokenTree>);

/// Every handle of a call, by handle: the answer's handles are below its
/// length. The encoder pushes onto `entries` itself, one push per token
/// (the shim's per-token code runs unoptimised, where a method call costs).
pub(super) struct SpanTable {
    pub(super) entries: Vec<SpanEntry>,
}

impl SpanTable {
    /// The table of the two sites (the handles below
    /// [`FIRST_INPUT_HANDLE`]), with room for `capacity` handles. Inlined
    /// into the encoder, as it was written there.
    #[inline(always)]
    pub(super) fn new(capacity: usize) -> SpanTable {
        let mut entries = Vec::with_capacity(capacity);
        entries.push((Span::call_site(), None));
        entries.push((Span::mixed_site(), None));
        SpanTable { entries }
    }
}
