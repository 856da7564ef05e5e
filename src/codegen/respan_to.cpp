// `respan_to!((anchor tokens) more tokens)` (see codegen.hpp): the call
// read and the tokens written again at the anchor's span. Nothing here reads
// a token's text, only kinds, delimiters and spans, so its row of the macro
// table says it reads none: from the compiler its identifiers and literals
// come without their texts, and each goes back by its handle.
#include "codegen/codegen.hpp"

namespace quillet::codegen {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

namespace {

// The contents of a parenthesised group in `contents`, or false for any
// other tree.
bool anchor_group(TokenTree tree, TokenStream& contents) noexcept {
    if (!tree.is_group(Delimiter::Parenthesis)) {
        return false;
    }
    contents = tree.stream();
    return true;
}

// The anchor's span: its first tree's (inside invisible groups), joined
// with the following trees' where spans join; mixed site when empty.
Span anchor_span(const Arena& arena, TokenStream anchor) noexcept {
    // Plain indices into the tape: the core is built unoptimised, where
    // every handle's step would be code of its own.
    const tt::Token* tokens = anchor.tape()->tokens.data();
    uint32_t i = anchor.begin_index();
    uint32_t end = anchor.end_index();
    // Invisible groups in front are opened one after the other; the trees
    // after each are not looked at.
    while (i != end && tokens[i].kind == tt::Kind::Group && tokens[i].delimiter() == Delimiter::None) {
        end = tokens[i].end;
        ++i;
    }
    if (i == end) {
        return Span::mixed_site();
    }
    Span span = tokens[i].span;
    if (arena.host().join == nullptr) {
        return span;  // spans never join (inside the compiler)
    }
    for (i = tokens[i].end; i != end; i = tokens[i].end) {
        Span joined;
        if (span.join(arena, tokens[i].span, joined)) {
            span = joined;
        }
    }
    return span;
}

}  // namespace

// respan_to = `(` anchor `)` tree*
bool respan_to_macro_impl(TokenStream input, builder::Writer& out, Str& abort) noexcept {
    TokenStream anchor;
    if (input.empty() || !anchor_group(input.first(), anchor)) {
        abort = kRespanToUsage;
        return false;
    }
    // Every tree after the anchor group at the anchor's span: its groups
    // written out, its other tokens re-spanned references to the input's.
    out.stream_respanned(input.rest(), anchor_span(out.arena(), anchor));
    return true;
}

}  // namespace quillet::codegen
