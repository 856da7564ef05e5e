//! Comparison macros for the in-compiler benchmark.
//!
//! `noop!` returns `()` at once. Each `floor_<macro>!` does the least work
//! that any macro producing the same output must do: it converts its whole
//! input to an owned form (names and literal texts as strings, spans kept),
//! then builds an output of exactly the token count and shape of the real
//! macro's output for an input of that size, token by token, with the same
//! cheap literal constructors, and every token's span taken from where the
//! real macro's comes from (the call site, the mixed site, or an input
//! tree), so the compiler resolves the two outputs alike. It does no parsing
//! and no formatting. The shapes come from `shapes.rs`, which
//! `compiler_bench.py` writes from the core's own output; without a shape
//! for the input size the input is rebuilt and returned.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Where an output token's span comes from, as an index into the call's
/// span table: 0 the call site, 1 the mixed site, 2 + k the input tree k
/// (every tree at every depth, in stream order).
pub(crate) type At = u32;

/// One output token in stream order; a group's span is given where it opens.
#[allow(dead_code)]
pub(crate) enum Op {
    Open(Delimiter, At),
    Close,
    Ident(&'static str, At),
    RawIdent(&'static str, At),
    Punct(char, Spacing, At),
    /// A plain string literal by its value.
    Str(&'static str, At),
    /// An integer literal by value and suffix ("" for none).
    Int(u128, &'static str, At),
    /// Any other literal, by its source text.
    Lit(&'static str, At),
}

mod shapes;

/// The input in owned form.
#[allow(dead_code)]
enum Owned {
    Group(Delimiter, Span, Vec<Owned>),
    Ident(String, Span),
    Punct(char, Spacing, Span),
    Literal(String, Span),
}

/// Converts the input, with an explicit stack; returns it and the call's
/// span table (see `At`), which has an entry per input tree.
fn to_owned(input: TokenStream) -> (Vec<Owned>, Vec<Span>) {
    let mut spans = vec![Span::call_site(), Span::mixed_site()];
    let mut stack: Vec<(Vec<Owned>, proc_macro::token_stream::IntoIter, Delimiter, Span)> =
        vec![(Vec::new(), input.into_iter(), Delimiter::None, Span::call_site())];
    loop {
        let top = stack.last_mut().unwrap();
        match top.1.next() {
            None => {
                let (trees, _, delimiter, span) = stack.pop().unwrap();
                match stack.last_mut() {
                    Some(parent) => parent.0.push(Owned::Group(delimiter, span, trees)),
                    None => return (trees, spans),
                }
            }
            Some(tree) => {
                spans.push(tree.span());
                match tree {
                    TokenTree::Group(g) => stack.push((Vec::new(), g.stream().into_iter(), g.delimiter(), g.span())),
                    TokenTree::Ident(i) => top.0.push(Owned::Ident(i.to_string(), i.span())),
                    TokenTree::Punct(p) => top.0.push(Owned::Punct(p.as_char(), p.spacing(), p.span())),
                    TokenTree::Literal(l) => top.0.push(Owned::Literal(l.to_string(), l.span())),
                }
            }
        }
    }
}

fn int_literal(value: u128, suffix: &str) -> Literal {
    match suffix {
        "usize" => Literal::usize_suffixed(value as usize),
        "u8" => Literal::u8_suffixed(value as u8),
        "u32" => Literal::u32_suffixed(value as u32),
        "u64" => Literal::u64_suffixed(value as u64),
        "i32" => Literal::i32_suffixed(value as i32),
        _ => Literal::u128_unsuffixed(value),
    }
}

fn build(ops: &[Op], spans: &[Span]) -> TokenStream {
    let mut stack: Vec<(Vec<TokenTree>, Delimiter, Span)> = vec![(Vec::new(), Delimiter::None, Span::call_site())];
    for op in ops {
        let tree = match *op {
            Op::Open(delimiter, at) => {
                stack.push((Vec::new(), delimiter, spans[at as usize]));
                continue;
            }
            Op::Close => {
                let (trees, delimiter, group_span) = stack.pop().unwrap();
                let mut group = Group::new(delimiter, trees.into_iter().collect());
                group.set_span(group_span);
                TokenTree::Group(group)
            }
            Op::Ident(name, at) => TokenTree::Ident(Ident::new(name, spans[at as usize])),
            Op::RawIdent(name, at) => TokenTree::Ident(Ident::new_raw(name, spans[at as usize])),
            Op::Punct(ch, spacing, at) => {
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(spans[at as usize]);
                TokenTree::Punct(punct)
            }
            Op::Str(value, at) => {
                let mut literal = Literal::string(value);
                literal.set_span(spans[at as usize]);
                TokenTree::Literal(literal)
            }
            Op::Int(value, suffix, at) => {
                let mut literal = int_literal(value, suffix);
                literal.set_span(spans[at as usize]);
                TokenTree::Literal(literal)
            }
            Op::Lit(text, at) => {
                let mut literal: Literal = text.parse().unwrap();
                literal.set_span(spans[at as usize]);
                TokenTree::Literal(literal)
            }
        };
        stack.last_mut().unwrap().0.push(tree);
    }
    stack.pop().unwrap().0.into_iter().collect()
}

/// Rebuilds the owned input token by token (when no shape is known).
fn rebuild(trees: &[Owned]) -> TokenStream {
    let mut stack: Vec<(Vec<TokenTree>, std::slice::Iter<'_, Owned>, Delimiter, Span)> =
        vec![(Vec::new(), trees.iter(), Delimiter::None, Span::call_site())];
    loop {
        let top = stack.last_mut().unwrap();
        match top.1.next() {
            None => {
                let (done, _, delimiter, span) = stack.pop().unwrap();
                let stream: TokenStream = done.into_iter().collect();
                match stack.last_mut() {
                    Some(parent) => {
                        let mut group = Group::new(delimiter, stream);
                        group.set_span(span);
                        parent.0.push(TokenTree::Group(group));
                    }
                    None => return stream,
                }
            }
            Some(Owned::Group(delimiter, span, inner)) => stack.push((Vec::new(), inner.iter(), *delimiter, *span)),
            Some(Owned::Ident(name, span)) => top.0.push(TokenTree::Ident(match name.strip_prefix("r#") {
                Some(raw) => Ident::new_raw(raw, *span),
                None => Ident::new(name, *span),
            })),
            Some(Owned::Punct(ch, spacing, span)) => {
                let mut punct = Punct::new(*ch, *spacing);
                punct.set_span(*span);
                top.0.push(TokenTree::Punct(punct));
            }
            Some(Owned::Literal(text, span)) => {
                let mut literal: Literal = text.parse().unwrap();
                literal.set_span(*span);
                top.0.push(TokenTree::Literal(literal));
            }
        }
    }
}

fn floor(name: &str, input: TokenStream) -> TokenStream {
    let (owned, spans) = to_owned(input);
    match shapes::shape(name, spans.len() - 2) {
        Some(ops) => build(ops, &spans),
        None => rebuild(&owned),
    }
}

#[proc_macro]
pub fn noop(_input: TokenStream) -> TokenStream {
    TokenTree::Group(Group::new(Delimiter::Parenthesis, TokenStream::new())).into()
}

#[proc_macro]
pub fn floor_concatcp(input: TokenStream) -> TokenStream {
    floor("__concatcp_impl", input)
}

#[proc_macro]
pub fn floor_formatcp(input: TokenStream) -> TokenStream {
    floor("__formatcp_impl", input)
}

#[proc_macro]
pub fn floor_formatc(input: TokenStream) -> TokenStream {
    floor("__formatc_impl", input)
}

#[proc_macro]
pub fn floor_formatc_if(input: TokenStream) -> TokenStream {
    floor("__formatc_if_impl", input)
}

#[proc_macro]
pub fn floor_formatcp_if(input: TokenStream) -> TokenStream {
    floor("__formatcp_if_impl", input)
}

#[proc_macro]
pub fn floor_writec(input: TokenStream) -> TokenStream {
    floor("__writec_impl", input)
}

#[proc_macro]
pub fn floor_respan_to(input: TokenStream) -> TokenStream {
    floor("respan_to", input)
}
