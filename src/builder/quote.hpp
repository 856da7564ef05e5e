// The token builder: appends identifiers, punctuation, groups, fixed text
// and spliced values to a TokenStream.
//
// Two ways in. `Builder` appends one piece at a time, each with the call-site
// span or a given one. `Template` is a piece of Rust written as text, with
// `$name` holes, whose tokens all get one span when expanded; the generators
// write their output that way, so the C++ reads like the code it emits:
//
//     static const Template item{"__qx_osRcTFl4A::pmr::PConvWrapper($expr).to_pargument_display($fmt)"};
//     out.append(item.expand(start_span, {expr, fmt}));
//
// Template text: identifiers, `'name` lifetimes, literals without blanks
// (`""`, `0usize`), the delimiters, and runs of punctuation. A run is cut
// into the operators of one table (`::` `=>` `->` `&&` `>>`), each a Joint
// token then an Alone one; every other punctuation character stands alone.
// Holes are filled, in order of first appearance, by the pieces passed to
// `expand`, inserted unchanged with their own spans.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tt/token.hpp"

namespace quillet::builder {

using tt::Delimiter;
using tt::Ident;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// A value that renders itself as tokens by appending them to a stream.
template <class T>
concept ToTokens = requires(const T& value, TokenStream& out) {
    value.to_tokens(out);
};

// One piece spliced into a template hole.
class Piece {
public:
    Piece(TokenStream stream) : stream_(std::move(stream)) {}  // NOLINT(google-explicit-constructor)
    Piece(const Ident& ident) { stream_.push(ident); }         // NOLINT(google-explicit-constructor)
    Piece(const TokenTree& tree) { stream_.push(tree); }       // NOLINT(google-explicit-constructor)
    template <ToTokens T>
    Piece(const T& value) {  // NOLINT(google-explicit-constructor)
        value.to_tokens(stream_);
    }
    [[nodiscard]] const TokenStream& stream() const noexcept { return stream_; }

private:
    TokenStream stream_;
};

class Template {
public:
    // Parses the template text once; throws std::logic_error on text that
    // is not a well-formed template (a fault in the program, never input).
    explicit Template(std::string_view text);

    // The template's tokens, every spelled-out one with `span`.
    [[nodiscard]] TokenStream expand(Span span, std::initializer_list<Piece> pieces = {}) const;
    void expand_into(TokenStream& out, Span span, std::initializer_list<Piece> pieces = {}) const;

    [[nodiscard]] std::size_t hole_count() const noexcept { return holes_; }

    enum class Kind : unsigned char { Open, Close, Hole, Ident, Punct, Literal };
    struct Word {
        Kind kind;
        Delimiter delimiter;  // Open, Close
        tt::Spacing spacing;  // Punct
        char ch;              // Punct
        std::size_t hole;     // Hole: index into the pieces
        std::string text;     // Ident, Literal
    };

private:
    // The direct contents of one level (the top, then each group in order of
    // its opening word): its spelled-out trees and its holes, so that
    // `expand_into` sizes every level once.
    struct Level {
        std::uint32_t fixed = 0;
        std::uint32_t first_hole = 0;  // into level_holes_
        std::uint32_t hole_count = 0;
    };

    std::vector<Word> words_;
    std::vector<Level> levels_;
    std::vector<std::uint32_t> level_holes_;
    std::size_t depth_ = 0;
    std::size_t holes_ = 0;
};

class Builder {
public:
    Builder() = default;
    explicit Builder(Span span) : span_(span) {}

    Builder& ident(std::string_view name) { return ident(name, span_); }
    Builder& ident(std::string_view name, Span span);
    // One punctuation character, spacing Alone.
    Builder& punct(char c) { return punct(c, span_); }
    Builder& punct(char c, Span span);
    // An operator of the table (`::` `=>` `->` `&&` `>>`) or one character.
    Builder& op(std::string_view op) { return this->op(op, span_); }
    Builder& op(std::string_view op, Span span);
    // `'name`: a Joint `'` then the identifier.
    Builder& lifetime(std::string_view name) { return lifetime(name, span_); }
    Builder& lifetime(std::string_view name, Span span);
    Builder& group(Delimiter d, TokenStream inner) { return group(d, std::move(inner), span_); }
    Builder& group(Delimiter d, TokenStream inner, Span span);
    // Fixed Rust text, in the template language without holes.
    Builder& text(std::string_view fixed) { return text(fixed, span_); }
    Builder& text(std::string_view fixed, Span span);

    Builder& splice(const TokenStream& stream) {
        out_.append(stream);
        return *this;
    }
    Builder& splice(const TokenTree& tree) {
        out_.push(tree);
        return *this;
    }
    Builder& splice(const Ident& ident) {
        out_.push(ident);
        return *this;
    }
    template <ToTokens T>
    Builder& splice(const T& value) {
        value.to_tokens(out_);
        return *this;
    }

    // Each element spliced through `each(builder, element)`, with the
    // separator (if any) between two consecutive elements.
    template <class Range, class Each>
    Builder& repeat(const Range& range, Each each, char separator = '\0') {
        bool first = true;
        for (const auto& element : range) {
            if (!first && separator != '\0') {
                punct(separator);
            }
            first = false;
            each(*this, element);
        }
        return *this;
    }

    [[nodiscard]] Span span() const noexcept { return span_; }
    [[nodiscard]] TokenStream& stream() noexcept { return out_; }
    [[nodiscard]] TokenStream take() { return std::move(out_); }

private:
    TokenStream out_;
    Span span_ = Span::call_site();
};

}  // namespace quillet::builder
