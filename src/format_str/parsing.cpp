// The format-string grammar:
//
//     format   = (text | "{{" | "}}" | "{" selector (":" flags)? "}")*
//     selector = "" | digits | identifier
//     flags    = "" | "#" | "#"* ("X" | "x" | "b")? "#"* "?"?
//
// The first `}` after a `{` always closes the placeholder.
#include "format_str.hpp"
#include "unicode/xid.hpp"

namespace quillet {

namespace {

// Decodes the UTF-8 character at `i`, advancing `i`; false on a malformed
// sequence (the values handed in are valid UTF-8).
bool next_char(Str text, uint32_t& i, char32_t& out) noexcept {
    const auto byte = [&text](uint32_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    uint32_t len = 0;
    uint32_t c = 0;
    if (lead < 0x80U) {
        ++i;
        out = lead;
        return true;
    }
    if ((lead & 0xE0U) == 0xC0U) {
        len = 2;
        c = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0U) {
        len = 3;
        c = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0U) {
        len = 4;
        c = lead & 0x07U;
    } else {
        return false;
    }
    if (text.len - i < len) {
        return false;
    }
    for (uint32_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0U) != 0x80U) {
            return false;
        }
        c = (c << 6U) | (byte(i + k) & 0x3FU);
    }
    i += len;
    out = static_cast<char32_t>(c);
    return true;
}

}  // namespace

uint32_t find_from(Str text, char c, uint32_t from) noexcept {
    return text.find(c, from);
}

void push_arg_str(Arena& arena, Vec<FmtStrComponent>& list, Str text, StrRawness rawness) noexcept {
    if (!text.empty()) {
        list.push(arena, FmtStrComponent(FmtStrComponent::Str{text, rawness}));
    }
}

// identifier = (XID_Start | "_") XID_Continue*, but not "_"
bool is_ident(Str text) noexcept {
    if (text.empty() || text == Str("_")) {
        return false;
    }
    uint32_t i = 0;
    char32_t first = 0;
    if (!next_char(text, i, first) || (first != U'_' && !unicode::is_xid_start(first))) {
        return false;
    }
    while (i < text.len) {
        char32_t c = 0;
        if (!next_char(text, i, c) || !unicode::is_xid_continue(c)) {
            return false;
        }
    }
    return true;
}

ParseResult<WhichArg> parse_ident(Str text, uint32_t offset) noexcept {
    if (is_ident(text)) {
        return WhichArg::ident(text);
    }
    return ParseError{ParseErrorKind::not_an_ident(text), offset};
}

// selector = "" | digits | identifier
ParseResult<WhichArg> parse_which_arg(Str text, uint32_t offset) noexcept {
    if (text.empty()) {
        return WhichArg::positional();
    }
    if (text[0] >= '0' && text[0] <= '9') {
        // Decimal digits only, within 64 bits.
        uint64_t n = 0;
        for (const char c : text) {
            const auto digit = static_cast<uint64_t>(c - '0');
            if (c < '0' || c > '9' || n > (UINT64_MAX - digit) / 10) {
                return ParseError{ParseErrorKind::not_a_number(text), offset};
            }
            n = n * 10 + digit;
        }
        return WhichArg::positional(n);
    }
    return parse_ident(text, offset);
}

// flags = "" | "#" | "#"* ("X" | "x" | "b")? "#"* "?"?
ParseResult<FormattingFlags> parse_formatting(Str text, uint32_t offset) noexcept {
    if (text == Str("#")) {
        return FormattingFlags::display(AlternateMode::Alternate);
    }
    if (text.empty()) {
        return FormattingFlags::display(AlternateMode::Plain);
    }
    const Str flags = text.back() == '?' ? text.sub(0, text.len - 1) : text;
    AlternateMode alternate = AlternateMode::Plain;
    NumberFormatting number = NumberFormatting::Regular;
    for (const char c : flags) {
        if (c == '#') {
            alternate = AlternateMode::Alternate;
        } else if (is_regular(number) && c == 'X') {
            number = NumberFormatting::Hex;
        } else if (is_regular(number) && c == 'x') {
            number = NumberFormatting::LowHex;
        } else if (is_regular(number) && c == 'b') {
            number = NumberFormatting::Bin;
        } else {
            return ParseError{ParseErrorKind::unknown_formatting(text), offset};
        }
    }
    return FormattingFlags::debug(number, alternate);
}

// placeholder = selector (":" flags)?
ParseResult<FmtArg> parse_fmt_arg(Str text, uint32_t offset, StrRawness rawness) noexcept {
    const uint32_t colon = text.find(':');
    const Str selector = colon == kNotFound ? text : text.sub(0, colon);
    const Str flags = colon == kNotFound ? Str() : text.sub(colon + 1);

    const ParseResult<WhichArg> which = parse_which_arg(selector, offset);
    if (!which.ok()) {
        return which.error();
    }
    const ParseResult<FormattingFlags> formatting =
        parse_formatting(flags, colon == kNotFound ? offset : offset + colon + 1);
    if (!formatting.ok()) {
        return formatting.error();
    }
    return FmtArg::new_(which.value(), formatting.value(), rawness);
}

// text = (any byte but braces | "}}")*
ParseResult<Str> parse_mid_str(Arena& arena, Str text, uint32_t offset) noexcept {
    uint32_t i = find_from(text, '}', 0);
    if (i == kNotFound) {
        return text;  // nothing to resolve: the value's own bytes
    }
    StrBuf out(arena);
    uint32_t p = 0;
    for (; i != kNotFound; i = find_from(text, '}', p)) {
        if (i + 1 >= text.len || text[i + 1] != '}') {
            return ParseError{ParseErrorKind::invalid_closed_arg(), offset + i};
        }
        out << text.sub(p, i + 1 - p);
        p = i + 2;
    }
    out << text.sub(p);
    return out.str();
}

ParseResult<FormatStr> parse_format_str(Arena& arena, Str text, StrRawness rawness) noexcept {
    FormatStr out;
    uint32_t pos = 0;
    for (;;) {
        const uint32_t open = find_from(text, '{', pos);
        const uint32_t stretch_end = open == kNotFound ? text.len : open;
        const ParseResult<Str> mid = parse_mid_str(arena, text.sub(pos, stretch_end - pos), pos);
        if (!mid.ok()) {
            return mid.error();
        }
        push_arg_str(arena, out.list, mid.value(), rawness);
        if (open == kNotFound) {
            return out;
        }
        if (open + 1 < text.len && text[open + 1] == '{') {
            push_arg_str(arena, out.list, "{", rawness);
            pos = open + 2;
            continue;
        }
        const uint32_t close = find_from(text, '}', open + 1);
        if (close == kNotFound) {
            return ParseError{ParseErrorKind::unclosed_arg(), open};
        }
        const ParseResult<FmtArg> arg = parse_fmt_arg(text.sub(open + 1, close - open - 1), open + 1, rawness);
        if (!arg.ok()) {
            return arg.error();
        }
        out.list.push(arena, FmtStrComponent(arg.value()));
        pos = close + 1;
    }
}

ParseResult<FormatStr> FormatStr::parse(Arena& arena, Str text, StrRawness rawness) noexcept {
    return parse_format_str(arena, text, rawness);
}

}  // namespace quillet
