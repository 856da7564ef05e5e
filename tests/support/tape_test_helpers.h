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

// The value of a cooked string literal (its text, quotes included), for
// the escapes the core writes, `\u{...}` among them; a text not in double
// quotes comes back as it is.
inline std::string unescape(std::string_view lit) {
    if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') {
        return std::string(lit);
    }
    lit = lit.substr(1, lit.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < lit.size(); ++i) {
        if (lit[i] != '\\' || i + 1 == lit.size()) {
            out += lit[i];
            continue;
        }
        const char c = lit[++i];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            case 'x':
                if (i + 2 < lit.size()) {
                    auto hex = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
                    out += static_cast<char>(hex(lit[i + 1]) * 16 + hex(lit[i + 2]));
                    i += 2;
                }
                break;
            case 'u': {
                const std::size_t close = lit.find('}', i);
                if (i + 1 < lit.size() && lit[i + 1] == '{' && close != std::string_view::npos) {
                    std::uint32_t cp = 0;
                    for (std::size_t k = i + 2; k < close; ++k) {
                        const char h = lit[k];
                        if (h == '_') {
                            continue;
                        }
                        cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    }
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0x10000) {
                        out += static_cast<char>(0xE0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xF0 | (cp >> 18));
                        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    i = close;
                }
                break;
            }
            default:  // `\\`, `\"`, `\'`
                out += c;
                break;
        }
    }
    return out;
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
