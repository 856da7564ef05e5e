// Parsing macro input: a cursor over token trees with expectation-checking
// steps, the parse interface of every argument record, string literals
// taken apart, and the arguments several macros share (one expression in
// parentheses, and the concatenation macro's list of them).
#pragma once

#include "errors/errors.hpp"
#include "tt/tt.hpp"

namespace quillet {

// Lower and upper bounds of the items still to come; an absent upper bound
// means "unknown".
struct SizeHint {
    uint32_t lower = 0;
    Option<uint32_t> upper;
};

// Hands out the top-level trees of one stream in order and lets callers
// look up to two trees ahead. Over a tape this is a cursor: a tree is a
// plain handle, so looking ahead takes nothing out of the stream and the
// end, once reached, is simply where the cursor stays.
class TreeCursor {
public:
    constexpr TreeCursor() noexcept = default;
    explicit TreeCursor(tt::TokenStream stream) noexcept
        : tape_(stream.tape()), at_(stream.begin_index()), end_(stream.end_index()) {}

    // The next tree, or null at the end. The pointer stays valid until the
    // next call of peek().
    const tt::TokenTree* peek() noexcept {
        if (at_ == end_) {
            return nullptr;
        }
        ahead_[0] = tt::TokenTree(tape_, at_);
        return &ahead_[0];
    }
    // The tree after the next one, or null when fewer than two remain. The
    // pointer stays valid until the next call of peek2().
    const tt::TokenTree* peek2() noexcept {
        if (at_ == end_) {
            return nullptr;
        }
        const uint32_t second = tape_->tokens[at_].end;
        if (second == end_) {
            return nullptr;
        }
        ahead_[1] = tt::TokenTree(tape_, second);
        return &ahead_[1];
    }
    [[nodiscard]] bool is_empty() const noexcept { return at_ == end_; }

    // The next tree, consumed; nothing at the end.
    Option<tt::TokenTree> next() noexcept {
        if (at_ == end_) {
            return Option<tt::TokenTree>();
        }
        const tt::TokenTree tree(tape_, at_);
        at_ = tree.end();
        return tree;
    }

    // Exact on a tape: both bounds are the number of trees left (a walk).
    [[nodiscard]] SizeHint size_hint() const noexcept {
        const uint32_t left = rest().size();
        return SizeHint{left, Option<uint32_t>(left)};
    }

    // The trees not yet handed out, without consuming them.
    [[nodiscard]] tt::TokenStream rest() const noexcept { return tt::TokenStream(tape_, at_, end_); }
    // Consumes every tree left.
    void skip_rest() noexcept { at_ = end_; }

private:
    const tt::Tape* tape_ = nullptr;
    uint32_t at_ = 0;
    uint32_t end_ = 0;
    tt::TokenTree ahead_[2];  // where peek() and peek2() put the trees they show
};

// The contents of a parenthesised group, and the group's span.
struct Parentheses {
    tt::TokenStream contents;
    tt::Span paren_span;
};

// Every tree left in a buffer, and the source range they cover.
struct StreamAndSpans {
    tt::TokenStream stream;
    tt::Spans spans;
};

// A cursor over the top-level trees of one stream, for the parse of one
// input; the contents of a group are parsed by a fresh buffer over the
// group's stream. Plain data: a buffer copies as a few words, and buffers
// can be kept in a Vec.
class ParseBuffer {
public:
    ParseBuffer(Arena& arena, tt::TokenStream stream) noexcept : arena_(&arena), iter_(stream) {}

    [[nodiscard]] bool is_empty() const noexcept { return iter_.is_empty(); }
    const tt::TokenTree* peek() noexcept { return iter_.peek(); }
    const tt::TokenTree* peek2() noexcept { return iter_.peek2(); }
    Option<tt::TokenTree> next() noexcept { return iter_.next(); }
    [[nodiscard]] SizeHint size_hint() const noexcept { return iter_.size_hint(); }
    // The trees not yet consumed, left where they are.
    [[nodiscard]] tt::TokenStream rest() const noexcept { return iter_.rest(); }
    [[nodiscard]] Arena& arena() const noexcept { return *arena_; }

    // The Punct `c`; "Expected a 'c' token" otherwise. Consumes one tree,
    // also when it fails.
    Result<tt::TokenTree> parse_punct(char c) noexcept;
    // Nothing at the end of input, else as parse_punct.
    Result<Option<tt::TokenTree>> parse_opt_punct(char c) noexcept;
    Result<tt::Ident> parse_ident() noexcept;
    Result<Parentheses> parse_paren() noexcept;
    // Every remaining tree, with the Spans of the run.
    StreamAndSpans parse_token_stream_and_span() noexcept;

    // Runs `f` inside any invisible groups that come next.
    template <class F>
    auto parse_unwrap_tt(F&& f) -> decltype(f(*static_cast<ParseBuffer*>(nullptr)));
    // Runs `f` inside a parenthesised group that comes next, else here.
    template <class F>
    auto parse_unwrap_paren(F&& f) -> decltype(f(*static_cast<ParseBuffer*>(nullptr)));
    // Runs `f` inside the next group of any delimiter, else on the rest.
    template <class F>
    auto parse_unwrap_group(F&& f) -> decltype(f(*static_cast<ParseBuffer*>(nullptr)));

    // What an unwrapping step opens.
    enum class Unwrap : uint8_t { Invisible, Paren, AnyGroup };
    // The buffer an unwrapping step runs its parse on: this one, or
    // `inside`, set over the contents of the group it takes (past the
    // invisible groups that open them). Compiled once for every step.
    ParseBuffer& unwrap(Unwrap what, ParseBuffer& inside) noexcept;

private:
    Arena* arena_;
    TreeCursor iter_;
};

template <class A, class B>
concept SameAs = __is_same(A, B) && __is_same(B, A);

// The parse interface of an argument record: `T::parse(input)` reads one
// from a buffer.
template <class T>
concept Parsable = requires(ParseBuffer& input) {
    { T::parse(input) } -> SameAs<Result<T>>;
};

// Parses the whole input of a macro call as record `T`; whether tokens may
// be left over is the record's own decision.
template <Parsable T>
Result<T> parse_input(Arena& arena, tt::TokenStream stream) noexcept {
    ParseBuffer input(arena, stream);
    return T::parse(input);
}

// ---------------------------------------------------------------------------
// String literals

class StrRawness {
public:
    // Cooked, or raw with this many `#` marks.
    enum class Form : uint8_t { Cooked, Raw };

    constexpr StrRawness() noexcept = default;  // cooked, at the call site
    static constexpr StrRawness cooked(tt::Span span) noexcept { return StrRawness(0, span); }
    static constexpr StrRawness raw(uint32_t hashes, tt::Span span) noexcept { return StrRawness(hashes + 1, span); }

    [[nodiscard]] constexpr Form form() const noexcept { return marks_ == 0 ? Form::Cooked : Form::Raw; }
    [[nodiscard]] constexpr uint32_t hashes() const noexcept { return marks_ == 0 ? 0 : marks_ - 1; }
    [[nodiscard]] constexpr tt::Span span() const noexcept { return span_; }

    constexpr bool operator==(const StrRawness&) const noexcept = default;

private:
    // Two words, since every component of a format string carries one: the
    // form and the marks in one count (0 cooked, else the marks plus one; a
    // literal's marks are fewer than its bytes, so this never wraps).
    constexpr StrRawness(uint32_t marks, tt::Span span) noexcept : marks_(marks), span_(span) {}
    uint32_t marks_ = 0;
    tt::Span span_;
};

class LitStr {
public:
    LitStr() noexcept = default;  // only for a Result's empty slot

    // Takes a literal token apart, or fails with
    // "Expected a string literal, found: " and the literal.
    static Result<LitStr> parse_from_literal(Arena& arena, tt::TokenTree literal) noexcept;

    // The contents between the quotes, unicode escapes decoded.
    [[nodiscard]] Str value() const noexcept { return text_.sub(inside_begin_, inside_end_ - inside_begin_); }
    // The whole literal: the token's own text, or (when an escape was
    // decoded) the decoded form of it in the arena.
    [[nodiscard]] Str text() const noexcept { return text_; }
    [[nodiscard]] StrRawness rawness() const noexcept { return rawness_; }
    [[nodiscard]] tt::Span span() const noexcept { return rawness_.span(); }

private:
    LitStr(Str text, uint32_t begin, uint32_t end, StrRawness rawness) noexcept
        : text_(text), inside_begin_(begin), inside_end_(end), rawness_(rawness) {}
    Str text_;
    uint32_t inside_begin_ = 0;
    uint32_t inside_end_ = 0;
    StrRawness rawness_;
};

// ---------------------------------------------------------------------------
// Arguments the macros share: the concatenation macro's list, and the
// one-expression argument that the conditional macros take for their
// condition.

// One argument: its tokens exactly as written, and their source range.
struct ExprArg {
    tt::TokenStream expr;
    tt::Spans span;

    // expr_arg = `(` invisible_group* tree* `)`
    static Result<ExprArg> parse(ParseBuffer& input) noexcept;
};

struct ExprArgs {
    Vec<ExprArg> args;

    // expr_args = (expr_arg (`,` expr_arg)* `,`?)?
    static Result<ExprArgs> parse(ParseBuffer& input) noexcept;
};

// ---------------------------------------------------------------------------
// The unwrapping steps (the walk itself is `unwrap`, in buffer.cpp).
// Each opens what it must with a loop, never by recursing, so invisible
// groups nested to any depth cost no stack.

template <class F>
auto ParseBuffer::parse_unwrap_tt(F&& f) -> decltype(f(*static_cast<ParseBuffer*>(nullptr))) {
    ParseBuffer inside(*arena_, tt::TokenStream());
    return f(unwrap(Unwrap::Invisible, inside));
}

template <class F>
auto ParseBuffer::parse_unwrap_paren(F&& f) -> decltype(f(*static_cast<ParseBuffer*>(nullptr))) {
    ParseBuffer inside(*arena_, tt::TokenStream());
    return f(unwrap(Unwrap::Paren, inside));
}

template <class F>
auto ParseBuffer::parse_unwrap_group(F&& f) -> decltype(f(*static_cast<ParseBuffer*>(nullptr))) {
    ParseBuffer inside(*arena_, tt::TokenStream());
    return f(unwrap(Unwrap::AnyGroup, inside));
}

}  // namespace quillet
