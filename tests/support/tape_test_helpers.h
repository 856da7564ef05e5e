// Helpers of the unit tests that build tapes by hand, walk them and show
// errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "host.hpp"
#include "tt/tt.hpp"

namespace quillet::test {

// The debug rendering of `error`, for a failed test's message.
inline std::string debug(Arena& arena, const Error& error) {
    StrBuf out(arena);
    error.debug(out);
    return std::string(view(out.str()));
}

// Every span of `s`, a group's before its contents.
inline std::vector<tt::Span> all_spans(tt::TokenStream s) {
    std::vector<tt::Span> out;
    for (std::uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        out.push_back(s.tape()->tokens[i].span);
    }
    return out;
}

// A literal token of exactly `text` (which must outlive it) at `span`, as
// the compiler would hand it over; no lexing, so texts the compiler
// refuses can be tried too. The tape lives in the host's arena.
inline tt::TokenTree literal_token(Host& host, std::string_view text, tt::Span span) {
    tt::TapeBuilder b(host.arena());
    b.literal(str(text), span);
    tt::Tape* tape = make<tt::Tape>(host.arena());
    *tape = b.tape();
    return tt::TokenTree(tape, 0);
}

// Appends the trees of `s` to `b`, with their spans and texts. With
// `at_opens_invisible`, a `@` followed by a group stands for an invisible
// group (as the compiler wraps a forwarded fragment) at that group's span.
inline void copy_trees(tt::TapeBuilder& b, tt::TokenStream s, bool at_opens_invisible = false) {
    std::vector<std::uint32_t> ends;
    for (std::uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        while (!ends.empty() && ends.back() == i) {
            b.close();
            ends.pop_back();
        }
        const tt::Token& t = s.tape()->tokens[i];
        switch (t.kind) {
            case tt::Kind::Group:
                b.open(t.delimiter(), t.span);
                ends.push_back(t.end);
                break;
            case tt::Kind::Ident:
                b.ident(Str(t.text, t.len), t.is_raw(), t.span);
                break;
            case tt::Kind::Punct:
                if (at_opens_invisible && t.ch == '@' && i + 1 < s.end_index() &&
                    s.tape()->tokens[i + 1].kind == tt::Kind::Group) {
                    const tt::Token& group = s.tape()->tokens[++i];
                    b.open(tt::Delimiter::None, group.span);
                    ends.push_back(group.end);
                } else {
                    b.punct(t.ch, t.spacing(), t.span);
                }
                break;
            case tt::Kind::Literal:
                b.literal(Str(t.text, t.len), t.span);
                break;
        }
    }
    while (!ends.empty()) {
        b.close();
        ends.pop_back();
    }
}

// `text` lexed, where `@[ ... ]` stands for an invisible group (as the
// compiler wraps a forwarded fragment) at the brackets' span; every other
// token keeps its own lexed span. The tape lives in the host's arena.
inline tt::TokenStream lex_invisible(Host& host, std::string_view text) {
    tt::TapeBuilder* b = make<tt::TapeBuilder>(host.arena(), host.arena());
    copy_trees(*b, host.lex(text), true);
    return tt::TokenStream(b->tape());
}

// Tapes the lexer cannot write (invisible groups), built from pieces; the
// tape lives in the host's arena, so it outlives the builder.
class Built {
public:
    explicit Built(Host& host) : b_(*make<tt::TapeBuilder>(host.arena(), host.arena())) {}

    // Copies the trees of `s` with their spans and texts.
    Built& add(tt::TokenStream s) {
        copy_trees(b_, s);
        return *this;
    }
    Built& open(tt::Delimiter d) {
        b_.open(d, tt::Span::call_site());
        return *this;
    }
    Built& close() {
        b_.close();
        return *this;
    }
    tt::TokenStream stream() { return tt::TokenStream(b_.tape()); }

private:
    tt::TapeBuilder& b_;
};

}  // namespace quillet::test
