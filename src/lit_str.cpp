// String literals taken apart for the format-string parser, and pieces of
// their contents rebuilt as literal tokens of the same form.
//
// The contents keep every escape sequence in source form except unicode
// escapes, which are decoded so that no brace of an escape reaches the
// format-string parser. A decoded character that cannot stand bare in a
// cooked literal (`"`, `\`, carriage return) is carried as its short escape
// instead, and so is a `"` held by a character literal: every slice the
// parser cuts then lexes again and denotes what the user wrote.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "lexer/lexer.hpp"
#include "parse_utils.hpp"

namespace quillet {

using tt::Span;
using tt::TokenStream;

namespace {

Error not_a_string_literal(const tt::Literal& literal) {
    return Error(literal.span(), "Expected a string literal, found: " + literal.to_string());
}

int hex_value(char c) {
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

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads `{digits}` of a unicode escape starting at `i` (just after the
// `\u`); on success moves `i` past the `}`. Underscores are skipped; at most
// six digits; the value must be a character (no surrogate, at most 10FFFF).
std::optional<char32_t> read_unicode_escape(std::string_view text, std::size_t& i) {
    if (i >= text.size() || text[i] != '{') {
        return std::nullopt;
    }
    std::size_t k = i + 1;
    std::uint32_t value = 0;
    int digits = 0;
    for (; k < text.size() && text[k] != '}'; ++k) {
        if (text[k] == '_') {
            continue;
        }
        const int d = hex_value(text[k]);
        if (d < 0 || ++digits > 6) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    if (k >= text.size() || digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    i = k + 1;
    return static_cast<char32_t>(value);
}

// The contents of a cooked string or character literal with unicode escapes
// decoded; nullopt when an escape gives no character.
std::optional<std::string> decode_contents(std::string_view contents) {
    std::string out;
    out.reserve(contents.size());
    std::size_t i = 0;
    while (i < contents.size()) {
        const char c = contents[i];
        if (c == '"') {
            // Only a character literal holds a bare quotation mark.
            out.append("\\\"");
            ++i;
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < contents.size() && contents[i + 1] == 'u') {
            i += 2;
            const std::optional<char32_t> decoded = read_unicode_escape(contents, i);
            if (!decoded) {
                return std::nullopt;
            }
            switch (*decoded) {
                case U'"':
                    out.append("\\\"");
                    break;
                case U'\\':
                    out.append("\\\\");
                    break;
                case U'\r':
                    out.append("\\r");
                    break;
                default:
                    append_utf8(out, *decoded);
                    break;
            }
            continue;
        }
        // Any other escape, the backslash with the character after it, so
        // that the second backslash of `\\` begins nothing.
        out.push_back(c);
        if (i + 1 < contents.size()) {
            out.push_back(contents[i + 1]);
        }
        i += 2;
    }
    return out;
}

}  // namespace

Result<LitStr> LitStr::parse_from_literal(const tt::Literal& literal) {
    const std::string& text = literal.to_string();
    const Span span = literal.span();
    if (text.empty()) {
        return not_a_string_literal(literal);
    }

    if (text[0] == 'r') {
        std::size_t hashes = 0;
        while (hashes + 1 < text.size() && text[hashes + 1] == '#') {
            ++hashes;
        }
        // `r`, the marks, the quotes, the marks again, and nothing after.
        const std::size_t open = hashes + 1;
        const bool closed = text.size() >= 2 * hashes + 3 && text[open] == '"' &&
                            text[text.size() - hashes - 1] == '"' &&
                            text.find_first_not_of('#', text.size() - hashes) == std::string::npos;
        if (!closed || hashes > UINT32_MAX) {
            return not_a_string_literal(literal);
        }
        return LitStr(text, open + 1, text.size() - hashes - 1,
                      StrRawness::raw(static_cast<std::uint32_t>(hashes), span));
    }

    // A cooked string `"..."` or a character literal `'c'`, without suffix.
    const char quote = text[0];
    const bool delimited = (quote == '"' && text.size() >= 2) || (quote == '\'' && text.size() >= 3);
    if (!delimited || text.back() != quote) {
        return not_a_string_literal(literal);
    }
    std::optional<std::string> contents = decode_contents(std::string_view(text).substr(1, text.size() - 2));
    if (!contents) {
        return not_a_string_literal(literal);
    }
    std::string decoded;
    decoded.reserve(contents->size() + 2);
    decoded.push_back(quote);
    decoded.append(*contents);
    decoded.push_back(quote);
    const std::size_t end = decoded.size() - 1;
    return LitStr(std::move(decoded), 1, end, StrRawness::cooked(span));
}

TokenStream StrRawness::tokenize_sub(std::string_view piece) const {
    std::string text;
    if (form_ == Form::Cooked) {
        text.reserve(piece.size() + 2);
        text.push_back('"');
        text.append(piece);
        text.push_back('"');
    } else {
        text.reserve(piece.size() + 2 * static_cast<std::size_t>(hashes_) + 3);
        text.push_back('r');
        text.append(hashes_, '#');
        text.push_back('"');
        text.append(piece);
        text.push_back('"');
        text.append(hashes_, '#');
    }
    auto lexed = lexer::lex(text);
    if (auto* stream = std::get_if<TokenStream>(&lexed);
        stream != nullptr && stream->size() == 1 && (*stream)[0].literal() != nullptr) {
        return set_span_recursive(std::move(*stream), span_);
    }
    // Unreachable for the pieces the format-string parser cuts; the literal
    // is still built rather than failing.
    TokenStream out;
    out.push(tt::Literal(std::move(text), span_));
    return out;
}

}  // namespace quillet
