// String literals taken apart for the format-string parser, and pieces of
// their contents rebuilt as literal tokens of the same form.
//
// The contents keep every escape sequence in source form except unicode
// escapes, which are decoded so that no brace of an escape reaches the
// format-string parser. A decoded character that cannot stand bare in a
// cooked literal (`"`, `\`, carriage return) is carried as its short escape
// instead, and so is a `"` held by a character literal: every slice the
// parser cuts then lexes again and denotes what the user wrote. Contents
// with nothing to decode are the token's own text, located, not copied.
#include "parse_utils.hpp"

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

void append_utf8(StrBuf& out, uint32_t c) noexcept {
    if (c < 0x80) {
        out << static_cast<char>(c);
    } else if (c < 0x800) {
        out << static_cast<char>(0xC0 | (c >> 6)) << static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out << static_cast<char>(0xE0 | (c >> 12)) << static_cast<char>(0x80 | ((c >> 6) & 0x3F))
            << static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out << static_cast<char>(0xF0 | (c >> 18)) << static_cast<char>(0x80 | ((c >> 12) & 0x3F))
            << static_cast<char>(0x80 | ((c >> 6) & 0x3F)) << static_cast<char>(0x80 | (c & 0x3F));
    }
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
// must be rewritten.
bool needs_decoding(Str contents) noexcept {
    uint32_t i = 0;
    while (i < contents.len) {
        const char c = contents[i];
        if (c == '"') {
            return true;
        }
        if (c == '\\') {
            if (i + 1 < contents.len && contents[i + 1] == 'u') {
                return true;
            }
            i += 2;
            continue;
        }
        ++i;
    }
    return false;
}

// Appends the contents of a cooked string or character literal with unicode
// escapes decoded; false when an escape gives no character.
bool decode_contents(StrBuf& out, Str contents) noexcept {
    uint32_t i = 0;
    while (i < contents.len) {
        const char c = contents[i];
        if (c == '"') {
            // Only a character literal holds a bare quotation mark.
            out << Str("\\\"");
            ++i;
            continue;
        }
        if (c != '\\') {
            out << c;
            ++i;
            continue;
        }
        if (i + 1 < contents.len && contents[i + 1] == 'u') {
            i += 2;
            uint32_t decoded = 0;
            if (!read_unicode_escape(contents, i, decoded)) {
                return false;
            }
            switch (decoded) {
                case '"':
                    out << Str("\\\"");
                    break;
                case '\\':
                    out << Str("\\\\");
                    break;
                case '\r':
                    out << Str("\\r");
                    break;
                default:
                    append_utf8(out, decoded);
                    break;
            }
            continue;
        }
        // Any other escape, the backslash with the character after it, so
        // that the second backslash of `\\` begins nothing.
        out << c;
        if (i + 1 < contents.len) {
            out << contents[i + 1];
        }
        i += 2;
    }
    return true;
}

}  // namespace

// lit_str = `r` `#`{n} `"` contents `"` `#`{n} | `"` contents `"` | `'` contents `'`
Result<LitStr> LitStr::parse_from_literal(Arena& arena, TokenTree literal) noexcept {
    if (!literal.is_literal()) {
        return Error::showing_token(arena, literal.span(), kNotAString, literal);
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
    StrBuf decoded(arena);
    decoded << quote;
    if (!decode_contents(decoded, contents)) {
        return not_a_string_literal(arena, literal);
    }
    decoded << quote;
    const Str out = decoded.str();
    return LitStr(out, 1, out.len - 1, StrRawness::cooked(span));
}

// The literal's text is written as it is: a piece the format-string parser
// cut lexes again inside the same quotes (it never cuts an escape apart).
void StrRawness::tokenize_sub(builder::Writer& w, Str piece) const noexcept {
    StrBuf text(w.arena());
    if (form_ == Form::Cooked) {
        text << '"' << piece << '"';
    } else {
        text << 'r';
        for (uint32_t i = 0; i < hashes_; ++i) {
            text << '#';
        }
        text << '"' << piece << '"';
        for (uint32_t i = 0; i < hashes_; ++i) {
            text << '#';
        }
    }
    w.literal(text.str(), span_);
}

}  // namespace quillet
