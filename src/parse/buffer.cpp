// The parse buffer's steps.
#include "parse/parse.hpp"

namespace quillet {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

namespace {

Error punct_error(Arena& arena, Span span, char c) noexcept {
    StrBuf msg(arena);
    msg << Str("Expected a '") << c << Str("' token");
    return Error(arena, span, msg.str());
}

}  // namespace

// punct = <the Punct c>
Result<TokenTree> ParseBuffer::parse_punct(char c) noexcept {
    const Option<TokenTree> tree = next();
    if (!tree) {
        return punct_error(*arena_, Span::mixed_site(), c);
    }
    if (tree->is_punct(c)) {
        return *tree;
    }
    return punct_error(*arena_, tree->span(), c);
}

// opt_punct = <end of input> | punct
Result<Option<TokenTree>> ParseBuffer::parse_opt_punct(char c) noexcept {
    if (is_empty()) {
        return Option<TokenTree>();
    }
    QUILLET_TRY_ASSIGN(const TokenTree p, parse_punct(c));
    return Option<TokenTree>(p);
}

// ident = <an Ident>
Result<tt::Ident> ParseBuffer::parse_ident() noexcept {
    const Option<TokenTree> tree = next();
    if (!tree) {
        return Error(*arena_, Span::mixed_site(), "Expected an identifier");
    }
    if (tree->is_ident()) {
        return tt::Ident::of(*tree);
    }
    return Error(*arena_, tree->span(), "Expected an identifier");
}

// paren = `(` ... `)`
Result<Parentheses> ParseBuffer::parse_paren() noexcept {
    const Option<TokenTree> tree = next();
    if (!tree) {
        return Error(*arena_, Span::mixed_site(), "Expected parentheses, found nothing");
    }
    if (tree->is_group(Delimiter::Parenthesis)) {
        return Parentheses{tree->stream(), tree->span()};
    }
    return Error::with_shown_token(*arena_, tree->span(), "Expected parentheses: found ", *tree);
}

// rest = tree*
//
// The trees are the rest of the tape range as it is: nothing is copied. The
// start span takes in each later tree where the host can join spans; where
// it cannot (inside the compiler), the run is walked only for its last tree.
StreamAndSpans ParseBuffer::parse_token_stream_and_span() noexcept {
    const TokenStream rest = iter_.rest();
    iter_.skip_rest();
    if (rest.empty()) {
        return StreamAndSpans{rest, tt::Spans{Span::call_site(), Span::call_site()}};
    }
    const tt::Token* tokens = rest.tape()->tokens.data();
    uint32_t last = rest.begin_index();
    for (uint32_t i = tokens[last].end; i < rest.end_index(); i = tokens[i].end) {
        last = i;
    }
    Span start = tokens[rest.begin_index()].span;
    if (arena_->host().join != nullptr) {
        for (uint32_t i = rest.begin_index(); i < rest.end_index(); i = tokens[i].end) {
            Span joined;
            if (start.join(*arena_, tokens[i].span, joined)) {
                start = joined;
            }
        }
    }
    return StreamAndSpans{rest, tt::Spans{start, tokens[last].span}};
}

ParseBuffer& ParseBuffer::unwrap(Unwrap what, ParseBuffer& inside) noexcept {
    TokenStream contents;
    if (what == Unwrap::AnyGroup) {
        // The next tree is taken whatever it is: the step runs here, on the
        // rest, when it was no group.
        const Option<TokenTree> taken = next();
        if (!taken || !taken->is_group()) {
            return *this;
        }
        contents = taken->stream();
    } else {
        const bool paren = what == Unwrap::Paren;
        const Delimiter delimiter = paren ? Delimiter::Parenthesis : Delimiter::None;
        const TokenTree* first = peek();
        if (first == nullptr || !first->is_group(delimiter)) {
            return *this;
        }
        const Option<TokenTree> taken = next();
        QUILLET_CHECK(*arena_, taken && taken->is_group(delimiter),
                      paren ? Str("parse: the parenthesised group looked at ahead was not the one taken")
                            : Str("parse: the invisible group looked at ahead was not the one taken"));
        contents = taken->stream();
    }
    // Any invisible groups that open the contents are opened too; trees
    // after an opened invisible group are dropped with it.
    while (!contents.empty() && contents.first().is_group(Delimiter::None)) {
        contents = contents.first().stream();
    }
    inside = ParseBuffer(*arena_, contents);
    return inside;
}

}  // namespace quillet
