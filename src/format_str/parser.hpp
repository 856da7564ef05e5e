// The format-string parser's own steps and the printable form of its
// errors, inside format_str/ (and for its tests); the layer's surface is
// format_str.hpp.
#pragma once

#include "format_str/format_str.hpp"

namespace quillet {

// The printable form of a ParseError, made only to become its message.
struct DisplayParseError {
    ParseErrorKind kind;
    Str source;
    ParseError::Range range;

    // Appends the whole message.
    void write_to(StrBuf& out) const noexcept;
};

// The formatting, after the colon.
FormatStrResult<FormattingFlags> parse_formatting(Str text, uint32_t offset) noexcept;
// Appends `Str(text, rawness)` unless `text` is empty; never merges.
void push_arg_str(Arena& arena, Vec<FmtStrComponent>& list, Str text, StrRawness rawness) noexcept;

}  // namespace quillet
