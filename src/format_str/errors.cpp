// Messages of format-string errors.
#include "format_str/errors.hpp"

namespace quillet {

void ParseErrorKind::write_to(std::string& out) const {
    auto quoted = [&out, this](std::string_view head) { out.append(head).append(what).append("\"\n"); };
    switch (tag) {
        case ParseErrorKindTag::UnclosedArg:
            out.append("unclosed argument");
            return;
        case ParseErrorKindTag::InvalidClosedArg:
            out.append("`}` closing a nonexistent argument");
            return;
        case ParseErrorKindTag::NotANumber:
            quoted("not a number: \"");
            return;
        case ParseErrorKindTag::NotAnIdent:
            quoted("not a valid identifier: \"");
            return;
        case ParseErrorKindTag::UnknownFormatting:
            quoted("unknown formatting: \"");
            return;
    }
}

std::string ParseErrorKind::to_string() const {
    std::string out;
    write_to(out);
    return out;
}

std::pair<std::size_t, std::size_t> ParseError::error_span() const {
    return {pos, kind.has_what() ? pos + kind.what.size() : pos};
}

Error ParseError::into_crate_err(tt::Span span, std::string_view source) && {
    const auto range = error_span();
    return Error(span, DisplayParseError(std::move(kind), source, range).to_string());
}

std::string DisplayParseError::to_string() const {
    // The position counts Unicode scalar values: every byte that does not
    // continue a multi-byte sequence starts one.
    const std::size_t end = range_.first < source_.size() ? range_.first : source_.size();
    std::size_t chars = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if ((static_cast<unsigned char>(source_[i]) & 0xC0U) != 0x80U) {
            ++chars;
        }
    }
    std::string out = "failed to parse the format string at the character number ";
    out.append(std::to_string(chars)).append(", \n");
    kind_.write_to(out);
    return out;
}

}  // namespace quillet
