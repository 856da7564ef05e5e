#include "respan_to_macro.hpp"

#include <vector>

#include "parse_utils.hpp"

namespace quillet::respan_to_macro {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

const TokenStream* parse_paren(const TokenTree& tree) {
    const tt::Group* g = tree.group();
    return g != nullptr && g->delimiter() == Delimiter::Parenthesis ? &g->stream() : nullptr;
}

Span get_span(const TokenStream& anchor) {
    const TokenStream* stream = &anchor;
    // Invisible groups in front are opened one after the other.
    while (!stream->empty() && (*stream)[0].is_group(Delimiter::None)) {
        stream = &(*stream)[0].group()->stream();
    }
    if (stream->empty()) {
        return Span::mixed_site();
    }
    Span span = (*stream)[0].span();
    for (std::size_t i = 1; i < stream->size(); ++i) {
        if (auto joined = span.join((*stream)[i].span())) {
            span = *joined;
        }
    }
    return span;
}

// respan_to = `(` anchor `)` tree*
std::variant<TokenStream, std::string> implementation(const TokenStream& input) {
    if (input.empty()) {
        return std::string(kUsage);
    }
    const TokenStream* anchor = parse_paren(input[0]);
    if (anchor == nullptr) {
        return std::string(kUsage);
    }
    const Span span = get_span(*anchor);
    std::vector<TokenTree> out;
    out.reserve(input.size() - 1);
    for (std::size_t i = 1; i < input.size(); ++i) {
        out.push_back(set_span_recursive(input[i], span));
    }
    return TokenStream(std::move(out));
}

}  // namespace quillet::respan_to_macro
