//! The compiler's tokens of an answer: the [`TreeMaker`] the answer walk
//! uses in the proc macro, with each span taken from the span table and
//! each identifier's text interned by the compiler once per answer.

use std::panic::{self, AssertUnwindSafe};

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::encode::EncodedInput;
use super::errors::{compile_error, malformed_answer, rebuild_panicked};
use super::literals::{hinted_integer, rebuild_literal};
use super::spans::SpanEntry;
use super::walk::{walk_answer, TreeMaker};
use super::wire::{LITERAL_INTEGER, LITERAL_PLAIN_STRING};

/// Identifiers already made for an answer, by text and rawness: the
/// compiler interns each new identifier's text, which costs several times
/// what copying an earlier one and setting its span does, and answers
/// repeat their identifiers (paths, local names) many times over. A text
/// found here is also known to be UTF-8 already.
struct IdentCache<'a> {
    /// By a hash of the text, 1 + the index in `made` of the last
    /// identifier made with that hash, or 0.
    slots: [u8; IDENT_SLOTS],
    made: Vec<(&'a [u8], bool, Ident)>,
}

const IDENT_SLOTS: usize = 64;

impl<'a> IdentCache<'a> {
    /// The slot of a (non-empty) identifier: its length and its first and
    /// last bytes, which tell most of an answer's identifiers apart.
    #[inline(always)]
    fn slot(text: &[u8]) -> usize {
        let last = text[text.len().wrapping_sub(1)] as usize;
        (text.len() ^ (text[0] as usize) << 2 ^ last << 4) & (IDENT_SLOTS - 1)
    }

    /// The identifier tree of `text` (None if it is not UTF-8).
    #[inline(always)]
    fn make(&mut self, text: &'a [u8], raw: bool, span: Span) -> Option<TokenTree> {
        let slot = Self::slot(text);
        let index = self.slots[slot] as usize;
        if index != 0 {
            let made: &[(&[u8], bool, Ident)] = &self.made;
            let (seen, seen_raw, ident) = &made[index.wrapping_sub(1)];
            if *seen_raw == raw && *seen == text {
                let mut ident = ident.clone();
                ident.set_span(span);
                return Some(TokenTree::Ident(ident));
            }
        }
        self.make_new(text, raw, span, slot)
    }

    /// An identifier not in the cache, made and put in its slot. Out of the
    /// walk's code: most identifiers of an answer are found in the cache.
    #[inline(never)]
    fn make_new(
        &mut self,
        text: &'a [u8],
        raw: bool,
        span: Span,
        slot: usize,
    ) -> Option<TokenTree> {
        let name = match std::str::from_utf8(text) {
            Ok(name) => name,
            Err(_) => return None,
        };
        let ident = if raw {
            Ident::new_raw(name, span)
        } else {
            Ident::new(name, span)
        };
        if self.made.len() < u8::MAX as usize {
            self.made.push((text, raw, ident.clone()));
            self.slots[slot] = self.made.len() as u8;
        }
        Some(TokenTree::Ident(ident))
    }
}

/// Makes the compiler's tokens of an answer.
struct CompilerTokens<'a> {
    spans: &'a [SpanEntry],
    idents: IdentCache<'a>,
}

impl<'a> TreeMaker<'a> for CompilerTokens<'a> {
    type Tree = TokenTree;
    type Stream = TokenStream;

    fn stream(trees: impl Iterator<Item = TokenTree>) -> TokenStream {
        trees.collect()
    }

    #[inline(always)]
    fn group(&mut self, delimiter: Delimiter, span: u32, trees: TokenStream) -> TokenTree {
        let mut group = Group::new(delimiter, trees);
        group.set_span(self.spans[span as usize].0);
        TokenTree::Group(group)
    }

    #[inline(always)]
    fn input_tree(&mut self, handle: u32) -> Option<TokenTree> {
        match self.spans.get(handle as usize) {
            Some((_, Some(tree))) => Some(tree.clone()),
            _ => None,
        }
    }

    #[inline(always)]
    fn respanned_token(&mut self, handle: u32, span: u32) -> Option<TokenTree> {
        match self.spans.get(handle as usize) {
            Some((_, Some(tree))) if !matches!(tree, TokenTree::Group(_)) => {
                let mut token = tree.clone();
                token.set_span(self.spans[span as usize].0);
                Some(token)
            }
            _ => None,
        }
    }

    #[inline(always)]
    fn ident(&mut self, text: &'a [u8], raw: bool, span: u32) -> Option<TokenTree> {
        let span = self.spans[span as usize].0;
        self.idents.make(text, raw, span)
    }

    #[inline(always)]
    fn punct(&mut self, ch: char, spacing: Spacing, span: u32) -> TokenTree {
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(self.spans[span as usize].0);
        TokenTree::Punct(punct)
    }

    fn literal(
        &mut self,
        text: &'a str,
        hint: u8,
        suffix: u8,
        span: u32,
    ) -> Result<TokenTree, Vec<TokenTree>> {
        let literal = match hint {
            // The core found what rebuild_literal would: take the short way.
            LITERAL_PLAIN_STRING => {
                let bytes = text.as_bytes();
                // SAFETY: the hint was checked against the text, which starts
                // and ends with an ASCII `"`; without those two bytes it is
                // still UTF-8.
                let body = unsafe { std::str::from_utf8_unchecked(&bytes[1..bytes.len() - 1]) };
                Some(Literal::string(body))
            }
            LITERAL_INTEGER => match hinted_integer(text, suffix as usize) {
                Some(literal) => Some(literal),
                None => rebuild_literal(text),
            },
            _ => rebuild_literal(text),
        };
        match literal {
            Some(mut literal) => {
                literal.set_span(self.spans[span as usize].0);
                Ok(TokenTree::Literal(literal))
            }
            None => Err(compile_error(&format!(
                "quillet_proc_macros internal fault: the core produced the literal `{text}`, which does not lex as one literal"
            ))
            .to_vec()),
        }
    }

    fn shown_token(
        &mut self,
        prefix: &str,
        shown: &str,
        suffix: &str,
        group: u32,
        span: u32,
    ) -> TokenTree {
        // The compiler's own display of the input group, with its spacing.
        let display = match self.spans.get(group as usize) {
            Some((_, Some(TokenTree::Group(group)))) => group.to_string(),
            _ => shown.to_string(),
        };
        let mut value = String::with_capacity(prefix.len() + display.len() + suffix.len());
        value.push_str(prefix);
        value.push_str(&display);
        value.push_str(suffix);
        let mut literal = Literal::string(&value);
        literal.set_span(self.spans[span as usize].0);
        TokenTree::Literal(literal)
    }
}

/// The answer as the compiler's tokens, or what was wrong with it.
fn rebuild(bytes: &[u8], input: &EncodedInput) -> Result<TokenStream, String> {
    let maker = CompilerTokens {
        spans: &input.spans.entries,
        idents: IdentCache {
            slots: [0; IDENT_SLOTS],
            made: Vec::new(),
        },
    };
    walk_answer(bytes, input.spans.entries.len(), maker)
}

/// `rebuild`, with any panic of the compiler's constructors (an identifier
/// it refuses, say) turned into an internal-fault error.
pub(super) fn rebuild_guarded(bytes: &[u8], input: &EncodedInput) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(bytes, input))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(fault)) => malformed_answer(fault),
        Err(payload) => rebuild_panicked(payload),
    }
}
