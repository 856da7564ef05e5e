// Rust source text to tokens.
//
// The lexer reads Rust's whole token grammar: identifiers (Unicode XID, raw
// `r#`), lifetimes, punctuation with its spacing, every literal form with
// the escape rules the compiler enforces, comments (skipped) and balanced
// delimiters. Text that does not lex gives one LexError at the byte where
// lexing failed; it never crashes and never recurses on nesting depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tt/token.hpp"

namespace quillet::lexer {

struct LexError {
    std::size_t pos = 0;  // byte offset in the text
    std::string message;
};

// Tokens get lexed spans in text number `source`: spans of one text join.
[[nodiscard]] std::variant<tt::TokenStream, LexError> lex(std::string_view text, std::uint32_t source = 1);

// True when `text` is exactly one literal token as the compiler accepts it
// (suffixes included, a leading `-` not).
[[nodiscard]] bool is_literal(std::string_view text);

// The byte offset of the first malformed UTF-8 sequence, if any: overlong
// forms, surrogates and values above U+10FFFF count as malformed.
[[nodiscard]] std::optional<std::size_t> invalid_utf8(std::string_view text);

}  // namespace quillet::lexer
