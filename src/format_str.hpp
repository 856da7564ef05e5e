// A format string taken apart: the pieces of literal text and the
// placeholders of one string literal's value, in order.
//
// Parsing is pure text processing over the value as the literal reader
// gives it (unicode escapes decoded, every other escape in source form). It
// stops at the first error, reported with its byte position in the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "format_str/errors.hpp"
#include "formatting.hpp"
#include "parse_utils.hpp"

namespace quillet {

// The argument a placeholder refers to.
struct WhichArg {
    enum class Kind : std::uint8_t { Ident, Positional };
    Kind kind = Kind::Positional;
    std::string name;                    // Ident: the text as written
    std::optional<std::uint64_t> index;  // Positional: absent for `{}`

    static WhichArg ident(std::string name) { return WhichArg{Kind::Ident, std::move(name), std::nullopt}; }
    static WhichArg positional(std::optional<std::uint64_t> index) { return WhichArg{Kind::Positional, {}, index}; }

    bool operator==(const WhichArg&) const = default;
};

// One placeholder.
struct FmtArg {
    WhichArg which_arg;
    FormattingFlags formatting;
    StrRawness rawness;  // of the literal it came from

    static FmtArg new_(WhichArg which_arg, FormattingFlags formatting, StrRawness rawness) {
        return FmtArg{std::move(which_arg), formatting, rawness};
    }

    bool operator==(const FmtArg&) const = default;
};

// Literal text (brace escapes resolved, never empty) or a placeholder.
struct FmtStrComponent {
    struct Str {
        std::string text;
        StrRawness rawness;
        bool operator==(const Str&) const = default;
    };
    std::variant<Str, FmtArg> v;

    [[nodiscard]] const Str* str() const noexcept { return std::get_if<Str>(&v); }
    [[nodiscard]] const FmtArg* arg() const noexcept { return std::get_if<FmtArg>(&v); }

    bool operator==(const FmtStrComponent&) const = default;
};

struct FormatStr {
    std::vector<FmtStrComponent> list;

    static std::variant<FormatStr, ParseError> parse(std::string_view text, StrRawness rawness);
};

// The steps of the parser; every position is a byte offset into the whole
// value, `offset` being where `text` starts in it.

std::variant<FormatStr, ParseError> parse_format_str(std::string_view text, StrRawness rawness);
// Resolves `}}` in one stretch of literal text; a lone `}` is an error.
std::variant<std::string, ParseError> parse_mid_str(std::string_view text, std::size_t offset);
// The inside of one placeholder, `offset` being the byte after its `{`.
std::variant<FmtArg, ParseError> parse_fmt_arg(std::string_view text, std::size_t offset, StrRawness rawness);
// The selector, before the colon.
std::variant<WhichArg, ParseError> parse_which_arg(std::string_view text, std::size_t offset);
// The formatting, after the colon.
std::variant<FormattingFlags, ParseError> parse_formatting(std::string_view text, std::size_t offset);
std::variant<WhichArg, ParseError> parse_ident(std::string_view text, std::size_t offset);
// An identifier of Unicode XID characters, not `_` alone; no `r#`.
[[nodiscard]] bool is_ident(std::string_view text);

// The first `c` at or after byte `from`, counted from the start of `text`.
[[nodiscard]] std::optional<std::size_t> find_from(std::string_view text, char c, std::size_t from);
// Appends `Str(text, rawness)` unless `text` is empty; never merges.
void push_arg_str(std::vector<FmtStrComponent>& list, std::string text, StrRawness rawness);

}  // namespace quillet
