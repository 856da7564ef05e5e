// Rust source text to tokens.
//
// The lexer reads Rust's whole token grammar: identifiers (Unicode XID, raw
// `r#`), lifetimes, punctuation with its spacing, every literal form with
// the escape rules the compiler enforces, comments (skipped) and balanced
// delimiters. Text that does not lex gives one LexError at the byte where
// lexing failed; it never crashes and never recurses on nesting depth.
#pragma once

#include "tt/tt.hpp"
#include "unicode/unicode.hpp"

namespace quillet::lexer {

struct LexError {
    uint32_t pos = 0;  // byte offset in the text
    Str message;       // static text
};

// A token's bytes in the lexed text: a group's from its opening delimiter
// to its closing one.
struct ByteRange {
    uint32_t lo = 0;
    uint32_t hi = 0;
};

// Lexes `text` into `out`, whose texts lie in `text`. Token i of the tape
// gets the span handle `first_handle + i`, as the compiler side numbers an
// input; `ranges`, when given, receives each token's byte range in the same
// order. False, with `error` set, when the text does not lex.
[[nodiscard]] bool lex(Arena& arena, Str text, uint32_t first_handle, tt::Tape& out, Vec<ByteRange>* ranges,
                       LexError& error) noexcept;

// True when `text` is exactly one literal token as the compiler accepts it
// (suffixes included, a leading `-` not).
[[nodiscard]] bool is_literal(Str text) noexcept;

// The byte offset of the first malformed UTF-8 sequence, or kNone
// (unicode/unicode.hpp: the proc macro needs it without the lexer).
using unicode::invalid_utf8;

}  // namespace quillet::lexer
