// The library's one error type, and its form as compile-error tokens.
//
// An Error is a non-empty, ordered list of messages, each tied to the source
// range between two spans. At the end of a macro call it becomes one
// `compile_error!` invocation per message, so the compiler reports every
// message at its own place.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "spanned.hpp"
#include "tt/token.hpp"

namespace quillet {

struct CompileError {
    // The single kind of message.
    struct Basic {
        tt::Span start_span;  // given to `compile_error` and `!`
        tt::Span end_span;    // given to the message literal and both groups
        std::string msg;
        // Which bytes of `msg` display an input token that the host side
        // should render in its own words (see tt::HostTokenDisplay).
        std::optional<tt::HostTokenDisplay> shown_token;
    };
    Basic basic;
};

class Error {
public:
    // One message whose range starts and ends at `span`.
    Error(tt::Span span, std::string msg);
    // One message whose range runs from `spans.start` to `spans.end`.
    static Error spanned(const Spans& spans, std::string msg);
    // One message that quotes an input token: `prefix`, the token, `suffix`.
    static Error showing_token(tt::Span span, std::string_view prefix, const tt::TokenTree& token,
                               std::string_view suffix = {});

    // Appends the other error's messages after this one's, in order.
    void combine(Error other);

    // `( compile_error ! ( "msg" ) )` per message, in order.
    [[nodiscard]] tt::TokenStream to_compile_error() const;

    [[nodiscard]] const std::vector<CompileError>& messages() const noexcept { return messages_; }

    // `Error { messages: [Basic { start_span: .., end_span: .., msg: ".." }] }`
    [[nodiscard]] std::string debug() const;

private:
    Error() = default;
    std::vector<CompileError> messages_;
};

// The outcome of a fallible step: its value or an Error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    T* operator->() { return &value(); }

    Error& error() & { return std::get<1>(v_); }
    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

// The value of a step that produces nothing.
struct Unit {};

}  // namespace quillet

// Hands an Error of `expr` up to the caller; otherwise yields nothing.
#define QUILLET_TRY(expr)                                  \
    do {                                                   \
        auto quillet_try_result_ = (expr);                 \
        if (!quillet_try_result_.ok()) {                   \
            return std::move(quillet_try_result_).error(); \
        }                                                  \
    } while (false)

#define QUILLET_CONCAT_INNER_(a, b) a##b
#define QUILLET_CONCAT_(a, b) QUILLET_CONCAT_INNER_(a, b)
// `QUILLET_TRY_ASSIGN(auto x, step());` declares `x` from the step's value,
// or hands its Error up to the caller.
// NOLINTBEGIN(bugprone-macro-parentheses): `decl` is a declaration.
#define QUILLET_TRY_ASSIGN(decl, expr)                                        \
    auto QUILLET_CONCAT_(quillet_result_, __LINE__) = (expr);                 \
    if (!QUILLET_CONCAT_(quillet_result_, __LINE__).ok()) {                   \
        return std::move(QUILLET_CONCAT_(quillet_result_, __LINE__)).error(); \
    }                                                                         \
    decl = std::move(QUILLET_CONCAT_(quillet_result_, __LINE__)).value()
// NOLINTEND(bugprone-macro-parentheses)
