// Parsing macro input: a cursor over token trees with expectation-checking
// steps, the parse interface of every argument record, span helpers on
// tokens, and string literals taken apart and rebuilt.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "spanned.hpp"
#include "tt/token.hpp"
#include "utils.hpp"

namespace quillet {

// An iterator over the top-level trees of one stream, as Peekable2 wants it.
class TokenTreeIter {
public:
    explicit TokenTreeIter(tt::TokenStream stream) : stream_(std::move(stream)) {}
    std::optional<tt::TokenTree> next() {
        if (pos_ >= stream_.size()) {
            return std::nullopt;
        }
        return stream_[pos_++];
    }
    [[nodiscard]] std::pair<std::size_t, std::optional<std::size_t>> size_hint() const noexcept {
        const std::size_t left = stream_.size() - pos_;
        return {left, left};
    }

private:
    tt::TokenStream stream_;
    std::size_t pos_ = 0;
};

// The contents of a parenthesised group, and the group's span.
struct Parentheses {
    tt::TokenStream contents;
    tt::Span paren_span;
};

class ParseBuffer {
public:
    explicit ParseBuffer(tt::TokenStream stream) : iter_(TokenTreeIter(std::move(stream))) {}

    [[nodiscard]] bool is_empty() { return iter_.is_empty(); }
    const tt::TokenTree* peek() { return iter_.peek(); }
    const tt::TokenTree* peek2() { return iter_.peek2(); }
    std::optional<tt::TokenTree> next() { return iter_.next(); }
    [[nodiscard]] std::pair<std::size_t, std::optional<std::size_t>> size_hint() const { return iter_.size_hint(); }

    // The Punct `c`; "Expected a 'c' token" otherwise.
    Result<tt::Punct> parse_punct(char c);
    // Nothing at the end of input, else as parse_punct.
    Result<std::optional<tt::Punct>> parse_opt_punct(char c);
    Result<tt::Ident> parse_ident();
    Result<Parentheses> parse_paren();
    // Every remaining tree, with the Spans of the run.
    std::pair<tt::TokenStream, Spans> parse_token_stream_and_span();

    // Runs `f` inside any invisible groups that come next.
    template <class F>
    auto parse_unwrap_tt(F&& f) -> decltype(f(std::declval<ParseBuffer&>()));
    // Runs `f` inside a parenthesised group that comes next, else here.
    template <class F>
    auto parse_unwrap_paren(F&& f) -> decltype(f(std::declval<ParseBuffer&>()));
    // Runs `f` inside the next group of any delimiter, else on the rest.
    template <class F>
    auto parse_unwrap_group(F&& f) -> decltype(f(std::declval<ParseBuffer&>()));

private:
    Peekable2<TokenTreeIter> iter_;
};

// The parse interface of an argument record.
template <class T>
concept MyParse = requires(ParseBuffer& input) {
    { T::parse(input) } -> std::same_as<Result<T>>;
};

// Parses the whole input of a macro call as record `T`; whether tokens may
// be left over is the record's own decision.
template <MyParse T>
Result<T> parse_token_stream_1(tt::TokenStream stream) {
    ParseBuffer input(std::move(stream));
    return T::parse(input);
}

// Span helpers on trees and streams.
[[nodiscard]] tt::TokenTree set_span_recursive(tt::TokenTree tree, tt::Span span);
[[nodiscard]] tt::TokenStream set_span_recursive(tt::TokenStream stream, tt::Span span);

// ---------------------------------------------------------------------------
// String literals

class StrRawness {
public:
    // Cooked, or raw with this many `#` marks.
    enum class Form : std::uint8_t { Cooked, Raw };

    static StrRawness cooked(tt::Span span) noexcept { return {Form::Cooked, 0, span}; }
    static StrRawness raw(std::uint32_t hashes, tt::Span span) noexcept { return {Form::Raw, hashes, span}; }

    [[nodiscard]] Form form() const noexcept { return form_; }
    [[nodiscard]] std::uint32_t hashes() const noexcept { return hashes_; }
    [[nodiscard]] tt::Span span() const noexcept { return span_; }

    // One string literal token of this form whose contents are `piece`,
    // every token at `span`.
    [[nodiscard]] tt::TokenStream tokenize_sub(std::string_view piece) const;

    bool operator==(const StrRawness&) const noexcept = default;

private:
    StrRawness(Form form, std::uint32_t hashes, tt::Span span) noexcept : form_(form), hashes_(hashes), span_(span) {}
    Form form_;
    std::uint32_t hashes_;
    tt::Span span_;
};

class LitStr {
public:
    // Takes a literal token apart, or fails with
    // "Expected a string literal, found: " and the literal.
    static Result<LitStr> parse_from_literal(const tt::Literal& literal);

    // The contents between the quotes, unicode escapes decoded.
    [[nodiscard]] std::string_view value() const noexcept {
        return std::string_view(text_).substr(inside_begin_, inside_end_ - inside_begin_);
    }
    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    [[nodiscard]] StrRawness rawness() const noexcept { return rawness_; }
    [[nodiscard]] tt::Span span() const noexcept { return rawness_.span(); }

private:
    LitStr(std::string text, std::size_t begin, std::size_t end, StrRawness rawness)
        : text_(std::move(text)), inside_begin_(begin), inside_end_(end), rawness_(rawness) {}
    std::string text_;
    std::size_t inside_begin_;
    std::size_t inside_end_;
    StrRawness rawness_;
};

// ---------------------------------------------------------------------------
// The unwrapping steps. Each opens what it must with a loop, never by
// recursing, so invisible groups nested to any depth cost no stack.

// Internal consistency failure: a tree taken after peeking is not the one
// that was peeked. The buffer guarantees it never happens.
[[noreturn]] void peeked_mismatch(const char* message);

template <class F>
auto ParseBuffer::parse_unwrap_tt(F&& f) -> decltype(f(std::declval<ParseBuffer&>())) {
    const tt::TokenTree* first = peek();
    if (first == nullptr || !first->is_group(tt::Delimiter::None)) {
        return f(*this);
    }
    std::optional<tt::TokenTree> taken = next();
    if (!taken || !taken->is_group(tt::Delimiter::None)) {
        peeked_mismatch("But I peeked for a None delimited TokenTree::Group!!");
    }
    tt::TokenStream contents = taken->group()->stream();
    taken.reset();
    // Trees after an opened invisible group are dropped with it.
    while (!contents.empty() && contents[0].is_group(tt::Delimiter::None)) {
        tt::TokenStream inner = contents[0].group()->stream();
        contents = std::move(inner);
    }
    ParseBuffer inside(std::move(contents));
    return f(inside);
}

template <class F>
auto ParseBuffer::parse_unwrap_paren(F&& f) -> decltype(f(std::declval<ParseBuffer&>())) {
    const tt::TokenTree* first = peek();
    if (first == nullptr || !first->is_group(tt::Delimiter::Parenthesis)) {
        return f(*this);
    }
    std::optional<tt::TokenTree> taken = next();
    if (!taken || !taken->is_group(tt::Delimiter::Parenthesis)) {
        peeked_mismatch("But I peeked for a Parenthesis delimited TokenTree::Group!!");
    }
    ParseBuffer inside(taken->group()->stream());
    taken.reset();
    return inside.parse_unwrap_tt(std::forward<F>(f));
}

template <class F>
auto ParseBuffer::parse_unwrap_group(F&& f) -> decltype(f(std::declval<ParseBuffer&>())) {
    std::optional<tt::TokenTree> taken = next();
    if (!taken || taken->group() == nullptr) {
        return f(*this);
    }
    ParseBuffer inside(taken->group()->stream());
    taken.reset();
    return inside.parse_unwrap_tt(std::forward<F>(f));
}

}  // namespace quillet
