// The library's one error type, as data: the fallible steps' Result, and
// the accumulator that gathers several errors of one operation.
//
// An Error is a non-empty, ordered list of messages, each tied to the source
// range between two spans. At the end of a macro call code generation writes
// it as one `compile_error!` invocation per message (codegen/codegen.hpp),
// so the compiler reports every message at its own place. Messages live in
// the call's arena: an Error is two pointers, and combining two is linking
// their lists.
#pragma once

#include "tt/tt.hpp"

namespace quillet {

struct CompileError {
    // The single kind of message.
    struct Basic {
        tt::Span start_span;  // given to `compile_error` and `!`
        tt::Span end_span;    // given to the message literal and both groups
        Str msg;
        // Which bytes of `msg` display an input token that the host side
        // should render in its own words.
        bool has_shown_token = false;
        tt::ShownToken shown_token;
    };
    Basic basic;
    CompileError* next = nullptr;
};

class Error {
public:
    Error() noexcept = default;  // no message yet: only for a Result's empty slot
    // One message whose range starts and ends at `span`; `msg` is copied.
    Error(Arena& arena, tt::Span span, Str msg) noexcept;
    // One message whose range runs from `spans.start` to `spans.end`.
    static Error spanned(Arena& arena, const tt::Spans& spans, Str msg) noexcept;
    // One message that quotes an input token: `prefix`, the token, `suffix`.
    static Error with_shown_token(Arena& arena, tt::Span span, Str prefix, tt::TokenTree token,
                                  Str suffix = Str()) noexcept;

    // Appends the other error's messages after this one's, in order.
    void combine(Error other) noexcept;

    // `Error { messages: [Basic { start_span: .., end_span: .., msg: ".." }] }`,
    // spans as `CallSite`, `MixedSite` or `Host(n)`; for internal faults.
    void debug(StrBuf& out) const noexcept;

    [[nodiscard]] bool empty() const noexcept { return first_ == nullptr; }
    [[nodiscard]] const CompileError* first() const noexcept { return first_; }
    [[nodiscard]] uint32_t count() const noexcept;
    // The n-th message; `n` must be below count().
    [[nodiscard]] const CompileError& operator[](uint32_t n) const noexcept;

private:
    CompileError* first_ = nullptr;
    CompileError* last_ = nullptr;
};

// The outcome of a fallible step: its value or an Error. Both are plain
// data; the value of a failed step is left default.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) noexcept : value_(value) {}                // NOLINT(google-explicit-constructor)
    Result(Error error) noexcept : value_(), error_(error) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return error_.empty(); }
    explicit operator bool() const noexcept { return ok(); }

    T& value() noexcept { return value_; }
    const T& value() const noexcept { return value_; }
    T& operator*() noexcept { return value_; }
    T* operator->() noexcept { return &value_; }
    const Error& error() const noexcept { return error_; }

private:
    T value_;
    Error error_;
};

// The value of a step that produces nothing.
struct Unit {};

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

}  // namespace quillet

// Hands an Error of `expr` up to the caller; otherwise yields nothing.
#define QUILLET_TRY(expr)                       \
    do {                                        \
        auto quillet_try_result_ = (expr);      \
        if (!quillet_try_result_.ok()) {        \
            return quillet_try_result_.error(); \
        }                                       \
    } while (false)

#define QUILLET_CONCAT_INNER_(a, b) a##b
#define QUILLET_CONCAT_(a, b) QUILLET_CONCAT_INNER_(a, b)
// `QUILLET_TRY_ASSIGN(auto x, step());` declares `x` from the step's value,
// or hands its Error up to the caller.
// NOLINTBEGIN(bugprone-macro-parentheses): `decl` is a declaration.
#define QUILLET_TRY_ASSIGN(decl, expr)                             \
    auto QUILLET_CONCAT_(quillet_result_, __LINE__) = (expr);      \
    if (!QUILLET_CONCAT_(quillet_result_, __LINE__).ok()) {        \
        return QUILLET_CONCAT_(quillet_result_, __LINE__).error(); \
    }                                                              \
    decl = QUILLET_CONCAT_(quillet_result_, __LINE__).value()
// NOLINTEND(bugprone-macro-parentheses)
