// Small pieces the parsers rely on: a two-item look-ahead iterator, an error
// accumulator that must be emptied, and the placeholder identifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "error.hpp"
#include "tt/token.hpp"

namespace quillet {

// Wraps an iterator (anything with `next()` giving an optional item and
// `size_hint()`) and lets callers look up to two items ahead.
template <class Iter>
class Peekable2 {
public:
    using Item = typename decltype(std::declval<Iter&>().next())::value_type;

    explicit Peekable2(Iter iter) : iter_(std::move(iter)) {}

    const Item* peek() {
        if (count_ == 0) {
            pull();
        }
        return count_ == 0 ? nullptr : &*queue_[0];
    }

    const Item* peek2() {
        while (count_ < 2) {
            if (!pull()) {
                return nullptr;
            }
        }
        return &*queue_[1];
    }

    bool is_empty() { return peek() == nullptr; }

    std::optional<Item> next() {
        if (count_ > 0) {
            std::optional<Item> front = std::move(queue_[0]);
            queue_[0] = std::move(queue_[1]);
            queue_[1].reset();
            --count_;
            return front;
        }
        if (done_) {
            return std::nullopt;
        }
        std::optional<Item> item = iter_.next();
        done_ = !item.has_value();
        return item;
    }

    [[nodiscard]] std::pair<std::size_t, std::optional<std::size_t>> size_hint() const {
        auto [lower, upper] = iter_.size_hint();
        if (done_) {
            lower = 0;
            upper = 0;
        }
        const std::size_t queued = count_;
        const std::size_t max = SIZE_MAX;
        lower = lower > max - queued ? max : lower + queued;
        if (upper) {
            *upper = *upper > max - queued ? max : *upper + queued;
        }
        return {lower, upper};
    }

private:
    // Takes one item from the iterator into the queue; false at its end.
    // The iterator is fused: once it has ended it is never asked again.
    // Only the look-ahead fills the queue, so it never holds more than two
    // items, and it lives inline: a buffer costs no allocation.
    bool pull() {
        if (done_ || count_ == 2) {
            return false;
        }
        std::optional<Item> item = iter_.next();
        if (!item) {
            done_ = true;
            return false;
        }
        queue_[count_++] = std::move(item);
        return true;
    }

    Iter iter_;
    std::array<std::optional<Item>, 2> queue_;  // oldest first
    std::size_t count_ = 0;
    bool done_ = false;
};

// Gathers several errors of one operation so they are reported together.
// It must be emptied with `take()` before it is discarded.
class LinearResult {
public:
    LinearResult() = default;
    explicit LinearResult(std::optional<Error> held) : error_(std::move(held)) {}
    static LinearResult ok() { return LinearResult(); }

    LinearResult(const LinearResult&) = delete;
    LinearResult& operator=(const LinearResult&) = delete;
    LinearResult(LinearResult&& other) noexcept : error_(std::exchange(other.error_, std::nullopt)) {}
    LinearResult& operator=(LinearResult&& other) noexcept;
    ~LinearResult();

    void push_err(Error err);
    std::optional<Error> take() { return std::exchange(error_, std::nullopt); }
    std::optional<Error> replace(std::optional<Error> with) { return std::exchange(error_, std::move(with)); }
    [[nodiscard]] bool has_error() const noexcept { return error_.has_value(); }

private:
    std::optional<Error> error_;
};

// The identifier that stands in for a missing argument: `__dummy__` at the
// mixed-site span.
[[nodiscard]] tt::Ident dummy_ident();

}  // namespace quillet
