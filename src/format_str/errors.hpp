// The first error the format-string parser meets: what went wrong and at
// which byte of the literal's value, and its message as a compile error at
// the string literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "tt/span.hpp"

namespace quillet {

enum class ParseErrorKindTag : std::uint8_t {
    UnclosedArg,        // an opening brace without a closing one
    InvalidClosedArg,   // a `}` in literal text that is not part of `}}`
    NotANumber,         // a selector that starts with a digit but is not a number
    NotAnIdent,         // a selector that is not an identifier
    UnknownFormatting,  // unsupported formatting after the colon
};

struct ParseErrorKind {
    ParseErrorKindTag tag = ParseErrorKindTag::UnclosedArg;
    // The offending text; empty and unused for the two brace kinds.
    std::string what;

    static ParseErrorKind unclosed_arg() { return {ParseErrorKindTag::UnclosedArg, {}}; }
    static ParseErrorKind invalid_closed_arg() { return {ParseErrorKindTag::InvalidClosedArg, {}}; }
    static ParseErrorKind not_a_number(std::string what) { return {ParseErrorKindTag::NotANumber, std::move(what)}; }
    static ParseErrorKind not_an_ident(std::string what) { return {ParseErrorKindTag::NotAnIdent, std::move(what)}; }
    static ParseErrorKind unknown_formatting(std::string what) {
        return {ParseErrorKindTag::UnknownFormatting, std::move(what)};
    }

    // True for the kinds that carry offending text.
    [[nodiscard]] bool has_what() const noexcept {
        return tag != ParseErrorKindTag::UnclosedArg && tag != ParseErrorKindTag::InvalidClosedArg;
    }

    // The kind's line of the message.
    void write_to(std::string& out) const;
    [[nodiscard]] std::string to_string() const;

    bool operator==(const ParseErrorKind&) const = default;
};

struct ParseError {
    ParseErrorKind kind;
    std::size_t pos = 0;  // byte offset in the literal's value

    // [pos, pos + length of the offending text); empty for the brace kinds.
    [[nodiscard]] std::pair<std::size_t, std::size_t> error_span() const;

    // One message at `span` (the string literal), for the value `source`
    // that was parsed.
    [[nodiscard]] Error into_crate_err(tt::Span span, std::string_view source) &&;

    bool operator==(const ParseError&) const = default;
};

// The printable form of a ParseError, made only to become its message.
class DisplayParseError {
public:
    DisplayParseError(ParseErrorKind kind, std::string_view source, std::pair<std::size_t, std::size_t> range)
        : kind_(std::move(kind)), source_(source), range_(range) {}

    [[nodiscard]] std::string to_string() const;

private:
    ParseErrorKind kind_;
    std::string_view source_;
    std::pair<std::size_t, std::size_t> range_;
};

}  // namespace quillet
