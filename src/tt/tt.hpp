// The token model: one flat tape of plain records per input, and small
// handles into it.
//
// A tape holds every token of a stream in order, a group's record before
// its contents; the group's record holds the index just past its last
// content token, so a stream is a range of indices, skipping a group is one
// step and nothing recurses. Texts of identifiers and literals are located
// where they already lie (the input buffer itself, or the lexed text),
// never copied. Spans are handles: 0 the call site, 1 the mixed site, any other
// the host's span of that number (one per input token, in tape order, from
// kFirstInputHandle).
//
// Beside the tape: the identifiers and message strings the core writes, and
// the source range of a run of tokens.
#pragma once

#include "base/base.hpp"

namespace quillet::tt {

// The span handles the core and the compiler side agree on: the call site,
// the mixed site, and the first input token's (input token i has handle
// kFirstInputHandle + i in tape order).
inline constexpr uint32_t kCallSiteHandle = 0;
inline constexpr uint32_t kMixedSiteHandle = 1;
inline constexpr uint32_t kFirstInputHandle = 2;

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };
enum class Kind : uint8_t { Group, Ident, Punct, Literal };

// One of proc_macro's punctuation characters.
[[nodiscard]] constexpr bool is_punct_char(char c) noexcept {
    switch (c) {
        case '=':
        case '<':
        case '>':
        case '!':
        case '~':
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '^':
        case '&':
        case '|':
        case '@':
        case '.':
        case ',':
        case ';':
        case ':':
        case '#':
        case '$':
        case '?':
        case '\'':
            return true;
        default:
            return false;
    }
}

// A source position as a handle the host resolves.
class Span {
public:
    constexpr Span() noexcept = default;  // the call site
    [[gnu::always_inline]] static constexpr Span call_site() noexcept { return Span(kCallSiteHandle); }
    [[gnu::always_inline]] static constexpr Span mixed_site() noexcept { return Span(kMixedSiteHandle); }
    [[gnu::always_inline]] static constexpr Span host(uint32_t handle) noexcept { return Span(handle); }

    [[nodiscard, gnu::always_inline]] constexpr uint32_t handle() const noexcept { return handle_; }
    [[nodiscard, gnu::always_inline]] constexpr bool is_call_site() const noexcept {
        return handle_ == kCallSiteHandle;
    }
    [[nodiscard, gnu::always_inline]] constexpr bool is_mixed_site() const noexcept {
        return handle_ == kMixedSiteHandle;
    }
    // One of the input's tokens (not the call or mixed site).
    [[nodiscard, gnu::always_inline]] constexpr bool is_input() const noexcept { return handle_ >= kFirstInputHandle; }

    // The span covering both, when the host can join spans (never inside
    // the compiler); `*this` otherwise.
    [[nodiscard]] Span join_or_self(const Arena& arena, Span other) const noexcept {
        const uint32_t joined = arena.join(handle_, other.handle_);
        return joined == kNone ? *this : Span(joined);
    }
    // True and `out` set when the two can be joined.
    [[nodiscard]] bool join(const Arena& arena, Span other, Span& out) const noexcept {
        const uint32_t joined = arena.join(handle_, other.handle_);
        if (joined == kNone) {
            return false;
        }
        out = Span(joined);
        return true;
    }

    constexpr bool operator==(const Span&) const noexcept = default;

private:
    [[gnu::always_inline]] constexpr explicit Span(uint32_t handle) noexcept : handle_(handle) {}
    uint32_t handle_ = 0;
};

// One record of a tape.
struct Token {
    Kind kind;
    // The one byte of a kind's form, read through the accessors below: a
    // group's Delimiter, a punct's Spacing, an identifier's 1 when raw.
    uint8_t attr;
    char ch;  // Punct: the character
    uint8_t reserved;
    Span span;
    uint32_t len;      // Ident, Literal: the text's length (an identifier without `r#`)
    uint32_t end;      // Group: index just past its contents; others: index + 1
    const char* text;  // Ident, Literal: where the text lies (the input buffer, the lexed source)

    [[nodiscard, gnu::always_inline]] Delimiter delimiter() const noexcept {
        return static_cast<Delimiter>(attr);
    }                                                                                                          // Group
    [[nodiscard, gnu::always_inline]] Spacing spacing() const noexcept { return static_cast<Spacing>(attr); }  // Punct
    [[nodiscard, gnu::always_inline]] bool is_raw() const noexcept { return attr != 0; }                       // Ident
};
static_assert(sizeof(Token) == 16 + sizeof(void*));

// The tokens of one input, in order.
struct Tape {
    Vec<Token> tokens;
};

class TokenStream;

// One tree of a tape: a token, or a group with everything inside it.
class TokenTree {
public:
    constexpr TokenTree() noexcept = default;
    [[gnu::always_inline]] constexpr TokenTree(const Tape* tape, uint32_t index) noexcept
        : tape_(tape), index_(index) {}

    [[nodiscard, gnu::always_inline]] const Token& token() const noexcept { return tape_->tokens[index_]; }
    [[nodiscard, gnu::always_inline]] Kind kind() const noexcept { return token().kind; }
    [[nodiscard, gnu::always_inline]] Span span() const noexcept { return token().span; }

    [[nodiscard, gnu::always_inline]] bool is_group() const noexcept { return kind() == Kind::Group; }
    [[nodiscard, gnu::always_inline]] bool is_ident() const noexcept { return kind() == Kind::Ident; }
    [[nodiscard, gnu::always_inline]] bool is_punct() const noexcept { return kind() == Kind::Punct; }
    [[nodiscard, gnu::always_inline]] bool is_literal() const noexcept { return kind() == Kind::Literal; }
    [[nodiscard, gnu::always_inline]] bool is_group(Delimiter d) const noexcept {
        return is_group() && delimiter() == d;
    }
    [[nodiscard, gnu::always_inline]] bool is_punct(char c) const noexcept { return is_punct() && token().ch == c; }
    // An identifier written `name` (not raw).
    [[nodiscard, gnu::always_inline]] bool is_ident(Str name) const noexcept {
        return is_ident() && !is_raw() && text() == name;
    }

    // Group
    [[nodiscard, gnu::always_inline]] Delimiter delimiter() const noexcept { return token().delimiter(); }
    [[nodiscard]] TokenStream stream() const noexcept;  // the contents
    // Punct
    [[nodiscard, gnu::always_inline]] char as_char() const noexcept { return token().ch; }
    [[nodiscard, gnu::always_inline]] Spacing spacing() const noexcept { return token().spacing(); }
    // Ident: the name without `r#`; Literal: the source text.
    [[nodiscard, gnu::always_inline]] Str text() const noexcept { return Str(token().text, token().len); }
    [[nodiscard, gnu::always_inline]] bool is_raw() const noexcept { return token().is_raw(); }

    [[nodiscard, gnu::always_inline]] const Tape* tape() const noexcept { return tape_; }
    [[nodiscard, gnu::always_inline]] uint32_t index() const noexcept { return index_; }
    // Index just past this tree on the tape.
    [[nodiscard, gnu::always_inline]] uint32_t end() const noexcept { return token().end; }

    bool operator==(const TokenTree&) const noexcept = default;

private:
    const Tape* tape_ = nullptr;
    uint32_t index_ = 0;
};

// A run of consecutive trees of one tape: indices [begin, end). Copying one
// copies three words.
class TokenStream {
public:
    constexpr TokenStream() noexcept = default;
    constexpr TokenStream(const Tape* tape, uint32_t begin, uint32_t end) noexcept
        : tape_(tape), begin_(begin), end_(end) {}
    // A whole tape.
    [[gnu::always_inline]] explicit TokenStream(const Tape& tape) noexcept
        : tape_(&tape), begin_(0), end_(tape.tokens.size()) {}

    [[nodiscard, gnu::always_inline]] bool empty() const noexcept { return begin_ == end_; }
    [[nodiscard, gnu::always_inline]] const Tape* tape() const noexcept { return tape_; }
    [[nodiscard, gnu::always_inline]] uint32_t begin_index() const noexcept { return begin_; }
    [[nodiscard, gnu::always_inline]] uint32_t end_index() const noexcept { return end_; }

    // The first tree; the stream must not be empty.
    [[nodiscard, gnu::always_inline]] TokenTree first() const noexcept { return TokenTree(tape_, begin_); }
    // Everything after the first tree.
    [[nodiscard, gnu::always_inline]] TokenStream rest() const noexcept {
        return TokenStream(tape_, tape_->tokens[begin_].end, end_);
    }
    // The number of top-level trees (a walk over them).
    [[nodiscard]] uint32_t size() const noexcept;
    // The `n`-th top-level tree (a walk); `n` must be below size().
    [[nodiscard]] TokenTree operator[](uint32_t n) const noexcept;

    class Iter {
    public:
        [[gnu::always_inline]] constexpr Iter(const Tape* tape, uint32_t at) noexcept : tape_(tape), at_(at) {}
        [[gnu::always_inline]] TokenTree operator*() const noexcept { return TokenTree(tape_, at_); }
        Iter& operator++() noexcept {
            at_ = tape_->tokens[at_].end;
            return *this;
        }
        [[gnu::always_inline]] bool operator!=(const Iter& other) const noexcept { return at_ != other.at_; }

    private:
        const Tape* tape_;
        uint32_t at_;
    };
    [[nodiscard, gnu::always_inline]] Iter begin() const noexcept { return Iter(tape_, begin_); }
    [[nodiscard, gnu::always_inline]] Iter end() const noexcept { return Iter(tape_, end_); }

private:
    const Tape* tape_ = nullptr;
    uint32_t begin_ = 0;
    uint32_t end_ = 0;
};

inline TokenStream TokenTree::stream() const noexcept {
    return TokenStream(tape_, index_ + 1, token().end);
}

// ---------------------------------------------------------------------------
// What the core writes beside input tokens, and the range of a run.

// An identifier to write: one of the input's, or one the core makes. The
// name lies in the input or in the arena, without `r#`.
struct Ident {
    Str name;
    Span span;
    bool raw = false;

    Ident() noexcept = default;
    [[gnu::always_inline]] Ident(Str n, Span s, bool r = false) noexcept : name(n), span(s), raw(r) {}
    // The input identifier `tree`.
    [[gnu::always_inline]] static Ident of(TokenTree tree) noexcept {
        return Ident(tree.text(), tree.span(), tree.is_raw());
    }
    // Compares the written form (`r#type` differs from `type`).
    [[nodiscard, gnu::always_inline]] bool is(Str written) const noexcept { return !raw && name == written; }
};

// A message string literal that quotes an input token whose display only
// the compiler knows: bytes [offset, offset + length) of the value show the
// token of span `handle` in the core's own words.
struct ShownToken {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t handle = 0;
};

// The source range of a run of tokens, as its first and last span.
struct Spans {
    Span start;
    Span end;

    // One span for the whole run: `start` joined with `end`, or `start`
    // where the two cannot be joined (always the case inside the compiler).
    [[nodiscard, gnu::always_inline]] Span joined(const Arena& arena) const noexcept {
        return start.join_or_self(arena, end);
    }
};

// How proc_macro displays a stream built token by token, and one tree;
// appended to `out`. Walks nested groups without recursion.
void print(StrBuf& out, TokenStream stream) noexcept;
void print(StrBuf& out, TokenTree tree) noexcept;

// Appends the text of a string literal token denoting `value`, with the
// escapes that proc_macro's `Literal::string` writes.
void quote_string(StrBuf& out, Str value) noexcept;

// Builds tapes: tokens pushed in order, groups opened and closed.
class TapeBuilder {
public:
    [[gnu::always_inline]] explicit TapeBuilder(Arena& arena) noexcept : arena_(&arena) {}

    // Texts are located, not copied: they must outlive the tape.
    void ident(Str name, bool raw, Span span) noexcept { push(Kind::Ident, raw ? 1 : 0, 0, span, name); }
    void punct(char ch, Spacing spacing, Span span) noexcept {
        push(Kind::Punct, static_cast<uint8_t>(spacing), ch, span, Str());
    }
    void literal(Str text, Span span) noexcept { push(Kind::Literal, 0, 0, span, text); }
    void open(Delimiter delimiter, Span span) noexcept;
    void close() noexcept;  // the innermost open group

    [[nodiscard, gnu::always_inline]] uint32_t depth() const noexcept { return open_.size(); }
    [[nodiscard, gnu::always_inline]] Tape& tape() noexcept { return tape_; }

private:
    void push(Kind kind, uint8_t attr, char ch, Span span, Str text) noexcept;

    Arena* arena_;
    Tape tape_;
    Vec<uint32_t> open_;  // indices of the open groups
};

}  // namespace quillet::tt
