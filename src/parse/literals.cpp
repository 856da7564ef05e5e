// String literals taken apart for the format-string parser (pieces of
// their contents are written back as literal tokens of the same form by
// codegen/pieces.cpp).
//
// The contents keep every escape sequence in source form except unicode
// escapes, which are decoded so that no brace of an escape reaches the
// format-string parser. A decoded character that cannot stand bare in a
// cooked literal (`"`, `\`, carriage return) is carried as its short escape
// instead, and so is a `"` held by a character literal: every slice the
// parser cuts then lexes again and denotes what the user wrote. Contents
// with nothing to decode are the token's own text, located, not copied.
#include "parse/parse.hpp"

namespace quillet {

using tt::Span;
using tt::TokenTree;

namespace {

constexpr Str kNotAString = "Expected a string literal, found: ";

Error not_a_string_literal(Arena& arena, TokenTree literal) noexcept {
    StrBuf msg(arena);
    msg << kNotAString << literal.text();
    return Error(arena, literal.span(), msg.str());
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Writes the UTF-8 form of `c` at `out`; gives its length.
uint32_t append_utf8(char* out, uint32_t c) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// unicode_escape = `{` (hex_digit | `_`)* `}`, read from `i` (just after the
// `\u`); on success moves `i` past the `}`. At most six digits, and the
// value must be a character (no surrogate, at most 10FFFF).
bool read_unicode_escape(Str text, uint32_t& i, uint32_t& out) noexcept {
    if (i >= text.len || text[i] != '{') {
        return false;
    }
    uint32_t k = i + 1;
    uint32_t value = 0;
    int digits = 0;
    for (; k < text.len && text[k] != '}'; ++k) {
        if (text[k] == '_') {
            continue;
        }
        const int d = hex_value(text[k]);
        if (d < 0 || ++digits > 6) {
            return false;
        }
        value = value * 16 + static_cast<uint32_t>(d);
    }
    if (k >= text.len || digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    i = k + 1;
    out = value;
    return true;
}

// True when the contents of a cooked literal hold a unicode escape or a
// bare quotation mark (which only a character literal can), so that they
// must be rewritten. Only backslashes and quotation marks are looked at.
bool needs_decoding(Str contents) noexcept {
    for (uint32_t i = find_either(contents, '"', '\\', 0); i != kNone; i = find_either(contents, '"', '\\', i + 2)) {
        if (contents[i] == '"' || (i + 1 < contents.len && contents[i + 1] == 'u')) {
            return true;
        }
        // Any other escape: the character after the backslash begins nothing.
    }
    return false;
}

// Writes at `out` the contents of a cooked string or character literal
// with unicode escapes decoded, and gives their length, or kNone when an
// escape gives no character. `out` has room for the contents and one more
// byte per quotation mark in them (a bare one becomes `\"`; an escape
// never gets longer).
uint32_t decode_contents(char* out, Str contents) noexcept {
    uint32_t len = 0;
    uint32_t from = 0;  // the bytes [from, i) are copied as they are
    const auto put = [&](Str piece) {
        copy_bytes(out + len, piece.ptr, piece.len);
        len += piece.len;
    };
    uint32_t i = find_either(contents, '"', '\\', 0);
    while (i != kNone) {
        if (contents[i] == '"') {
            // Only a character literal holds a bare quotation mark.
            put(contents.sub(from, i - from));
            put("\\\"");
            from = i + 1;
            i = find_either(contents, '"', '\\', from);
            continue;
        }
        if (i + 1 >= contents.len || contents[i + 1] != 'u') {
            // Any other escape, the backslash with the character after it,
            // so that the second backslash of `\\` begins nothing.
            i = find_either(contents, '"', '\\', i + 2);
            continue;
        }
        put(contents.sub(from, i - from));
        uint32_t k = i + 2;
        uint32_t decoded = 0;
        if (!read_unicode_escape(contents, k, decoded)) {
            return kNone;
        }
        switch (decoded) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '\r':
                put("\\r");
                break;
            default:
                len += append_utf8(out + len, decoded);
                break;
        }
        from = k;
        i = find_either(contents, '"', '\\', from);
    }
    put(contents.sub(from));
    return len;
}

}  // namespace

// lit_str = `r` `#`{n} `"` contents `"` `#`{n} | `"` contents `"` | `'` contents `'`
Result<LitStr> LitStr::parse_from_literal(Arena& arena, TokenTree literal) noexcept {
    if (!literal.is_literal()) {
        return Error::with_shown_token(arena, literal.span(), kNotAString, literal);
    }
    const Str text = literal.text();
    const Span span = literal.span();
    if (text.empty()) {
        return not_a_string_literal(arena, literal);
    }

    if (text[0] == 'r') {
        uint32_t hashes = 0;
        while (hashes + 1 < text.len && text[hashes + 1] == '#') {
            ++hashes;
        }
        // `r`, the marks, the quotes, the marks again, and nothing after.
        const uint32_t open = hashes + 1;
        bool closed =
            uint64_t{text.len} >= 2 * uint64_t{hashes} + 3 && text[open] == '"' && text[text.len - hashes - 1] == '"';
        for (uint32_t k = text.len - hashes; closed && k < text.len; ++k) {
            closed = text[k] == '#';
        }
        if (!closed) {
            return not_a_string_literal(arena, literal);
        }
        return LitStr(text, open + 1, text.len - hashes - 1, StrRawness::raw(hashes, span));
    }

    // A cooked string `"..."` or a character literal `'c'`, without suffix.
    const char quote = text[0];
    const bool delimited = (quote == '"' && text.len >= 2) || (quote == '\'' && text.len >= 3);
    if (!delimited || text.back() != quote) {
        return not_a_string_literal(arena, literal);
    }
    const Str contents = text.sub(1, text.len - 2);
    if (!needs_decoding(contents)) {
        return LitStr(text, 1, text.len - 1, StrRawness::cooked(span));
    }
    // The decoded literal, quotes included, at its final size or a little
    // above it.
    char* decoded = static_cast<char*>(arena.alloc(size_t{contents.len} + count_byte(contents, '"') + 2, 1));
    const uint32_t len = decode_contents(decoded + 1, contents);
    if (len == kNone) {
        return not_a_string_literal(arena, literal);
    }
    decoded[0] = quote;
    decoded[len + 1] = quote;
    return LitStr(Str(decoded, len + 2), 1, len + 1, StrRawness::cooked(span));
}

}  // namespace quillet
