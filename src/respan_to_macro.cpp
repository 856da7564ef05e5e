#include "respan_to_macro.hpp"

namespace quillet::respan_to_macro {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

bool parse_paren(TokenTree tree, TokenStream& contents) noexcept {
    if (!tree.is_group(Delimiter::Parenthesis)) {
        return false;
    }
    contents = tree.stream();
    return true;
}

Span get_span(const Arena& arena, TokenStream anchor) noexcept {
    TokenStream stream = anchor;
    // Invisible groups in front are opened one after the other; the trees
    // after each are not looked at.
    while (!stream.empty() && stream.first().is_group(Delimiter::None)) {
        stream = stream.first().stream();
    }
    if (stream.empty()) {
        return Span::mixed_site();
    }
    Span span = stream.first().span();
    for (const TokenTree tree : stream.rest()) {
        Span joined;
        if (span.join(arena, tree.span(), joined)) {
            span = joined;
        }
    }
    return span;
}

// respan_to = `(` anchor `)` tree*
bool implementation(TokenStream input, builder::Writer& out, Str& abort) noexcept {
    TokenStream anchor;
    if (input.empty() || !parse_paren(input.first(), anchor)) {
        abort = kUsage;
        return false;
    }
    // Every tree after the anchor group, written out token by token (no
    // input references), each at the anchor's span.
    out.stream_respanned(input.rest(), get_span(out.arena(), anchor));
    return true;
}

}  // namespace quillet::respan_to_macro
