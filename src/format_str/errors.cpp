// Messages of format-string errors.
#include "format_str/parser.hpp"

namespace quillet {

void ParseErrorKind::write_to(StrBuf& out) const noexcept {
    switch (variant) {
        case ParseErrorKind::Variant::UnclosedArg:
            out << Str("unclosed argument");
            return;
        case ParseErrorKind::Variant::InvalidClosedArg:
            out << Str("`}` closing a nonexistent argument");
            return;
        case ParseErrorKind::Variant::NotANumber:
            out << Str("not a number: \"") << what << Str("\"\n");
            return;
        case ParseErrorKind::Variant::NotAnIdent:
            out << Str("not a valid identifier: \"") << what << Str("\"\n");
            return;
        case ParseErrorKind::Variant::UnknownFormatting:
            out << Str("unknown formatting: \"") << what << Str("\"\n");
            return;
    }
}

ParseError::Range ParseError::error_span() const noexcept {
    // Byte offsets, end exclusive: `pos` 4 with a 3-byte `what` gives 4 to 7, while a kind without
    // text gives an empty range at `pos`.
    return Range{pos, kind.has_what() ? pos + kind.what.len : pos};
}

Error ParseError::to_error(Arena& arena, tt::Span span, Str source) const noexcept {
    StrBuf msg(arena);
    DisplayParseError{kind, source, error_span()}.write_to(msg);
    return Error(arena, span, msg.str());
}

void DisplayParseError::write_to(StrBuf& out) const noexcept {
    // The position counts Unicode scalar values: every byte that does not
    // continue a multi-byte sequence starts one.
    const uint32_t end = range.start < source.len ? range.start : source.len;
    // Counts the characters before the error, so the number is zero-based: with `é{`, byte offset
    // 2 gives 1, because the second byte of `é` is skipped.
    uint32_t chars = 0;
    for (uint32_t i = 0; i < end; ++i) {
        if ((static_cast<unsigned char>(source[i]) & 0xC0U) != 0x80U) {
            ++chars;
        }
    }
    out << Str("failed to parse the format string at the character number ") << chars << Str(", \n");
    kind.write_to(out);
}

}  // namespace quillet
