/*
 * Manages shared token sequences, builds literal text and prints streams. A stream holds one
 * counted handle, which is null until it has trees or is prepared for a change; push, reserve and
 * append reach the vector through make_mut, which copies it first when another handle holds it.
 * Both assignments hand the old sequence to a temporary stream, so that its release goes through
 * the destructor and, where nesting calls for it, the dismantler. Printing walks groups with an
 * explicit stack of frames and decides at each gap between two neighbours whether a space belongs
 * there. Neither teardown nor printing recurses with nesting depth.
 */
#include "tt/token.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace quillet::tt {

std::string Span::debug() const {
    switch (kind_) {
        case SpanKind::CallSite:
            return "CallSite";
        case SpanKind::MixedSite:
            return "MixedSite";
        case SpanKind::Host:
            return "Host(" + std::to_string(a_) + ")";
        case SpanKind::Lexed:
            return "Lexed(" + std::to_string(a_) + ", " + std::to_string(b_) + ".." + std::to_string(c_) + ")";
    }
    // Reached only by a value outside the four enumerators.
    return "?";
}

// ---------------------------------------------------------------------------
// TokenStream

namespace {

using Trees = Shared<std::vector<TokenTree>>;

}  // namespace

// An empty vector leaves the handle null, so the stream owns no heap block.
TokenStream::TokenStream(std::vector<TokenTree> trees) {
    if (!trees.empty()) {
        trees_ = Trees::make(std::move(trees));
    }
}

// Destroys a sequence that nobody else holds without recursing on depth: the
// nested sequences that would die with it are moved to a work list first, so
// each destructor call only ever frees one level.
struct StreamDismantler {
    static Trees& trees(TokenStream& s) noexcept { return s.trees_; }

    // `root` must not be empty, since each entry taken from the work list is dereferenced
    // unchecked. The destructor keeps this by passing only a unique handle, and the loop below
    // pushes only unique ones.
    static void run(Trees root) noexcept {
        // A short work list lives on the stack; only wide or deep nesting
        // spills into the heap.
        constexpr std::size_t kInline = 16;
        std::array<Trees, kInline> inline_work;
        std::size_t inline_count = 0;
        std::vector<Trees> spill;
        auto push = [&](Trees s) {
            if (inline_count < kInline) {
                inline_work[inline_count++] = std::move(s);
            } else {
                spill.push_back(std::move(s));
            }
        };
        push(std::move(root));
        while (true) {
            // Dies at the end of each round and frees its vector then. By that time the nested
            // handles it was the last to own have been moved out, so the trees' own destructors
            // find nothing deeper to take apart.
            Trees current;
            // The order of the two stores does not matter for the result, because every entry owns
            // its sequence independently of its parent. The loop ends when both are drained.
            if (!spill.empty()) {
                current = std::move(spill.back());
                spill.pop_back();
            } else if (inline_count > 0) {
                current = std::move(inline_work[--inline_count]);
            } else {
                break;
            }
            for (TokenTree& tree : *current) {
                if (Group* g = tree.group_mut()) {
                    Trees& inner = trees(g->stream_mut());
                    // A sequence that others still hold stays where it is; destroying its tree
                    // merely lowers the count. An empty handle is not unique either, so it is
                    // never queued.
                    if (inner.unique()) {
                        push(std::move(inner));
                    }
                }
            }
        }
    }
};

// Looks one level down only. When no nested sequence would die, the member's destructor frees the
// vector after this body. Otherwise the whole sequence goes to the dismantler at the first such
// group: for `((x))` that is the outer group, whose sequence is held by nobody else.
TokenStream::~TokenStream() {
    if (trees_.unique()) {
        // Most sequences hold no group whose sequence would die with them;
        // those are released directly, without the work list.
        for (TokenTree& tree : *trees_) {
            if (Group* g = tree.group_mut()) {
                const Trees& inner = StreamDismantler::trees(g->stream_mut());
                if (inner.unique()) {
                    // The move leaves trees_ null, so the member's destructor has nothing left to
                    // release.
                    StreamDismantler::run(std::move(trees_));
                    return;
                }
            }
        }
    }
}

TokenStream& TokenStream::operator=(const TokenStream& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // The old sequence is released through the destructor, which takes
    // nested levels apart without recursing; copying first keeps assigning
    // a stream its own nested contents intact.
    Trees copy = other.trees_;
    // Takes the old sequence out of this stream and lets it go on return, when the new one is
    // already in place.
    TokenStream old(std::move(*this));
    trees_ = std::move(copy);
    return *this;
}

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
    if (this != &other) {
        // `other` may lie inside a group of this stream. The old sequence therefore has to outlive
        // the next line, which reads `other`; it is released at the end of this block.
        TokenStream old(std::move(*this));
        trees_ = std::move(other.trees_);
    }
    return *this;
}

// Gives a vector that no other handle sees, creating an empty one for a null handle. The reference
// is good only until the stream is assigned or its handle is replaced.
std::vector<TokenTree>& TokenStream::make_mut() {
    if (!trees_) {
        trees_ = Trees::make();
    } else if (!trees_.unique()) {
        // The copy is complete before the assignment drops the shared original, and the other
        // holders keep that one unchanged.
        trees_ = Trees::make(*trees_);
    }
    return *trees_;
}

void TokenStream::push(TokenTree tree) {
    make_mut().push_back(std::move(tree));
}

void TokenStream::append(const TokenStream& other) {
    if (other.empty()) {
        return;
    }
    // Tests the handle, not emptiness: a stream without a vector just shares the other's sequence,
    // while one that was only reserved keeps its capacity and takes copies of the trees.
    if (!trees_) {
        *this = other;
        return;
    }
    std::vector<TokenTree>& mine = make_mut();
    mine.insert(mine.end(), other.begin(), other.end());
}

void TokenStream::reserve(std::size_t n) {
    make_mut().reserve(n);
}

// ---------------------------------------------------------------------------
// Ident, Literal, TokenTree

bool Ident::operator==(std::string_view text) const noexcept {
    // A raw name matches only with its prefix: `r#type` equals "r#type" but not "type". The size
    // test comes first, so that substr(2) is never asked for a position beyond the text.
    if (raw_) {
        return text.size() == name_.size() + 2 && text.substr(0, 2) == "r#" && text.substr(2) == name_;
    }
    return text == name_;
}

std::string quote_string(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test
        // below; the unsigned value keeps UTF-8 bytes out of the escapes.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    std::array<char, 12> buf{};
                    std::snprintf(buf.data(), buf.size(), "\\u{%x}", static_cast<unsigned>(u));
                    out += buf.data();
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

Literal Literal::string(std::string_view value, Span span) {
    return Literal(quote_string(value), span);
}

Literal Literal::string(std::string_view value, std::optional<HostTokenDisplay> shown, Span span) {
    Literal lit(quote_string(value), span);
    // The offset is checked first so that the subtraction cannot wrap. With a value of 5 bytes and
    // offset 3, length 2 is accepted and length 3 is not; a range that does not fit leaves the
    // literal without display data.
    if (shown && shown->offset <= value.size() && shown->length <= value.size() - shown->offset) {
        lit.shown_ = Shared<const Shown>::make(Shown{shown, std::string(value)});
    }
    return lit;
}

Span TokenTree::span() const noexcept {
    return std::visit([](const auto& t) { return t.span(); }, v_);
}

void TokenTree::set_span(Span span) noexcept {
    std::visit([span](auto& t) { t.set_span(span); }, v_);
}

// ---------------------------------------------------------------------------
// Printing, as the compiler's pretty printer lays out a stream built token by
// token: a space after every token with Alone spacing, except where the
// printer's rules join two tokens.

namespace {

bool is_reserved_word(std::string_view s) {
    static constexpr std::array<std::string_view, 53> words = {
        "_",        "as",    "break",  "const",    "continue", "crate",  "else", "enum",  "extern",
        "false",    "fn",    "for",    "if",       "impl",     "in",     "let",  "loop",  "match",
        "mod",      "move",  "mut",    "pub",      "ref",      "return", "self", "Self",  "static",
        "struct",   "super", "trait",  "true",     "type",     "unsafe", "use",  "where", "while",
        "async",    "await", "dyn",    "abstract", "become",   "box",    "do",   "final", "macro",
        "override", "priv",  "typeof", "unsized",  "virtual",  "yield",  "try",  "$crate"};
    for (std::string_view w : words) {
        if (w == s) {
            return true;
        }
    }
    return false;
}

// A Joint `'` and the identifier after it form one lifetime, which the
// compiler sees as a single token: neither punctuation nor an identifier.
bool starts_lifetime(const TokenStream& s, std::size_t i) {
    const Punct* p = s[i].punct();
    return p != nullptr && p->as_char() == '\'' && p->spacing() == Spacing::Joint && i + 1 < s.size() &&
           s[i + 1].ident() != nullptr;
}

// The index test guards the subtraction, which would wrap at the first token.
bool ends_lifetime(const TokenStream& s, std::size_t i) {
    return i > 0 && starts_lifetime(s, i - 1);
}

// An identifier that joins a following `(` or `!`: not a reserved word, or
// `fn`, `Self`, `pub` before a parenthesis, or any raw identifier.
bool joins_call(const Ident& id, bool paren) {
    // The name is stored without `r#`, so a raw `r#if` would look reserved by name alone; is_raw()
    // has to decide first.
    const std::string& n = id.name();
    return id.is_raw() || !is_reserved_word(n) || (paren && (n == "fn" || n == "Self" || n == "pub"));
}

// Whether an Alone token `s[i]` is printed with a space before `s[i + 1]`.
bool space_between(const TokenStream& s, std::size_t i) {
    // Needs a tree at i + 1; print_stream asks only when there is one.
    const TokenTree& a = s[i];
    const TokenTree& b = s[i + 1];
    const Punct* pa = a.punct();
    // Both halves of a lifetime are masked: its quote does not count as punctuation, nor its name
    // as an identifier. So `'a (` keeps its space although `a(` would lose it.
    const Punct* pb = starts_lifetime(s, i + 1) ? nullptr : b.punct();
    const Ident* ia = ends_lifetime(s, i) ? nullptr : a.ident();
    // `.` + non-punctuation: `x.y`, `tup.0`, `.'a`
    if (pa != nullptr && pa->as_char() == '.' && pb == nullptr) {
        return false;
    }
    // non-punctuation + `,` `;` `.`: `foo,`, `x = 3;`, `x.y`
    if (pa == nullptr && pb != nullptr && (pb->as_char() == ',' || pb->as_char() == ';' || pb->as_char() == '.')) {
        return false;
    }
    // identifier + `(`: `f(3)`, `fn()`, but `let (a, b)` keeps its space
    if (ia != nullptr && b.is_group(Delimiter::Parenthesis) && joins_call(*ia, true)) {
        return false;
    }
    // identifier + `!`: `println!`, but `if !x` keeps its space
    if (ia != nullptr && pb != nullptr && pb->as_char() == '!' && joins_call(*ia, false)) {
        return false;
    }
    // `#` + `[`: `#[attr]`
    if (pa != nullptr && pa->as_char() == '#' && b.is_group(Delimiter::Bracket)) {
        return false;
    }
    // `$` + identifier: `$x`, `$crate`
    if (pa != nullptr && pa->as_char() == '$' && b.ident() != nullptr) {
        return false;
    }
    return true;
}

// Only punctuation carries spacing; everything else counts as Alone and is left to the joining
// rules.
Spacing trailing_spacing(const TokenTree& t) {
    const Punct* p = t.punct();
    return p != nullptr ? p->spacing() : Spacing::Alone;
}

// Braces are padded inside unless empty: `{ x }` but `{}`. close_text must be given the same
// `empty` for the two sides to match.
const char* open_text(Delimiter d, bool empty) {
    switch (d) {
        case Delimiter::Parenthesis:
            return "(";
        case Delimiter::Bracket:
            return "[";
        case Delimiter::Brace:
            return empty ? "{" : "{ ";
        case Delimiter::None:
            return "";
    }
    return "";
}

const char* close_text(Delimiter d, bool empty) {
    switch (d) {
        case Delimiter::Parenthesis:
            return ")";
        case Delimiter::Bracket:
            return "]";
        case Delimiter::Brace:
            return empty ? "}" : " }";
        case Delimiter::None:
            return "";
    }
    return "";
}

void print_leaf(const TokenTree& t, std::string& out) {
    if (const Ident* i = t.ident()) {
        if (i->is_raw()) {
            out += "r#";
        }
        out += i->name();
    } else if (const Punct* p = t.punct()) {
        out.push_back(p->as_char());
    } else if (const Literal* l = t.literal()) {
        out += l->to_string();
    }
}

struct Frame {
    const TokenStream* stream;
    std::size_t next;
    const Group* group;  // the group whose contents these are, or null at the top
};

// Each round either writes one tree or closes one frame. For `f (3)` it writes `f`, finds that the
// name joins the parenthesis, opens the group, writes `3` and closes it, giving `f(3)`.
void print_stream(const TokenStream& top, std::string& out) {
    std::vector<Frame> stack;
    stack.push_back({&top, 0, nullptr});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const TokenStream& s = *f.stream;
        // The space is written before the next tree rather than after the last one, so none trails
        // at the end. This also covers the gap after a group, once its frame is gone.
        if (f.next > 0 && f.next < s.size()) {
            const TokenTree& prev = s[f.next - 1];
            if (trailing_spacing(prev) == Spacing::Alone && space_between(s, f.next - 1)) {
                out.push_back(' ');
            }
        }
        if (f.next == s.size()) {
            if (f.group != nullptr) {
                out += close_text(f.group->delimiter(), s.empty());
            }
            stack.pop_back();
            continue;
        }
        // Advances before any push, because push_back may move the frames and leave `f` dangling;
        // on return to this frame the group is already behind it.
        const TokenTree& t = s[f.next++];
        if (const Group* g = t.group()) {
            out += open_text(g->delimiter(), g->stream().empty());
            stack.push_back({&g->stream(), 0, g});
        } else {
            print_leaf(t, out);
        }
    }
}

}  // namespace

std::string TokenStream::to_string() const {
    std::string out;
    print_stream(*this, out);
    return out;
}

std::string TokenTree::to_string() const {
    if (group() == nullptr) {
        std::string out;
        print_leaf(*this, out);
        return out;
    }
    // A group is wrapped in a stream of one tree, so that print_stream writes its delimiters along
    // with its contents.
    std::vector<TokenTree> one{*this};
    return TokenStream(std::move(one)).to_string();
}

std::string debug_string(const TokenStream& top) {
    std::string out;
    struct DebugFrame {
        const TokenStream* stream;
        std::size_t next;
    };
    std::vector<DebugFrame> stack;
    stack.push_back({&top, 0});
    while (!stack.empty()) {
        DebugFrame& f = stack.back();
        if (f.next == f.stream->size()) {
            stack.pop_back();
            continue;
        }
        const TokenTree& t = (*f.stream)[f.next++];
        // The stack depth sets the indent: none for top-level trees, two spaces for each enclosing
        // group.
        out.append(2 * (stack.size() - 1), ' ');
        if (const Group* g = t.group()) {
            // Indexed by the enumerator's value, so the names must stay in the order in which
            // Delimiter declares them.
            static constexpr std::array<const char*, 4> names = {"Parenthesis", "Brace", "Bracket", "None"};
            out += "Group ";
            out += names[static_cast<std::size_t>(g->delimiter())];
            out += " @" + g->span().debug() + "\n";
            stack.push_back({&g->stream(), 0});
        } else if (const Ident* i = t.ident()) {
            out += "Ident " + i->to_string() + " @" + i->span().debug() + "\n";
        } else if (const Punct* p = t.punct()) {
            out += "Punct '";
            out.push_back(p->as_char());
            out += p->spacing() == Spacing::Joint ? "' Joint" : "' Alone";
            out += " @" + p->span().debug() + "\n";
        } else if (const Literal* l = t.literal()) {
            out += "Literal " + l->to_string() + " @" + l->span().debug() + "\n";
        }
    }
    return out;
}

}  // namespace quillet::tt
