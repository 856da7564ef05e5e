// Small pieces the parsers rely on: an optional value, a two-item
// look-ahead cursor over token trees, an error accumulator that must be
// emptied, and the placeholder identifier.
#pragma once

#include "builder/quote.hpp"
#include "error.hpp"
#include "tt/token.hpp"

namespace quillet {

// A value or nothing, as plain data: what a look-ahead or an optional
// step yields. Default-constructed it holds nothing.
template <class T>
class Option {
public:
    constexpr Option() noexcept = default;
    constexpr Option(T value) noexcept : value_(value), has_(true) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] constexpr bool has_value() const noexcept { return has_; }
    constexpr explicit operator bool() const noexcept { return has_; }

    // The value; there must be one.
    constexpr T& operator*() noexcept { return value_; }
    constexpr const T& operator*() const noexcept { return value_; }
    constexpr T* operator->() noexcept { return &value_; }
    constexpr const T* operator->() const noexcept { return &value_; }
    constexpr T& value() noexcept { return value_; }
    constexpr const T& value() const noexcept { return value_; }

    [[nodiscard]] constexpr T value_or(T other) const noexcept { return has_ ? value_ : other; }
    constexpr void reset() noexcept { *this = Option(); }

private:
    T value_{};
    bool has_ = false;
};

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
class Peekable2 {
public:
    constexpr Peekable2() noexcept = default;
    explicit Peekable2(tt::TokenStream stream) noexcept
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

// Gathers several errors of one operation so they are reported together.
// It must be emptied with `take()` before it is discarded: one still
// holding an error at its end is an internal fault (checked in builds with
// QUILLET_DEBUG_CHECKS), since its messages would be lost.
class LinearResult {
public:
    explicit LinearResult(Arena& arena) noexcept : arena_(&arena) {}
    LinearResult(Arena& arena, Option<Error> held) noexcept : arena_(&arena), error_(held) {}
    static LinearResult ok(Arena& arena) noexcept { return LinearResult(arena); }

    LinearResult(const LinearResult&) = delete;
    LinearResult& operator=(const LinearResult&) = delete;
    LinearResult(LinearResult&& other) noexcept : arena_(other.arena_), error_(other.take()) {}
    // Whatever this one held is dropped.
    LinearResult& operator=(LinearResult&& other) noexcept;
    ~LinearResult();

    // Appends `err`'s messages after those already held.
    void push_err(Error err) noexcept;
    // What is held, leaving nothing.
    Option<Error> take() noexcept {
        const Option<Error> out = error_;
        error_.reset();
        return out;
    }
    // What is held, leaving `with` in its place.
    Option<Error> replace(Option<Error> with) noexcept {
        const Option<Error> out = error_;
        error_ = with;
        return out;
    }
    [[nodiscard]] bool has_error() const noexcept { return error_.has_value(); }

private:
    Arena* arena_;
    Option<Error> error_;
};

// ---------------------------------------------------------------------------
// Byte scans over a text, eight bytes at a time: the format-string and
// literal parsers run them over every byte of their input, so they are
// loops of their own rather than a call per character. Each gives an index
// counted from the start of `text`, or kNoByte.

inline constexpr uint32_t kNoByte = UINT32_MAX;

// The first `c` at or after byte `from`.
[[nodiscard]] uint32_t find_byte(Str text, char c, uint32_t from) noexcept;
// The first byte at or after `from` that is `a` or `b`.
[[nodiscard]] uint32_t find_either(Str text, char a, char b, uint32_t from) noexcept;
// How many bytes of `text` are `c`.
[[nodiscard]] uint32_t count_byte(Str text, char c) noexcept;
// The first byte that is not ASCII (0x80 or above).
[[nodiscard]] uint32_t find_non_ascii(Str text) noexcept;

// The identifier that stands in for a missing argument: `__dummy__` at the
// mixed-site span (static text: nothing to allocate).
[[nodiscard]] tt::Ident dummy_ident() noexcept;

}  // namespace quillet
