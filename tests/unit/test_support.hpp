// Helpers shared by the unit tests: inputs written as Rust text, and the
// pieces the lexer cannot write (invisible groups, host spans).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "lexer/lexer.hpp"
#include "tt/token.hpp"

namespace quillet::test {

// The tokens of `text`, lexed; a text that does not lex fails the test.
inline tt::TokenStream lex(std::string_view text, std::uint32_t source = 1) {
    auto lexed = lexer::lex(text, source);
    if (auto* error = std::get_if<lexer::LexError>(&lexed)) {
        ADD_FAILURE() << "does not lex: " << text << " at " << error->pos << ": " << error->message;
        return {};
    }
    return std::get<tt::TokenStream>(std::move(lexed));
}

// `text` lexed, with every token given a distinct host span, numbered from
// `first` in order of appearance (a group before its contents), as the
// compiler side of the bridge hands tokens over.
inline tt::TokenStream host_tokens(std::string_view text, std::uint32_t first = 2) {
    tt::TokenStream stream = lex(text);
    std::uint32_t next = first;
    struct Walk {
        static tt::TokenStream run(const tt::TokenStream& s, std::uint32_t& next) {
            std::vector<tt::TokenTree> out;
            for (const tt::TokenTree& t : s) {
                tt::TokenTree copy = t;
                copy.set_span(tt::Span::host(next++));
                if (const tt::Group* g = t.group()) {
                    copy = tt::Group(g->delimiter(), run(g->stream(), next), copy.span());
                }
                out.push_back(std::move(copy));
            }
            return tt::TokenStream(std::move(out));
        }
    };
    return Walk::run(stream, next);
}

// An invisible group around `inner`, as the compiler wraps forwarded
// fragments.
inline tt::TokenTree invisible(tt::TokenStream inner, tt::Span span = tt::Span::call_site()) {
    return tt::Group(tt::Delimiter::None, std::move(inner), span);
}

inline tt::TokenStream stream_of(std::initializer_list<tt::TokenTree> trees) {
    return tt::TokenStream(std::vector<tt::TokenTree>(trees));
}

// Every span of a stream, depth first, a group before its contents.
inline std::vector<tt::Span> all_spans(const tt::TokenStream& s) {
    std::vector<tt::Span> out;
    std::vector<std::pair<const tt::TokenStream*, std::size_t>> stack{{&s, 0}};
    while (!stack.empty()) {
        auto& [stream, i] = stack.back();
        if (i == stream->size()) {
            stack.pop_back();
            continue;
        }
        const tt::TokenTree& t = (*stream)[i++];
        out.push_back(t.span());
        if (const tt::Group* g = t.group()) {
            stack.emplace_back(&g->stream(), 0);
        }
    }
    return out;
}

}  // namespace quillet::test
