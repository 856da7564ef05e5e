//! The compiler's tokens into the wire buffer, in one pass: one record per
//! token, its span numbered by a handle of the span table. Identifiers and
//! literals carry their texts only for a macro that reads them; for one that
//! reads none (its row of `src/macros/macros.def` says so) their records
//! hold no text, and the core answers those tokens by handle.

use std::fmt;

use proc_macro::{Delimiter, Spacing, TokenStream, TokenTree};

use super::spans::SpanTable;
use super::wire::{
    put_record, set_text_len, start_buffer, ARG0_OFFSET, OP_GROUP_CLOSE, OP_GROUP_OPEN, OP_IDENT,
    OP_LITERAL, OP_PUNCT, RECORD_SIZE,
};

/// The input as sent: the wire buffer, and the span table its handles
/// index.
pub(super) struct EncodedInput {
    pub(super) wire: Vec<u8>,
    pub(super) spans: SpanTable,
}

/// Appends a record whose text is `value`'s display: written straight to
/// the end of the buffer, then its length set. Returns where the record
/// starts. One function for identifiers and literals, so the formatting
/// machinery is compiled and fetched once.
fn put_text_record(buf: &mut Vec<u8>, op: u8, span: u32, value: &dyn fmt::Display) -> usize {
    let at = buf.len();
    put_record(buf, op, 0, 0, span);
    let _ = fmt::write(&mut TextSink(buf), format_args!("{value}"));
    set_text_len(buf, at);
    at
}

/// Where a token's `Display` writes its text: straight to the end of the
/// wire buffer, without the error plumbing of `io::Write`.
struct TextSink<'b>(&'b mut Vec<u8>);

impl fmt::Write for TextSink<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let buf = &mut *self.0;
        buf.reserve(s.len());
        let len = buf.len();
        // SAFETY: `reserve` made room for `s.len()` more bytes past `len`,
        // which are written before the length covers them.
        unsafe {
            std::ptr::copy_nonoverlapping(s.as_ptr(), buf.as_mut_ptr().wrapping_add(len), s.len());
            buf.set_len(len.wrapping_add(s.len()));
        }
        Ok(())
    }
}

/// The input in one pass, with an explicit stack of iterators. Each tree is
/// looked at by reference and then kept, whole, with its span, as its
/// handle's. Without `texts`, identifiers and literals go as records with
/// no text (and so with no raw flag): a token's kept tree is all that ever
/// gives it back.
pub(super) fn encode(stream: TokenStream, texts: bool) -> EncodedInput {
    let mut buf = start_buffer();
    let mut spans = SpanTable::new(64);
    let mut stack = Vec::with_capacity(16);
    stack.push(stream.into_iter());
    while let Some(top) = stack.last_mut() {
        // The tree is bound where it is used, as `let ... else` would bind
        // it (Rust 1.63 has no `let ... else`; a `let tree = match` moves
        // every tree once more, which costs unoptimised).
        if let Some(tree) = top.next() {
            let handle = spans.entries.len() as u32;
            match &tree {
                TokenTree::Group(group) => {
                    let delimiter = match group.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    };
                    put_record(&mut buf, OP_GROUP_OPEN, delimiter, 0, handle);
                    stack.push(group.stream().into_iter());
                }
                TokenTree::Ident(_) if !texts => put_record(&mut buf, OP_IDENT, 0, 0, handle),
                TokenTree::Ident(ident) => {
                    let at = put_text_record(&mut buf, OP_IDENT, handle, ident);
                    let text = at + RECORD_SIZE;
                    let end = buf.len();
                    if end > text + 2 && buf[text] == b'r' && buf[text + 1] == b'#' {
                        // The name moved down over its `r#` (a plain loop: the
                        // shim compiles no `drain` for it).
                        for i in text..end - 2 {
                            buf[i] = buf[i + 2];
                        }
                        buf.truncate(end - 2);
                        buf[at + ARG0_OFFSET] = 1;
                        set_text_len(&mut buf, at);
                    }
                }
                TokenTree::Punct(punct) => {
                    let spacing = match punct.spacing() {
                        Spacing::Alone => 0,
                        Spacing::Joint => 1,
                    };
                    put_record(&mut buf, OP_PUNCT, punct.as_char() as u8, spacing, handle);
                }
                TokenTree::Literal(_) if !texts => put_record(&mut buf, OP_LITERAL, 0, 0, handle),
                TokenTree::Literal(literal) => {
                    put_text_record(&mut buf, OP_LITERAL, handle, literal);
                }
            }
            spans.entries.push((tree.span(), Some(tree)));
        } else {
            stack.pop();
            if !stack.is_empty() {
                put_record(&mut buf, OP_GROUP_CLOSE, 0, 0, 0);
            }
        }
    }
    EncodedInput { wire: buf, spans }
}
