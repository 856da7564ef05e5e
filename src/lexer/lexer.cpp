#include "lexer/lexer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unicode/xid.hpp"

// Each grammar rule is a free function that takes a cursor by value at the
// start of what it reads and returns the cursor just past it, or nothing when
// the text does not match. Rules reject quietly; `lex` turns a failed rule
// into one positioned error, at the start of the token it was reading.
//
// The extents and checks follow the compiler's own lexer: where a literal
// ends is decided first (as the compiler scans it), and the literal is then
// rejected whole if its contents break the escape rules of its kind.

namespace quillet::lexer {
namespace {

// Past the end of the text; not a scalar value, so it matches no class.
constexpr char32_t end_of_text = 0x110000;

// A position in text already known to be valid UTF-8.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    [[nodiscard]] bool at_end() const noexcept { return pos >= text.size(); }

    // The code point starting at byte `at`, and its length in bytes.
    [[nodiscard]] std::pair<char32_t, std::size_t> decode(std::size_t at) const noexcept {
        if (at >= text.size()) {
            return {end_of_text, 0};
        }
        const auto b0 = static_cast<unsigned char>(text[at]);
        if (b0 < 0x80) {
            return {b0, 1};
        }
        const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
        char32_t c = b0 & (0x7F >> len);
        for (std::size_t i = 1; i < len; ++i) {
            c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        }
        return {c, len};
    }

    // The `n`th code point from here (0 is the current one).
    [[nodiscard]] char32_t peek(std::size_t n = 0) const noexcept {
        std::size_t at = pos;
        for (std::size_t i = 0; i < n && at < text.size(); ++i) {
            at += decode(at).second;
        }
        return decode(at).first;
    }

    // This cursor moved past `n` code points.
    [[nodiscard]] Cursor bump(std::size_t n = 1) const noexcept {
        Cursor c = *this;
        for (std::size_t i = 0; i < n && !c.at_end(); ++i) {
            c.pos += decode(c.pos).second;
        }
        return c;
    }

    [[nodiscard]] std::string_view since(const Cursor& start) const noexcept {
        return text.substr(start.pos, pos - start.pos);
    }
};

// ---------------------------------------------------------------------------
// Character classes

bool is_ident_start(char32_t c) {
    if (c < 0x80) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return c != end_of_text && unicode::is_xid_start(c);
}

bool is_ident_continue(char32_t c) {
    if (c < 0x80) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return c != end_of_text && unicode::is_xid_continue(c);
}

// Pattern_White_Space, the compiler's whitespace.
bool is_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

bool is_punct_char(char32_t c) {
    constexpr std::string_view chars = "=<>!~+-*/%^&|@.,;:#$?";
    return c < 0x80 && c != 0 && chars.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

std::optional<unsigned> hex_value(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Comments

// After `//`: to the end of the line. Doc comments (`///` but not `////`,
// and `//!`) may not hold a bare carriage return.
std::optional<Cursor> line_comment(Cursor c) {
    const Cursor start = c;
    const std::size_t eol = c.text.find('\n', c.pos);
    c.pos = eol == std::string_view::npos ? c.text.size() : eol;
    const std::string_view body = c.since(start);
    const bool doc = (body.size() >= 3 && body[2] == '/' && (body.size() == 3 || body[3] != '/')) ||
                     (body.size() >= 3 && body[2] == '!');
    if (doc && body.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    return c;
}

// After `/*`: to the matching `*/`, counting nested openings.
std::optional<Cursor> block_comment(Cursor c) {
    const Cursor start = c;
    std::size_t depth = 1;
    std::size_t i = c.pos + 2;
    const std::string_view t = c.text;
    while (depth > 0) {
        if (i >= t.size()) {
            return std::nullopt;
        }
        const char ch = t[i++];
        if (ch == '/' && i < t.size() && t[i] == '*') {
            ++i;
            ++depth;
        } else if (ch == '*' && i < t.size() && t[i] == '/') {
            ++i;
            --depth;
        }
    }
    c.pos = i;
    const std::string_view body = c.since(start);
    const bool doc = (body.size() >= 5 && body[2] == '*' && body[3] != '*' && body[3] != '/') ||
                     (body.size() >= 4 && body[2] == '!');
    if (doc && body.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    return c;
}

// ---------------------------------------------------------------------------
// Escapes and quoted literals

// What a quoted literal may hold. Char and Byte are the one-character forms.
enum class Mode : std::uint8_t { Char, Byte, Str, ByteStr, CStr };

bool is_byte_mode(Mode m) {
    return m == Mode::Byte || m == Mode::ByteStr;
}

struct Escaped {
    Cursor end;
    char32_t value;
};

// After a backslash: one escape sequence, with the value it denotes.
std::optional<Escaped> escape(Cursor c, Mode mode) {
    const char32_t ch = c.peek();
    switch (ch) {
        case 'n':
            return Escaped{c.bump(), '\n'};
        case 'r':
            return Escaped{c.bump(), '\r'};
        case 't':
            return Escaped{c.bump(), '\t'};
        case '\\':
            return Escaped{c.bump(), '\\'};
        case '0':
            return Escaped{c.bump(), 0};
        case '\'':
            return Escaped{c.bump(), '\''};
        case '"':
            return Escaped{c.bump(), '"'};
        case 'x': {
            const auto hi = hex_value(c.peek(1));
            const auto lo = hex_value(c.peek(2));
            if (!hi || !lo) {
                return std::nullopt;
            }
            const char32_t value = (*hi << 4) | *lo;
            // Outside byte and C strings a `\x` escape is one ASCII character.
            if (value > 0x7F && (mode == Mode::Char || mode == Mode::Str)) {
                return std::nullopt;
            }
            return Escaped{c.bump(3), value};
        }
        case 'u': {
            if (is_byte_mode(mode) || c.peek(1) != '{') {
                return std::nullopt;
            }
            c = c.bump(2);
            if (c.peek() == '_') {
                return std::nullopt;
            }
            char32_t value = 0;
            std::size_t digits = 0;
            while (c.peek() != '}') {
                const char32_t d = c.peek();
                if (d == '_') {
                    c = c.bump();
                    continue;
                }
                const auto v = hex_value(d);
                if (!v || ++digits > 6) {
                    return std::nullopt;
                }
                value = (value << 4) | *v;
                c = c.bump();
            }
            if (digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                return std::nullopt;
            }
            return Escaped{c.bump(), value};
        }
        default:
            return std::nullopt;
    }
}

// A character that may stand unescaped in a literal of this kind.
bool plain_char_allowed(char32_t ch, Mode mode) {
    if (ch == '\r' || ch == end_of_text) {
        return false;
    }
    if ((mode == Mode::Char || mode == Mode::Byte) && (ch == '\'' || ch == '\n' || ch == '\t')) {
        return false;
    }
    if (is_byte_mode(mode) && ch >= 0x80) {
        return false;
    }
    return !(mode == Mode::CStr && ch == 0);
}

// At the opening `'` of a character or byte literal: exactly one character
// or escape, then the closing `'`.
std::optional<Cursor> char_literal(Cursor c, Mode mode) {
    c = c.bump();
    if (c.peek() == '\\') {
        const auto e = escape(c.bump(), mode);
        if (!e) {
            return std::nullopt;
        }
        c = e->end;
    } else {
        if (!plain_char_allowed(c.peek(), mode)) {
            return std::nullopt;
        }
        c = c.bump();
    }
    if (c.peek() != '\'') {
        return std::nullopt;
    }
    return c.bump();
}

// At the opening `"` of a cooked string, byte string or C string.
std::optional<Cursor> cooked_string(Cursor c, Mode mode) {
    c = c.bump();
    for (;;) {
        const char32_t ch = c.peek();
        if (ch == '"') {
            return c.bump();
        }
        if (ch == '\\') {
            if (c.peek(1) == '\n') {
                // A line continuation skips the newline and the blanks after it.
                c = c.bump(2);
                while (c.peek() == ' ' || c.peek() == '\t' || c.peek() == '\n' || c.peek() == '\r') {
                    c = c.bump();
                }
                continue;
            }
            const auto e = escape(c.bump(), mode);
            if (!e || (mode == Mode::CStr && e->value == 0)) {
                return std::nullopt;
            }
            c = e->end;
            continue;
        }
        if (!plain_char_allowed(ch, mode)) {
            return std::nullopt;
        }
        c = c.bump();
    }
}

// At the `#` marks or `"` after a raw prefix (`r`, `br`, `cr`): up to 255
// marks, the quote, and everything up to a quote followed by as many marks.
std::optional<Cursor> raw_string(Cursor c, Mode mode) {
    std::size_t hashes = 0;
    while (c.peek() == '#') {
        ++hashes;
        c = c.bump();
    }
    if (hashes > 255 || c.peek() != '"') {
        return std::nullopt;
    }
    c = c.bump();
    for (;;) {
        const char32_t ch = c.peek();
        if (ch == '"') {
            Cursor after = c.bump();
            std::size_t closing = 0;
            while (closing < hashes && after.peek() == '#') {
                ++closing;
                after = after.bump();
            }
            if (closing == hashes) {
                return after;
            }
            c = after;
            continue;
        }
        if (!plain_char_allowed(ch, mode)) {
            return std::nullopt;
        }
        c = c.bump();
    }
}

// ---------------------------------------------------------------------------
// Identifiers, lifetimes, numbers, suffixes

// An identifier start then identifier characters.
std::optional<Cursor> identifier(Cursor c) {
    if (!is_ident_start(c.peek())) {
        return std::nullopt;
    }
    c = c.bump();
    while (is_ident_continue(c.peek())) {
        c = c.bump();
    }
    return c;
}

// Names that are path segments and so have no raw form.
bool can_be_raw(std::string_view name) {
    return name != "_" && name != "crate" && name != "self" && name != "super" && name != "Self";
}

// An identifier or keyword. One that runs straight into `#`, `"` or `'` is a
// prefix the 2021 edition reserves (the literal prefixes never reach here).
std::optional<Cursor> ident_or_keyword(Cursor c) {
    const auto end = identifier(c);
    if (!end) {
        return std::nullopt;
    }
    const char32_t next = end->peek();
    if (next == '#' || next == '"' || next == '\'') {
        return std::nullopt;
    }
    return end;
}

// At `r#`: a raw identifier.
std::optional<Cursor> raw_identifier(Cursor c) {
    const Cursor name = c.bump(2);
    const auto end = identifier(name);
    if (!end || !can_be_raw(end->since(name))) {
        return std::nullopt;
    }
    return end;
}

struct Quoted {
    Cursor end;
    bool lifetime = false;
    bool raw = false;
};

// At `'`: a lifetime (`'a`, `'r#a`) or a character literal, told apart the
// way the compiler does: a quote two characters on means a character, an
// identifier start (or digit) means a lifetime unless a quote closes it.
std::optional<Quoted> lifetime_or_char(Cursor c) {
    const char32_t c1 = c.peek(1);
    const bool can_be_lifetime = c.peek(2) != '\'' && (is_ident_start(c1) || is_digit(c1));
    if (!can_be_lifetime) {
        const auto end = char_literal(c, Mode::Char);
        if (!end) {
            return std::nullopt;
        }
        return Quoted{*end, false, false};
    }
    if (c1 == 'r' && c.peek(2) == '#' && is_ident_start(c.peek(3))) {
        const Cursor name = c.bump(3);
        const auto end = identifier(name);
        if (!end || end->peek() == '\'' || !can_be_raw(end->since(name))) {
            return std::nullopt;
        }
        return Quoted{*end, true, true};
    }
    // A lifetime, or a quoted run of several characters (always invalid).
    Cursor end = c.bump(2);
    while (is_ident_continue(end.peek())) {
        end = end.bump();
    }
    if (is_digit(c1) || end.peek() == '\'' || end.peek() == '#') {
        return std::nullopt;
    }
    return Quoted{end, true, false};
}

// Digits and `_` separators; true when at least one digit was read.
bool digits(Cursor& c, bool hex) {
    bool any = false;
    for (;;) {
        const char32_t ch = c.peek();
        if (ch == '_') {
            c = c.bump();
        } else if (hex ? hex_value(ch).has_value() : is_digit(ch)) {
            any = true;
            c = c.bump();
        } else {
            return any;
        }
    }
}

// An integer or float literal without its suffix. Binary and octal digits
// are read as decimal ones and then checked, as the compiler does; floats
// must be decimal, and an exponent needs a digit. A `.` is part of the
// number only when neither another `.` nor an identifier follows it (`1..2`,
// `1.max(2)` and `1.e3` keep the integer alone).
std::optional<Cursor> number(Cursor c) {
    unsigned base = 10;
    const char32_t first = c.peek();
    c = c.bump();
    if (first == '0' && (c.peek() == 'b' || c.peek() == 'o' || c.peek() == 'x')) {
        const char32_t p = c.peek();
        base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
        c = c.bump();
        const Cursor body = c;
        if (!digits(c, base == 16)) {
            return std::nullopt;
        }
        for (const char d : c.since(body)) {
            if (d != '_' && base != 16 && static_cast<unsigned>(d - '0') >= base) {
                return std::nullopt;
            }
        }
    } else {
        digits(c, false);
    }
    bool is_float = false;
    bool exponent_ok = true;
    const auto exponent = [&exponent_ok](Cursor& at) {
        at = at.bump();
        if (at.peek() == '+' || at.peek() == '-') {
            at = at.bump();
        }
        exponent_ok = digits(at, false);
    };
    if (c.peek() == '.' && c.peek(1) != '.' && !is_ident_start(c.peek(1))) {
        is_float = true;
        c = c.bump();
        if (is_digit(c.peek())) {
            digits(c, false);
            if (c.peek() == 'e' || c.peek() == 'E') {
                exponent(c);
            }
        }
    } else if (c.peek() == 'e' || c.peek() == 'E') {
        is_float = true;
        exponent(c);
    }
    if (is_float && (base != 10 || !exponent_ok)) {
        return std::nullopt;
    }
    return c;
}

// An identifier right after a literal is its suffix; `_` alone is refused.
std::optional<Cursor> literal_suffix(Cursor c) {
    const auto end = identifier(c);
    if (!end) {
        return c;
    }
    if (end->since(c) == "_") {
        return std::nullopt;
    }
    return end;
}

// ---------------------------------------------------------------------------
// The token loop

struct OpenGroup {
    tt::Delimiter delimiter;
    std::size_t open;  // byte offset of the opening delimiter
    std::vector<tt::TokenTree> trees;
};

std::optional<tt::Delimiter> opening(char32_t c) {
    switch (c) {
        case '(':
            return tt::Delimiter::Parenthesis;
        case '[':
            return tt::Delimiter::Bracket;
        case '{':
            return tt::Delimiter::Brace;
        default:
            return std::nullopt;
    }
}

std::optional<tt::Delimiter> closing(char32_t c) {
    switch (c) {
        case ')':
            return tt::Delimiter::Parenthesis;
        case ']':
            return tt::Delimiter::Bracket;
        case '}':
            return tt::Delimiter::Brace;
        default:
            return std::nullopt;
    }
}

// The literal rule that starts at `c`, if one does: prefixes first, since
// `r`, `b` and `c` also start identifiers. Returns the end before any suffix.
struct LiteralStart {
    std::optional<Cursor> end;
    const char* what;
};

std::optional<LiteralStart> literal(Cursor c) {
    const char32_t c0 = c.peek();
    const char32_t c1 = c.peek(1);
    const char32_t c2 = c.peek(2);
    if (c0 == 'r' && (c1 == '"' || (c1 == '#' && !is_ident_start(c2)))) {
        return LiteralStart{raw_string(c.bump(), Mode::Str), "invalid raw string literal"};
    }
    if (c0 == 'b' && c1 == '\'') {
        return LiteralStart{char_literal(c.bump(), Mode::Byte), "invalid byte literal"};
    }
    if ((c0 == 'b' || c0 == 'c') && c1 == '"') {
        const Mode mode = c0 == 'b' ? Mode::ByteStr : Mode::CStr;
        return LiteralStart{cooked_string(c.bump(), mode),
                            c0 == 'b' ? "invalid byte string literal" : "invalid C string literal"};
    }
    if ((c0 == 'b' || c0 == 'c') && c1 == 'r' && (c2 == '"' || c2 == '#')) {
        const Mode mode = c0 == 'b' ? Mode::ByteStr : Mode::CStr;
        return LiteralStart{raw_string(c.bump(2), mode),
                            c0 == 'b' ? "invalid raw byte string literal" : "invalid raw C string literal"};
    }
    if (c0 == '"') {
        return LiteralStart{cooked_string(c, Mode::Str), "invalid string literal"};
    }
    if (is_digit(c0)) {
        return LiteralStart{number(c), "invalid number literal"};
    }
    return std::nullopt;
}

class Lexer {
public:
    Lexer(std::string_view text, std::uint32_t source) : source_(source) {
        cursor_.text = text;
        // A leading byte order mark is not part of the text, as in a source file.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            cursor_.pos = 3;
        }
    }

    std::variant<tt::TokenStream, LexError> run() {
        stack_.push_back({tt::Delimiter::None, 0, {}});
        while (!cursor_.at_end()) {
            if (!token()) {
                return std::move(error_);
            }
        }
        if (stack_.size() > 1) {
            return LexError{stack_.back().open, "unclosed delimiter"};
        }
        return tt::TokenStream(std::move(stack_.back().trees));
    }

private:
    tt::Span span(std::size_t lo, std::size_t hi) const {
        return tt::Span::lexed(source_, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
    }

    bool fail(std::size_t pos, std::string message) {
        error_ = LexError{pos, std::move(message)};
        return false;
    }

    std::vector<tt::TokenTree>& trees() { return stack_.back().trees; }

    // Reads one token (or a run of whitespace, or a comment) at the cursor.
    bool token() {
        const Cursor c = cursor_;
        const std::size_t at = c.pos;
        const char32_t c0 = c.peek();
        const char32_t c1 = c.peek(1);

        if (is_whitespace(c0)) {
            cursor_ = c.bump();
            return true;
        }
        if (c0 == '/' && (c1 == '/' || c1 == '*')) {
            const auto end = c1 == '/' ? line_comment(c) : block_comment(c);
            if (!end) {
                return fail(at, c1 == '/' ? "bare CR in doc comment" : "unterminated block comment");
            }
            cursor_ = *end;
            return true;
        }
        if (const auto lit = literal(c)) {
            if (!lit->end) {
                return fail(at, lit->what);
            }
            return finish_literal(c, *lit->end);
        }
        if (c0 == '\'') {
            const auto q = lifetime_or_char(c);
            if (!q) {
                return fail(at, "invalid character literal or lifetime");
            }
            if (!q->lifetime) {
                return finish_literal(c, q->end);
            }
            const Cursor name = c.bump(q->raw ? 3 : 1);
            trees().emplace_back(tt::Punct('\'', tt::Spacing::Joint, span(at, at + 1)));
            std::string text(q->end.since(name));
            const tt::Span s = span(at + 1, q->end.pos);
            trees().emplace_back(q->raw ? tt::Ident::new_raw(std::move(text), s) : tt::Ident(std::move(text), s));
            cursor_ = q->end;
            return true;
        }
        if (c0 == 'r' && c1 == '#' && is_ident_start(c.peek(2))) {
            const auto end = raw_identifier(c);
            if (!end) {
                return fail(at, "invalid raw identifier");
            }
            trees().emplace_back(tt::Ident::new_raw(std::string(end->since(c.bump(2))), span(at, end->pos)));
            cursor_ = *end;
            return true;
        }
        if (is_ident_start(c0)) {
            const auto end = ident_or_keyword(c);
            if (!end) {
                return fail(at, "reserved prefix");
            }
            trees().emplace_back(tt::Ident(std::string(end->since(c)), span(at, end->pos)));
            cursor_ = *end;
            return true;
        }
        if (is_punct_char(c0)) {
            std::vector<tt::TokenTree>& out = trees();
            // Joint: the previous punctuation touches this one.
            if (!out.empty()) {
                const tt::Punct* prev = out.back().punct();
                if (prev != nullptr && prev->span().hi() == at && prev->as_char() != '\'') {
                    out.back() = tt::Punct(prev->as_char(), tt::Spacing::Joint, prev->span());
                }
            }
            out.emplace_back(tt::Punct(static_cast<char>(c0), tt::Spacing::Alone, span(at, at + 1)));
            cursor_ = c.bump();
            return true;
        }
        if (const auto d = opening(c0)) {
            stack_.push_back({*d, at, {}});
            cursor_ = c.bump();
            return true;
        }
        if (const auto d = closing(c0)) {
            if (stack_.size() == 1) {
                return fail(at, "unexpected closing delimiter");
            }
            if (stack_.back().delimiter != *d) {
                return fail(at, "mismatched closing delimiter");
            }
            OpenGroup done = std::move(stack_.back());
            stack_.pop_back();
            trees().emplace_back(
                tt::Group(done.delimiter, tt::TokenStream(std::move(done.trees)), span(done.open, at + 1)));
            cursor_ = c.bump();
            return true;
        }
        return fail(at, "unknown start of token");
    }

    bool finish_literal(Cursor start, Cursor end) {
        const auto with_suffix = literal_suffix(end);
        if (!with_suffix) {
            return fail(end.pos, "underscore literal suffix is not allowed");
        }
        trees().emplace_back(tt::Literal(std::string(with_suffix->since(start)), span(start.pos, with_suffix->pos)));
        cursor_ = *with_suffix;
        return true;
    }

    Cursor cursor_;
    std::uint32_t source_;
    std::vector<OpenGroup> stack_;
    LexError error_;
};

}  // namespace

std::optional<std::size_t> invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            lo = b0 == 0xE0 ? 0xA0 : 0x80;
            hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (text.size() - i < len) {
            return i;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (b < min || b > max) {
                return i;
            }
        }
        i += len;
    }
    return std::nullopt;
}

std::variant<tt::TokenStream, LexError> lex(std::string_view text, std::uint32_t source) {
    if (text.size() > UINT32_MAX) {
        return LexError{0, "text too long"};
    }
    if (const auto bad = invalid_utf8(text)) {
        return LexError{*bad, "invalid UTF-8"};
    }
    return Lexer(text, source).run();
}

bool is_literal(std::string_view text) {
    const auto lexed = lex(text, 0);
    const auto* stream = std::get_if<tt::TokenStream>(&lexed);
    if (stream == nullptr || stream->size() != 1) {
        return false;
    }
    const tt::TokenTree& only = (*stream)[0];
    return only.literal() != nullptr && only.span().lo() == 0 && only.span().hi() == text.size();
}

}  // namespace quillet::lexer
