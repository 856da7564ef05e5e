// The first error the format-string parser meets: what went wrong and at
// which byte of the literal's value, and its message as a compile error at
// the string literal.
#pragma once

#include "error.hpp"
#include "tt/base.hpp"
#include "tt/token.hpp"

namespace quillet {

enum class ParseErrorKindTag : uint8_t {
    UnclosedArg,        // an opening brace without a closing one
    InvalidClosedArg,   // a `}` in literal text that is not part of `}}`
    NotANumber,         // a selector that starts with a digit but is not a number
    NotAnIdent,         // a selector that is not an identifier
    UnknownFormatting,  // unsupported formatting after the colon
};

struct ParseErrorKind {
    ParseErrorKindTag tag = ParseErrorKindTag::UnclosedArg;
    // The offending text, a piece of the parsed value; empty and unused for
    // the two brace kinds.
    Str what;

    static constexpr ParseErrorKind unclosed_arg() noexcept { return {ParseErrorKindTag::UnclosedArg, Str()}; }
    static constexpr ParseErrorKind invalid_closed_arg() noexcept {
        return {ParseErrorKindTag::InvalidClosedArg, Str()};
    }
    static constexpr ParseErrorKind not_a_number(Str what) noexcept { return {ParseErrorKindTag::NotANumber, what}; }
    static constexpr ParseErrorKind not_an_ident(Str what) noexcept { return {ParseErrorKindTag::NotAnIdent, what}; }
    static constexpr ParseErrorKind unknown_formatting(Str what) noexcept {
        return {ParseErrorKindTag::UnknownFormatting, what};
    }

    // True for the kinds that carry offending text.
    [[nodiscard]] constexpr bool has_what() const noexcept {
        return tag != ParseErrorKindTag::UnclosedArg && tag != ParseErrorKindTag::InvalidClosedArg;
    }

    // Appends the kind's line of the message.
    void write_to(StrBuf& out) const noexcept;

    constexpr bool operator==(const ParseErrorKind&) const noexcept = default;
};

struct ParseError {
    // A byte range of the literal's value: [start, end).
    struct Range {
        uint32_t start = 0;
        uint32_t end = 0;
        constexpr bool operator==(const Range&) const noexcept = default;
    };

    ParseErrorKind kind;
    uint32_t pos = 0;  // byte offset in the literal's value

    // [pos, pos + length of the offending text); empty for the brace kinds.
    [[nodiscard]] Range error_span() const noexcept;

    // One message at `span` (the string literal), for the value `source`
    // that was parsed.
    [[nodiscard]] Error into_crate_err(Arena& arena, tt::Span span, Str source) const noexcept;

    constexpr bool operator==(const ParseError&) const noexcept = default;
};

// The printable form of a ParseError, made only to become its message.
struct DisplayParseError {
    ParseErrorKind kind;
    Str source;
    ParseError::Range range;

    // Appends the whole message.
    void write_to(StrBuf& out) const noexcept;
};

// The value of a format-string parsing step, or the first ParseError. Both
// are plain data; the value of a failed step is left default.
template <class T>
class [[nodiscard]] ParseResult {
public:
    ParseResult(T value) noexcept : value_(value) {}                          // NOLINT(google-explicit-constructor)
    ParseResult(ParseError error) noexcept : failed_(true), error_(error) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return !failed_; }
    T& value() noexcept { return value_; }
    const T& value() const noexcept { return value_; }
    const ParseError& error() const noexcept { return error_; }

private:
    T value_{};
    bool failed_ = false;
    ParseError error_;
};

}  // namespace quillet
