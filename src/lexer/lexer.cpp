#include "lexer/lexer.hpp"

#include "unicode/unicode.hpp"

// Each grammar rule is a free function that takes a cursor by value at the
// start of what it reads and returns the cursor just past it, or a cursor
// that did not match. Rules reject quietly; the token loop turns a failed
// rule into one positioned error, at the start of the token it was reading.
//
// The extents and checks follow the compiler's own lexer: where a literal
// ends is decided first (as the compiler scans it), and the literal is then
// rejected whole if its contents break the escape rules of its kind.

namespace quillet::lexer {
namespace {

// Past the end of the text; not a scalar value, so it matches no class.
constexpr char32_t end_of_text = 0x110000;

struct Decoded {
    char32_t c;
    uint32_t len;
};

// A position in text already known to be valid UTF-8, or (as a rule's
// answer) no position at all: the rule did not match.
struct Cursor {
    Str text;
    uint32_t pos = 0;

    // This cursor's text, no position: what a rule returns when it fails.
    [[nodiscard]] Cursor fail() const noexcept { return Cursor{text, kNone}; }
    [[nodiscard]] bool matched() const noexcept { return pos != kNone; }

    [[nodiscard]] bool at_end() const noexcept { return pos >= text.len; }

    // The code point starting at byte `at`, and its length in bytes.
    [[nodiscard]] Decoded decode(uint32_t at) const noexcept {
        if (at >= text.len) {
            return {end_of_text, 0};
        }
        const auto b0 = static_cast<unsigned char>(text[at]);
        if (b0 < 0x80) {
            return {b0, 1};
        }
        const uint32_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
        char32_t c = b0 & (0x7F >> len);
        for (uint32_t i = 1; i < len; ++i) {
            c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        }
        return {c, len};
    }

    // The `n`th code point from here (0 is the current one).
    [[nodiscard]] char32_t peek(uint32_t n = 0) const noexcept {
        uint32_t at = pos;
        for (uint32_t i = 0; i < n && at < text.len; ++i) {
            at += decode(at).len;
        }
        return decode(at).c;
    }

    // This cursor moved past `n` code points.
    [[nodiscard]] Cursor bump(uint32_t n = 1) const noexcept {
        Cursor c = *this;
        for (uint32_t i = 0; i < n && !c.at_end(); ++i) {
            c.pos += decode(c.pos).len;
        }
        return c;
    }

    [[nodiscard]] Str since(const Cursor& start) const noexcept { return text.sub(start.pos, pos - start.pos); }
};

// ---------------------------------------------------------------------------
// Character classes

bool is_ident_start(char32_t c) noexcept {
    if (c < 0x80) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return c != end_of_text && unicode::is_xid_start(c);
}

bool is_ident_continue(char32_t c) noexcept {
    if (c < 0x80) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return c != end_of_text && unicode::is_xid_continue(c);
}

// Pattern_White_Space, the compiler's whitespace.
bool is_whitespace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

// A punctuation character that stands for itself: `'` starts a lifetime
// or a character literal instead.
bool is_punct_char(char32_t c) noexcept {
    return c < 0x80 && c != '\'' && tt::is_punct_char(static_cast<char>(c));
}

bool is_digit(char32_t c) noexcept {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
int hex_value(char32_t c) noexcept {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Comments

// line_comment: "//" (not "\n")*
// Doc comments (`///` but not `////`, and `//!`) may not hold a bare
// carriage return.
Cursor line_comment(Cursor c) noexcept {
    const Cursor start = c;
    const uint32_t eol = c.text.find('\n', c.pos);
    c.pos = eol == kNone ? c.text.len : eol;
    const Str body = c.since(start);
    const bool doc =
        (body.len >= 3 && body[2] == '/' && (body.len == 3 || body[3] != '/')) || (body.len >= 3 && body[2] == '!');
    if (doc && body.find('\r') != kNone) {
        return c.fail();
    }
    return c;
}

// block_comment: "/*" (block_comment | any)* "*/"
// Nested openings are counted; doc comments (`/**` but not `/***` or `/**/`,
// and `/*!`) may not hold a bare carriage return.
Cursor block_comment(Cursor c) noexcept {
    const Cursor start = c;
    uint32_t depth = 1;
    uint32_t i = c.pos + 2;
    const Str t = c.text;
    while (depth > 0) {
        if (i >= t.len) {
            return c.fail();
        }
        const char ch = t[i++];
        if (ch == '/' && i < t.len && t[i] == '*') {
            ++i;
            ++depth;
        } else if (ch == '*' && i < t.len && t[i] == '/') {
            ++i;
            --depth;
        }
    }
    c.pos = i;
    const Str body = c.since(start);
    const bool doc =
        (body.len >= 5 && body[2] == '*' && body[3] != '*' && body[3] != '/') || (body.len >= 4 && body[2] == '!');
    if (doc && body.find('\r') != kNone) {
        return c.fail();
    }
    return c;
}

// ---------------------------------------------------------------------------
// Escapes and quoted literals

// What a quoted literal may hold. Char and Byte are the one-character forms.
enum class Mode : uint8_t { Char, Byte, Str, ByteStr, CStr };

bool is_byte_mode(Mode m) noexcept {
    return m == Mode::Byte || m == Mode::ByteStr;
}

struct Escaped {
    Cursor end;  // not matched when the escape is invalid
    char32_t value;
};

// escape: "\" ( [nrt\\0'"] | "x" hex hex | "u{" (hex | "_")* "}" )
// After the backslash: one escape sequence, with the value it denotes.
Escaped escape(Cursor c, Mode mode) noexcept {
    const Escaped invalid{c.fail(), 0};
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
            const int hi = hex_value(c.peek(1));
            const int lo = hex_value(c.peek(2));
            if (hi < 0 || lo < 0) {
                return invalid;
            }
            const auto value = static_cast<char32_t>((hi << 4) | lo);
            // Outside byte and C strings a `\x` escape is one ASCII character.
            if (value > 0x7F && (mode == Mode::Char || mode == Mode::Str)) {
                return invalid;
            }
            return Escaped{c.bump(3), value};
        }
        case 'u': {
            if (is_byte_mode(mode) || c.peek(1) != '{') {
                return invalid;
            }
            c = c.bump(2);
            if (c.peek() == '_') {
                return invalid;
            }
            char32_t value = 0;
            uint32_t digits = 0;
            while (c.peek() != '}') {
                const char32_t d = c.peek();
                if (d == '_') {
                    c = c.bump();
                    continue;
                }
                const int v = hex_value(d);
                if (v < 0 || ++digits > 6) {
                    return invalid;
                }
                value = (value << 4) | static_cast<char32_t>(v);
                c = c.bump();
            }
            if (digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                return invalid;
            }
            return Escaped{c.bump(), value};
        }
        default:
            return invalid;
    }
}

// A character that may stand unescaped in a literal of this kind.
bool plain_char_allowed(char32_t ch, Mode mode) noexcept {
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

// char_literal: "'" (escape | plain char) "'"
// At the opening `'` of a character or byte literal: exactly one character
// or escape, then the closing `'`.
Cursor char_literal(Cursor c, Mode mode) noexcept {
    c = c.bump();
    if (c.peek() == '\\') {
        const Escaped e = escape(c.bump(), mode);
        if (!e.end.matched()) {
            return c.fail();
        }
        c = e.end;
    } else {
        if (!plain_char_allowed(c.peek(), mode)) {
            return c.fail();
        }
        c = c.bump();
    }
    if (c.peek() != '\'') {
        return c.fail();
    }
    return c.bump();
}

// cooked_string: "\"" (escape | "\" newline blank* | plain char)* "\""
// At the opening `"` of a cooked string, byte string or C string.
Cursor cooked_string(Cursor c, Mode mode) noexcept {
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
            const Escaped e = escape(c.bump(), mode);
            if (!e.end.matched() || (mode == Mode::CStr && e.value == 0)) {
                return c.fail();
            }
            c = e.end;
            continue;
        }
        if (!plain_char_allowed(ch, mode)) {
            return c.fail();
        }
        c = c.bump();
    }
}

// raw_string: "#"{n} "\"" any* "\"" "#"{n}, n <= 255
// At the marks or quote after a raw prefix (`r`, `br`, `cr`): the body runs
// up to a quote followed by as many marks.
Cursor raw_string(Cursor c, Mode mode) noexcept {
    uint32_t hashes = 0;
    while (c.peek() == '#') {
        ++hashes;
        c = c.bump();
    }
    if (hashes > 255 || c.peek() != '"') {
        return c.fail();
    }
    c = c.bump();
    for (;;) {
        const char32_t ch = c.peek();
        if (ch == '"') {
            Cursor after = c.bump();
            uint32_t closing = 0;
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
            return c.fail();
        }
        c = c.bump();
    }
}

// ---------------------------------------------------------------------------
// Identifiers, lifetimes, numbers, suffixes

// identifier: ident_start ident_continue*
Cursor identifier(Cursor c) noexcept {
    if (!is_ident_start(c.peek())) {
        return c.fail();
    }
    c = c.bump();
    while (is_ident_continue(c.peek())) {
        c = c.bump();
    }
    return c;
}

// Names that are path segments and so have no raw form.
bool can_be_raw(Str name) noexcept {
    return !(name == Str("_") || name == Str("crate") || name == Str("self") || name == Str("super") ||
             name == Str("Self"));
}

// ident_or_keyword: identifier, not followed by `#`, `"` or `'`
// An identifier that runs straight into one of those is a prefix the 2021
// edition reserves (the literal prefixes never reach here).
Cursor ident_or_keyword(Cursor c) noexcept {
    const Cursor end = identifier(c);
    if (!end.matched()) {
        return end;
    }
    const char32_t next = end.peek();
    if (next == '#' || next == '"' || next == '\'') {
        return c.fail();
    }
    return end;
}

// raw_identifier: "r#" identifier, not a path segment keyword
Cursor raw_identifier(Cursor c) noexcept {
    const Cursor name = c.bump(2);
    const Cursor end = identifier(name);
    if (!end.matched() || !can_be_raw(end.since(name))) {
        return c.fail();
    }
    return end;
}

struct Quoted {
    Cursor end;  // not matched when neither reads
    bool lifetime = false;
    bool raw = false;
};

// lifetime_or_char: "'" ("r#")? identifier | char_literal
// Told apart the way the compiler does: a quote two characters on means a
// character, an identifier start (or digit) means a lifetime unless a quote
// closes it.
Quoted lifetime_or_char(Cursor c) noexcept {
    const char32_t c1 = c.peek(1);
    const bool can_be_lifetime = c.peek(2) != '\'' && (is_ident_start(c1) || is_digit(c1));
    if (!can_be_lifetime) {
        return Quoted{char_literal(c, Mode::Char), false, false};
    }
    if (c1 == 'r' && c.peek(2) == '#' && is_ident_start(c.peek(3))) {
        const Cursor name = c.bump(3);
        const Cursor end = identifier(name);
        if (!end.matched() || end.peek() == '\'' || !can_be_raw(end.since(name))) {
            return Quoted{c.fail()};
        }
        return Quoted{end, true, true};
    }
    // A lifetime, or a quoted run of several characters (always invalid).
    Cursor end = c.bump(2);
    while (is_ident_continue(end.peek())) {
        end = end.bump();
    }
    if (is_digit(c1) || end.peek() == '\'' || end.peek() == '#') {
        return Quoted{c.fail()};
    }
    return Quoted{end, true, false};
}

// digits: (digit | "_")*
// Moves `c` past them; true when at least one digit was read.
bool digits(Cursor& c, bool hex) noexcept {
    bool any = false;
    for (;;) {
        const char32_t ch = c.peek();
        if (ch == '_') {
            c = c.bump();
        } else if (hex ? hex_value(ch) >= 0 : is_digit(ch)) {
            any = true;
            c = c.bump();
        } else {
            return any;
        }
    }
}

// number: ("0b" | "0o" | "0x") digits | digits ("." digits?)? exponent?
// Without its suffix. Binary and octal digits are read as decimal ones and
// then checked, as the compiler does; floats must be decimal, and an exponent
// needs a digit. A `.` is part of the number only when neither another `.`
// nor an identifier follows it (`1..2`, `1.max(2)` and `1.e3` keep the
// integer alone).
Cursor number(Cursor c) noexcept {
    unsigned base = 10;
    const char32_t first = c.peek();
    c = c.bump();
    if (first == '0' && (c.peek() == 'b' || c.peek() == 'o' || c.peek() == 'x')) {
        const char32_t p = c.peek();
        base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
        c = c.bump();
        const Cursor body = c;
        if (!digits(c, base == 16)) {
            return c.fail();
        }
        for (const char d : c.since(body)) {
            if (d != '_' && base != 16 && static_cast<unsigned>(d - '0') >= base) {
                return c.fail();
            }
        }
    } else {
        digits(c, false);
    }
    bool is_float = false;
    bool exponent_ok = true;
    // exponent: [eE] [+-]? digits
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
        return c.fail();
    }
    return c;
}

// literal_suffix: identifier?, not `_` alone
Cursor literal_suffix(Cursor c) noexcept {
    const Cursor end = identifier(c);
    if (!end.matched()) {
        return c;
    }
    if (end.since(c) == Str("_")) {
        return c.fail();
    }
    return end;
}

// The literal rule that starts at a cursor, if one does.
struct LiteralStart {
    bool found = false;
    Cursor end;  // before any suffix; not matched when the literal is invalid
    Str what;    // the message when it is invalid
};

// literal: raw_string | byte | byte_string | c_string | raw byte or C string | string | number
// Prefixes first, since `r`, `b` and `c` also start identifiers.
LiteralStart literal(Cursor c) noexcept {
    const char32_t c0 = c.peek();
    const char32_t c1 = c.peek(1);
    const char32_t c2 = c.peek(2);
    if (c0 == 'r' && (c1 == '"' || (c1 == '#' && !is_ident_start(c2)))) {
        return {true, raw_string(c.bump(), Mode::Str), "invalid raw string literal"};
    }
    if (c0 == 'b' && c1 == '\'') {
        return {true, char_literal(c.bump(), Mode::Byte), "invalid byte literal"};
    }
    if ((c0 == 'b' || c0 == 'c') && c1 == '"') {
        const Mode mode = c0 == 'b' ? Mode::ByteStr : Mode::CStr;
        return {true, cooked_string(c.bump(), mode),
                c0 == 'b' ? Str("invalid byte string literal") : Str("invalid C string literal")};
    }
    if ((c0 == 'b' || c0 == 'c') && c1 == 'r' && (c2 == '"' || c2 == '#')) {
        const Mode mode = c0 == 'b' ? Mode::ByteStr : Mode::CStr;
        return {true, raw_string(c.bump(2), mode),
                c0 == 'b' ? Str("invalid raw byte string literal") : Str("invalid raw C string literal")};
    }
    if (c0 == '"') {
        return {true, cooked_string(c, Mode::Str), "invalid string literal"};
    }
    if (is_digit(c0)) {
        return {true, number(c), "invalid number literal"};
    }
    return {};
}

// ---------------------------------------------------------------------------
// The token loop

bool opening(char32_t c, tt::Delimiter& d) noexcept {
    switch (c) {
        case '(':
            d = tt::Delimiter::Parenthesis;
            return true;
        case '[':
            d = tt::Delimiter::Bracket;
            return true;
        case '{':
            d = tt::Delimiter::Brace;
            return true;
        default:
            return false;
    }
}

bool closing(char32_t c, tt::Delimiter& d) noexcept {
    switch (c) {
        case ')':
            d = tt::Delimiter::Parenthesis;
            return true;
        case ']':
            d = tt::Delimiter::Bracket;
            return true;
        case '}':
            d = tt::Delimiter::Brace;
            return true;
        default:
            return false;
    }
}

struct OpenGroup {
    tt::Delimiter delimiter;
    uint32_t index;  // the group's record on the tape
    uint32_t pos;    // byte offset of the opening delimiter
};

// The state of one lexing run: where it is, the tape so far and the groups
// still open (an explicit stack, so depth costs no recursion).
class Lexer {
public:
    Lexer(Arena& arena, Str text, uint32_t first_handle, Vec<ByteRange>* ranges) noexcept
        : arena_(arena), first_handle_(first_handle), tape_(arena), ranges_(ranges) {
        cursor_.text = text;
        ranges_base_ = ranges != nullptr ? ranges->size() : 0;
        // A leading byte order mark is not part of the text, as in a source file.
        if (text.starts_with("\xEF\xBB\xBF")) {
            cursor_.pos = 3;
        }
    }

    bool run(tt::Tape& out, LexError& error) noexcept {
        while (!cursor_.at_end()) {
            if (!token()) {
                error = error_;
                return false;
            }
        }
        if (!open_.empty()) {
            error = LexError{open_.back().pos, "unclosed delimiter"};
            return false;
        }
        out = tape_.tape();
        return true;
    }

private:
    bool fail(uint32_t pos, Str message) noexcept {
        error_ = LexError{pos, message};
        return false;
    }

    // The span of the next token pushed, which covers bytes [lo, hi).
    tt::Span next_span(uint32_t lo, uint32_t hi) noexcept {
        if (ranges_ != nullptr) {
            ranges_->push(arena_, ByteRange{lo, hi});
        }
        return tt::Span::host(first_handle_ + tape_.tape().tokens.size());
    }

    void punct(char ch, tt::Spacing spacing, uint32_t at) noexcept {
        last_punct_ = tape_.tape().tokens.size();
        last_punct_end_ = at + 1;
        tape_.punct(ch, spacing, next_span(at, at + 1));
    }

    // token: whitespace | comment | literal | lifetime | identifier | punct | delimiter
    // Reads one token (or a run of whitespace, or a comment) at the cursor.
    bool token() noexcept {
        const Cursor c = cursor_;
        const uint32_t at = c.pos;
        const char32_t c0 = c.peek();
        const char32_t c1 = c.peek(1);

        if (is_whitespace(c0)) {
            cursor_ = c.bump();
            return true;
        }
        if (c0 == '/' && (c1 == '/' || c1 == '*')) {
            const Cursor end = c1 == '/' ? line_comment(c) : block_comment(c);
            if (!end.matched()) {
                return fail(at, c1 == '/' ? Str("bare CR in doc comment") : Str("unterminated block comment"));
            }
            cursor_ = end;
            return true;
        }
        if (const LiteralStart lit = literal(c); lit.found) {
            if (!lit.end.matched()) {
                return fail(at, lit.what);
            }
            return finish_literal(c, lit.end);
        }
        if (c0 == '\'') {
            const Quoted q = lifetime_or_char(c);
            if (!q.end.matched()) {
                return fail(at, "invalid character literal or lifetime");
            }
            if (!q.lifetime) {
                return finish_literal(c, q.end);
            }
            // A lifetime: a Joint `'` and the name (its span covers `r#` too).
            const Cursor name = c.bump(q.raw ? 3 : 1);
            punct('\'', tt::Spacing::Joint, at);
            tape_.ident(q.end.since(name), q.raw, next_span(at + 1, q.end.pos));
            cursor_ = q.end;
            return true;
        }
        if (c0 == 'r' && c1 == '#' && is_ident_start(c.peek(2))) {
            const Cursor end = raw_identifier(c);
            if (!end.matched()) {
                return fail(at, "invalid raw identifier");
            }
            tape_.ident(end.since(c.bump(2)), true, next_span(at, end.pos));
            cursor_ = end;
            return true;
        }
        if (is_ident_start(c0)) {
            const Cursor end = ident_or_keyword(c);
            if (!end.matched()) {
                return fail(at, "reserved prefix");
            }
            tape_.ident(end.since(c), false, next_span(at, end.pos));
            cursor_ = end;
            return true;
        }
        if (is_punct_char(c0)) {
            // Joint: the previous punctuation touches this one (so nothing
            // lies between them, and they are in the same group).
            if (last_punct_end_ == at) {
                tt::Token& prev = tape_.tape().tokens[last_punct_];
                if (prev.ch != '\'') {
                    prev.attr = static_cast<uint8_t>(tt::Spacing::Joint);
                }
            }
            punct(static_cast<char>(c0), tt::Spacing::Alone, at);
            cursor_ = c.bump();
            return true;
        }
        tt::Delimiter d = tt::Delimiter::None;
        if (opening(c0, d)) {
            const uint32_t index = tape_.tape().tokens.size();
            open_.push(arena_, OpenGroup{d, index, at});
            tape_.open(d, next_span(at, at));  // its end is set at the close
            cursor_ = c.bump();
            return true;
        }
        if (closing(c0, d)) {
            if (open_.empty()) {
                return fail(at, "unexpected closing delimiter");
            }
            const OpenGroup group = open_.back();
            if (group.delimiter != d) {
                return fail(at, "mismatched closing delimiter");
            }
            open_.pop();
            if (ranges_ != nullptr) {
                (*ranges_)[ranges_base_ + group.index].hi = at + 1;
            }
            tape_.close();
            cursor_ = c.bump();
            return true;
        }
        return fail(at, "unknown start of token");
    }

    // literal_token: literal literal_suffix
    bool finish_literal(Cursor start, Cursor end) noexcept {
        const Cursor with_suffix = literal_suffix(end);
        if (!with_suffix.matched()) {
            return fail(end.pos, "underscore literal suffix is not allowed");
        }
        tape_.literal(with_suffix.since(start), next_span(start.pos, with_suffix.pos));
        cursor_ = with_suffix;
        return true;
    }

    Arena& arena_;
    Cursor cursor_;
    uint32_t first_handle_;
    tt::TapeBuilder tape_;
    Vec<ByteRange>* ranges_;
    uint32_t ranges_base_ = 0;
    Vec<OpenGroup> open_;
    // The last punctuation on the tape and the byte just past it.
    uint32_t last_punct_ = 0;
    uint32_t last_punct_end_ = kNone;
    LexError error_;
};

}  // namespace

bool lex(Arena& arena, Str text, uint32_t first_handle, tt::Tape& out, Vec<ByteRange>* ranges,
         LexError& error) noexcept {
    const uint32_t bad = invalid_utf8(text);
    if (bad != kNone) {
        error = LexError{bad, "invalid UTF-8"};
        return false;
    }
    return Lexer(arena, text, first_handle, ranges).run(out, error);
}

// The text lexes to one literal token covering all of it: a literal (or a
// character literal) at byte 0 whose suffix ends the text. Nothing is
// allocated, so no arena is needed.
bool is_literal(Str text) noexcept {
    if (invalid_utf8(text) != kNone) {
        return false;
    }
    const Cursor c{text, 0};
    Cursor end = c.fail();
    if (const LiteralStart lit = literal(c); lit.found) {
        end = lit.end;
    } else if (c.peek() == '\'') {
        const Quoted q = lifetime_or_char(c);
        if (!q.lifetime) {
            end = q.end;
        }
    }
    if (!end.matched()) {
        return false;
    }
    end = literal_suffix(end);
    return end.matched() && end.pos == text.len;
}

}  // namespace quillet::lexer
