// Printing, as the compiler's pretty printer lays out a stream built token by
// token: a space after every token with Alone spacing, except where the
// printer's rules join two tokens. Nested groups are walked with an explicit
// stack of frames, one per open group, so depth costs no recursion.
#include "tt/tt.hpp"

namespace quillet::tt {
namespace {

bool is_reserved_word(Str s) noexcept {
    constexpr Str words[] = {"_",        "as",    "break",  "const",    "continue", "crate",  "else", "enum",  "extern",
                             "false",    "fn",    "for",    "if",       "impl",     "in",     "let",  "loop",  "match",
                             "mod",      "move",  "mut",    "pub",      "ref",      "return", "self", "Self",  "static",
                             "struct",   "super", "trait",  "true",     "type",     "unsafe", "use",  "where", "while",
                             "async",    "await", "dyn",    "abstract", "become",   "box",    "do",   "final", "macro",
                             "override", "priv",  "typeof", "unsized",  "virtual",  "yield",  "try",  "$crate"};
    for (const Str w : words) {
        if (w == s) {
            return true;
        }
    }
    return false;
}

// The trees of one stream being printed, by their tape indices.
struct Trees {
    const Tape* tape;
    uint32_t end;  // just past the stream's last tree

    [[nodiscard]] const Token& at(uint32_t i) const noexcept { return tape->tokens[i]; }
    [[nodiscard]] bool is_punct(uint32_t i, char c) const noexcept {
        return at(i).kind == Kind::Punct && at(i).ch == c;
    }
    [[nodiscard]] bool is_group(uint32_t i, Delimiter d) const noexcept {
        return at(i).kind == Kind::Group && at(i).delimiter() == d;
    }

    // A Joint `'` and the identifier after it form one lifetime, which the
    // compiler sees as a single token: neither punctuation nor an identifier.
    [[nodiscard]] bool starts_lifetime(uint32_t i) const noexcept {
        const Token& t = at(i);
        return t.kind == Kind::Punct && t.ch == '\'' && t.spacing() == Spacing::Joint && t.end < end &&
               at(t.end).kind == Kind::Ident;
    }
};

// An identifier that joins a following `(` or `!`: not a reserved word, or
// `fn`, `Self`, `pub` before a parenthesis, or any raw identifier.
bool joins_call(const Token& id, bool paren) noexcept {
    const Str n(id.text, id.len);
    return id.is_raw() || !is_reserved_word(n) || (paren && (n == Str("fn") || n == Str("Self") || n == Str("pub")));
}

// Whether an Alone tree `a` is printed with a space before the next tree
// `b`; `before` is the tree before `a`, or kNone.
bool space_between(const Trees& s, uint32_t before, uint32_t a, uint32_t b) noexcept {
    const Token& ta = s.at(a);
    const Token& tb = s.at(b);
    const bool pa = ta.kind == Kind::Punct;
    const bool pb = tb.kind == Kind::Punct && !s.starts_lifetime(b);
    const bool ia = ta.kind == Kind::Ident && !(before != kNone && s.starts_lifetime(before));
    // `.` + non-punctuation: `x.y`, `tup.0`, `.'a`
    if (pa && ta.ch == '.' && !pb) {
        return false;
    }
    // non-punctuation + `,` `;` `.`: `foo,`, `x = 3;`, `x.y`
    if (!pa && pb && (tb.ch == ',' || tb.ch == ';' || tb.ch == '.')) {
        return false;
    }
    // identifier + `(`: `f(3)`, `fn()`, but `let (a, b)` keeps its space
    if (ia && s.is_group(b, Delimiter::Parenthesis) && joins_call(ta, true)) {
        return false;
    }
    // identifier + `!`: `println!`, but `if !x` keeps its space
    if (ia && pb && tb.ch == '!' && joins_call(ta, false)) {
        return false;
    }
    // `#` + `[`: `#[attr]`
    if (pa && ta.ch == '#' && s.is_group(b, Delimiter::Bracket)) {
        return false;
    }
    // `$` + identifier: `$x`, `$crate`
    if (pa && ta.ch == '$' && tb.kind == Kind::Ident) {
        return false;
    }
    return true;
}

Spacing trailing_spacing(const Token& t) noexcept {
    return t.kind == Kind::Punct ? t.spacing() : Spacing::Alone;
}

Str open_text(Delimiter d, bool empty) noexcept {
    switch (d) {
        case Delimiter::Parenthesis:
            return "(";
        case Delimiter::Bracket:
            return "[";
        case Delimiter::Brace:
            return empty ? Str("{") : Str("{ ");
        case Delimiter::None:
            return "";
    }
    return "";
}

Str close_text(Delimiter d, bool empty) noexcept {
    switch (d) {
        case Delimiter::Parenthesis:
            return ")";
        case Delimiter::Bracket:
            return "]";
        case Delimiter::Brace:
            return empty ? Str("}") : Str(" }");
        case Delimiter::None:
            return "";
    }
    return "";
}

void print_leaf(StrBuf& out, const Token& t) noexcept {
    switch (t.kind) {
        case Kind::Ident:
            if (t.is_raw()) {
                out << Str("r#");
            }
            out << Str(t.text, t.len);
            break;
        case Kind::Punct:
            out << t.ch;
            break;
        case Kind::Literal:
            out << Str(t.text, t.len);
            break;
        case Kind::Group:
            break;
    }
}

// One stream on the way: the next tree to print and the two before it.
struct Frame {
    uint32_t end;
    uint32_t next;
    uint32_t prev = kNone;
    uint32_t before_prev = kNone;
    uint32_t group = kNone;  // the group whose contents these are, or none at the top
};

}  // namespace

void print(StrBuf& out, TokenStream stream) noexcept {
    const Tape* tape = stream.tape();
    if (stream.empty()) {
        return;
    }
    Vec<Frame> stack;
    stack.push(out.arena(), Frame{stream.end_index(), stream.begin_index()});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Trees s{tape, f.end};
        if (f.prev != kNone && f.next < f.end) {
            if (trailing_spacing(s.at(f.prev)) == Spacing::Alone && space_between(s, f.before_prev, f.prev, f.next)) {
                out << ' ';
            }
        }
        if (f.next == f.end) {
            if (f.group != kNone) {
                const Token& g = s.at(f.group);
                out << close_text(g.delimiter(), g.end == f.group + 1);
            }
            stack.pop();
            continue;
        }
        const uint32_t t = f.next;
        const Token& token = s.at(t);
        f.before_prev = f.prev;
        f.prev = t;
        f.next = token.end;
        if (token.kind == Kind::Group) {
            out << open_text(token.delimiter(), token.end == t + 1);
            stack.push(out.arena(), Frame{token.end, t + 1, kNone, kNone, t});  // `f` is stale from here
        } else {
            print_leaf(out, token);
        }
    }
}

void print(StrBuf& out, TokenTree tree) noexcept {
    if (!tree.is_group()) {
        print_leaf(out, tree.token());
        return;
    }
    print(out, TokenStream(tree.tape(), tree.index(), tree.end()));
}

void quote_string(StrBuf& out, Str value) noexcept {
    constexpr char hex[] = "0123456789abcdef";
    out << '"';
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out << Str("\\\"");
                break;
            case '\\':
                out << Str("\\\\");
                break;
            case '\n':
                out << Str("\\n");
                break;
            case '\r':
                out << Str("\\r");
                break;
            case '\t':
                out << Str("\\t");
                break;
            case '\0':
                out << Str("\\0");
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    // `\u{1b}`: lowercase hexadecimal, no leading zeros.
                    out << Str("\\u{");
                    if (u >= 0x10) {
                        out << hex[u >> 4];
                    }
                    out << hex[u & 0xF] << '}';
                } else {
                    out << c;
                }
        }
    }
    out << '"';
}

}  // namespace quillet::tt
