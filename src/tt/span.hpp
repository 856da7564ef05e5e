// A source position as a small value handle.
//
// Four kinds exist. Call site and mixed site stand for the compiler's
// resolution contexts of the same names. Host spans are handles into a
// table that the compiler side of the bridge keeps; like spans inside the
// compiler, they never join. Lexed spans are byte ranges in a text that the
// core lexed itself; two of them join when they lie in the same text, as a
// token library running outside the compiler would do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::tt {

enum class SpanKind : std::uint8_t { CallSite, MixedSite, Host, Lexed };

class Span {
public:
    constexpr Span() noexcept = default;  // the call-site span

    static constexpr Span call_site() noexcept { return Span(SpanKind::CallSite, 0, 0, 0); }
    static constexpr Span mixed_site() noexcept { return Span(SpanKind::MixedSite, 0, 0, 0); }
    static constexpr Span host(std::uint32_t handle) noexcept { return Span(SpanKind::Host, handle, 0, 0); }
    static constexpr Span lexed(std::uint32_t source, std::uint32_t lo, std::uint32_t hi) noexcept {
        return Span(SpanKind::Lexed, source, lo, hi);
    }

    [[nodiscard]] constexpr SpanKind kind() const noexcept { return kind_; }
    // Host spans: the index into the compiler side's span table.
    [[nodiscard]] constexpr std::uint32_t handle() const noexcept { return a_; }
    // Lexed spans: which text, and the byte range in it.
    [[nodiscard]] constexpr std::uint32_t source() const noexcept { return a_; }
    [[nodiscard]] constexpr std::uint32_t lo() const noexcept { return b_; }
    [[nodiscard]] constexpr std::uint32_t hi() const noexcept { return c_; }

    // The smallest span covering both, when the two can be joined: only
    // lexed spans of the same text join.
    [[nodiscard]] constexpr std::optional<Span> join(Span other) const noexcept {
        if (kind_ != SpanKind::Lexed || other.kind_ != SpanKind::Lexed || a_ != other.a_) {
            return std::nullopt;
        }
        return lexed(a_, b_ < other.b_ ? b_ : other.b_, c_ > other.c_ ? c_ : other.c_);
    }

    constexpr bool operator==(const Span&) const noexcept = default;

    // Debug form: `CallSite`, `MixedSite`, `Host(7)`, `Lexed(1, 3..5)`.
    [[nodiscard]] std::string debug() const;

private:
    constexpr Span(SpanKind kind, std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept
        : kind_(kind), a_(a), b_(b), c_(c) {}

    SpanKind kind_ = SpanKind::CallSite;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    std::uint32_t c_ = 0;
};

}  // namespace quillet::tt
