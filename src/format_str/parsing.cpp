// The format-string grammar:
//
//     format   = (text | "{{" | "}}" | "{" selector (":" flags)? "}")*
//     selector = "" | digits | identifier
//     flags    = "" | "#" | "#"* ("X" | "x" | "b")? "#"* "?"?
//
// The first `}` after a `{` always closes the placeholder.
#include "format_str/parser.hpp"
#include "unicode/unicode.hpp"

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

void push_arg_str(Arena& arena, Vec<FmtStrComponent>& list, Str text, StrRawness rawness) noexcept {
    if (!text.empty()) {
        list.push(arena, FmtStrComponent(FmtStrComponent::Text{text, rawness}));
    }
}

namespace {

// What an ASCII byte may be in an identifier: kStart (a letter or `_`)
// and kContinue (a letter, a digit or `_`); nothing for any other byte.
constexpr uint8_t kStart = 1;
constexpr uint8_t kContinue = 2;
struct AsciiIdentTable {
    uint8_t of[128];
};
constexpr AsciiIdentTable make_ascii_ident_table() noexcept {
    AsciiIdentTable t{};
    for (uint32_t c = 0; c < 128; ++c) {
        t.of[c] = static_cast<uint8_t>((unicode::is_ascii_xid_start(c) || c == '_' ? kStart : 0) |
                                       (unicode::is_ascii_xid_continue(c) ? kContinue : 0));
    }
    return t;
}
constexpr AsciiIdentTable kAsciiIdent = make_ascii_ident_table();

// selector = "" | digits | identifier, into `out`; false and `error` set
// when it is neither.
bool read_which_arg(Str text, uint32_t offset, WhichArg& out, ParseError& error) noexcept {
    if (text.len == 0) {
        out = WhichArg::positional();
        return true;
    }
    if (text[0] >= '0' && text[0] <= '9') {
        // Decimal digits only, within 64 bits.
        uint64_t n = 0;
        for (uint32_t i = 0; i < text.len; ++i) {
            const char c = text[i];
            const auto digit = static_cast<uint64_t>(c - '0');
            if (c < '0' || c > '9' || n > (kMaxU64 - digit) / 10) {
                error = ParseError{ParseErrorKind::not_a_number(text), offset};
                return false;
            }
            n = n * 10 + digit;
        }
        out = WhichArg::positional(n);
        return true;
    }
    if (!is_ident(text)) {
        error = ParseError{ParseErrorKind::not_an_ident(text), offset};
        return false;
    }
    out = WhichArg::ident(text);
    return true;
}

// flags = "" | "#" | "#"* ("X" | "x" | "b")? "#"* "?"?, into `out`; false
// and `error` set on anything else.
bool read_formatting(Str text, uint32_t offset, FormattingFlags& out, ParseError& error) noexcept {
    if (text.len == 0) {
        out = FormattingFlags::display(AlternateMode::Plain);
        return true;
    }
    if (text.len == 1 && text[0] == '#') {
        out = FormattingFlags::display(AlternateMode::Alternate);
        return true;
    }
    const uint32_t end = text[text.len - 1] == '?' ? text.len - 1 : text.len;
    AlternateMode alternate = AlternateMode::Plain;
    NumberFormatting number = NumberFormatting::Regular;
    for (uint32_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '#') {
            alternate = AlternateMode::Alternate;
        } else if (is_regular(number) && c == 'X') {
            number = NumberFormatting::Hex;
        } else if (is_regular(number) && c == 'x') {
            number = NumberFormatting::LowHex;
        } else if (is_regular(number) && c == 'b') {
            number = NumberFormatting::Bin;
        } else {
            error = ParseError{ParseErrorKind::unknown_formatting(text), offset};
            return false;
        }
    }
    out = FormattingFlags::debug(number, alternate);
    return true;
}

// placeholder = selector (":" flags)?, into `out`; the selector is checked
// before the formatting.
bool read_fmt_arg(Str text, uint32_t offset, StrRawness rawness, FmtArg& out, ParseError& error) noexcept {
    uint32_t colon = 0;
    while (colon < text.len && text[colon] != ':') {
        ++colon;
    }
    out.rawness = rawness;
    if (!read_which_arg(Str(text.ptr, colon), offset, out.which_arg, error)) {
        return false;
    }
    if (colon == text.len) {
        out.formatting = FormattingFlags::display(AlternateMode::Plain);
        return true;
    }
    return read_formatting(Str(text.ptr + colon + 1, text.len - colon - 1), offset + colon + 1, out.formatting, error);
}

}  // namespace

// identifier = (XID_Start | "_") XID_Continue*, but not "_"
//
// ASCII bytes, nearly every name, are looked up in a table where they
// stand; only a multi-byte character is decoded and looked up.
bool is_ident(Str text) noexcept {
    if (text.len == 0 || (text.len == 1 && text[0] == '_')) {
        return false;
    }
    uint32_t i = 0;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80U) {
        if ((kAsciiIdent.of[first] & kStart) == 0) {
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
            if ((kAsciiIdent.of[byte] & kContinue) == 0) {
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

FormatStrResult<FormattingFlags> parse_formatting(Str text, uint32_t offset) noexcept {
    FormattingFlags out;
    ParseError error;
    if (!read_formatting(text, offset, out, error)) {
        return error;
    }
    return out;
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
    // With one pair its place is known; more are found again.
    for (uint32_t q = pairs == 1 ? last_pair : find_byte(stretch, '}', p); q != kNone;
         q = pairs == 1 ? kNone : find_byte(stretch, '}', p)) {
        copy_bytes(out + len, text.ptr + p, q + 1 - p);  // up to and with the first of the pair
        len += q + 1 - p;
        p = q + 2;
    }
    copy_bytes(out + len, text.ptr + p, to - p);
    len += to - p;
    return Str(out, len);
}

}  // namespace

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
        while (at != kNone && text[at] == '}') {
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
        const uint32_t stretch_end = open == kNone ? text.len : open;
        if (stretch_end > pos) {
            slots[n++] =
                FmtStrComponent::Text{resolve_braces(arena, text, pos, stretch_end, pairs, last_pair), rawness};
        }
        if (open == kNone) {
            break;
        }
        if (open + 1 < text.len && text[open + 1] == '{') {
            slots[n++] = FmtStrComponent::Text{"{", rawness};
            pos = open + 2;
            continue;
        }
        const uint32_t close = find_byte(text, '}', open + 1);
        if (close == kNone) {
            error = ParseError{ParseErrorKind::unclosed_arg(), open};
            ok = false;
            break;
        }
        FmtArg arg;
        if (!read_fmt_arg(Str(text.ptr + open + 1, close - open - 1), open + 1, rawness, arg, error)) {
            ok = false;
            break;
        }
        slots[n++] = arg;
        pos = close + 1;
    }
    list.truncate(base + n);
    return ok;
}

FormatStrResult<FormatStr> parse_format_str(Arena& arena, Str text, StrRawness rawness) noexcept {
    FormatStr out;
    ParseError error;
    if (!append_format_str(arena, text, rawness, out.list, error)) {
        return error;
    }
    return out;
}

}  // namespace quillet
