// The format-string grammar:
//
//     format   = (text | "{{" | "}}" | "{" selector (":" flags)? "}")*
//     selector = "" | digits | identifier
//     flags    = "" | "#" | "#"* ("X" | "x" | "b")? "#"* "?"?
//
// The first `}` after a `{` always closes the placeholder.
#include "format_str.hpp"
#include "unicode/xid.hpp"
#include "utils.hpp"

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
    return find_byte(text, c, from);
}

void push_arg_str(Arena& arena, Vec<FmtStrComponent>& list, Str text, StrRawness rawness) noexcept {
    if (!text.empty()) {
        list.push(arena, FmtStrComponent(FmtStrComponent::Str{text, rawness}));
    }
}

// identifier = (XID_Start | "_") XID_Continue*, but not "_"
//
// ASCII bytes, nearly every name, are tested where they stand; only a
// multi-byte character is decoded and looked up.
bool is_ident(Str text) noexcept {
    if (text.empty() || text == Str("_")) {
        return false;
    }
    uint32_t i = 0;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80U) {
        if (first != '_' && !unicode::is_ascii_xid_start(first)) {
            return false;
        }
        i = 1;
    } else {
        char32_t c = 0;
        if (!next_char(text, i, c) || !unicode::is_xid_start(c)) {
            return false;
        }
    }
    while (i < text.len) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80U) {
            if (!unicode::is_ascii_xid_continue(byte)) {
                return false;
            }
            ++i;
            continue;
        }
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

namespace {

// The stretch [from, to) of `text` with each of its `pairs` `}}` read as
// `}`, the last of them at `last_pair`: a piece of the value itself where
// that is one (no pair, or one at the very end), else built in the arena at
// its final size.
Str resolve_braces(Arena& arena, Str text, uint32_t from, uint32_t to, uint32_t pairs, uint32_t last_pair) noexcept {
    if (pairs == 0) {
        return text.sub(from, to - from);
    }
    if (pairs == 1 && last_pair + 2 == to) {
        return text.sub(from, to - 1 - from);
    }
    char* out = static_cast<char*>(arena.alloc(to - from - pairs, 1));
    const Str stretch = text.sub(0, to);
    uint32_t len = 0;
    uint32_t p = from;
    for (uint32_t q = find_byte(stretch, '}', p); q != kNoByte; q = find_byte(stretch, '}', p)) {
        copy_bytes(out + len, text.ptr + p, q + 1 - p);  // up to and with the first of the pair
        len += q + 1 - p;
        p = q + 2;
    }
    copy_bytes(out + len, text.ptr + p, to - p);
    len += to - p;
    return Str(out, len);
}

}  // namespace

// text = (any byte but braces | "}}")*
ParseResult<Str> parse_mid_str(Arena& arena, Str text, uint32_t offset) noexcept {
    uint32_t pairs = 0;
    uint32_t last_pair = 0;
    for (uint32_t i = find_byte(text, '}', 0); i != kNoByte; i = find_byte(text, '}', i + 2)) {
        if (i + 1 >= text.len || text[i + 1] != '}') {
            return ParseError{ParseErrorKind::invalid_closed_arg(), offset + i};
        }
        ++pairs;
        last_pair = i;
    }
    return resolve_braces(arena, text, 0, text.len, pairs, last_pair);
}

// format = (text | "{{" | "}}" | "{" selector (":" flags)? "}")*
//
// One scan for the braces over the whole value; the components are written
// straight into room reserved for them beforehand.
bool append_format_str(Arena& arena, Str text, StrRawness rawness, Vec<FmtStrComponent>& list,
                       ParseError& error) noexcept {
    // Each `{` ends at most one stretch of text and starts at most one
    // component of its own: this many slots always suffice.
    const uint32_t base = list.size();
    FmtStrComponent* slots = list.extend(arena, 2 * count_byte(text, '{') + 1);
    uint32_t n = 0;
    bool ok = true;
    uint32_t pos = 0;
    for (;;) {
        // The stretch of text up to the next `{`: each `}` in it doubled.
        uint32_t at = find_either(text, '{', '}', pos);
        uint32_t pairs = 0;
        uint32_t last_pair = 0;
        while (at != kNoByte && text[at] == '}') {
            if (at + 1 >= text.len || text[at + 1] != '}') {
                error = ParseError{ParseErrorKind::invalid_closed_arg(), at};
                ok = false;
                break;
            }
            ++pairs;
            last_pair = at;
            at = find_either(text, '{', '}', at + 2);
        }
        if (!ok) {
            break;
        }
        const uint32_t open = at;
        const uint32_t stretch_end = open == kNoByte ? text.len : open;
        if (stretch_end > pos) {
            slots[n++] = FmtStrComponent::Str{resolve_braces(arena, text, pos, stretch_end, pairs, last_pair), rawness};
        }
        if (open == kNoByte) {
            break;
        }
        if (open + 1 < text.len && text[open + 1] == '{') {
            slots[n++] = FmtStrComponent::Str{"{", rawness};
            pos = open + 2;
            continue;
        }
        const uint32_t close = find_byte(text, '}', open + 1);
        if (close == kNoByte) {
            error = ParseError{ParseErrorKind::unclosed_arg(), open};
            ok = false;
            break;
        }
        const ParseResult<FmtArg> arg = parse_fmt_arg(text.sub(open + 1, close - open - 1), open + 1, rawness);
        if (!arg.ok()) {
            error = arg.error();
            ok = false;
            break;
        }
        slots[n++] = arg.value();
        pos = close + 1;
    }
    list.truncate(base + n);
    return ok;
}

ParseResult<FormatStr> parse_format_str(Arena& arena, Str text, StrRawness rawness) noexcept {
    FormatStr out;
    ParseError error;
    if (!append_format_str(arena, text, rawness, out.list, error)) {
        return error;
    }
    return out;
}

ParseResult<FormatStr> FormatStr::parse(Arena& arena, Str text, StrRawness rawness) noexcept {
    return parse_format_str(arena, text, rawness);
}

}  // namespace quillet
