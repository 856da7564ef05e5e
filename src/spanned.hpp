// The source range of a run of tokens, as its first and last span.
#pragma once

#include "tt/span.hpp"

namespace quillet {

struct Spans {
    tt::Span start;
    tt::Span end;

    // One span for the whole run: `start` joined with `end`, or `start`
    // where the two cannot be joined (always the case inside the compiler).
    [[nodiscard]] tt::Span joined() const noexcept {
        if (auto j = start.join(end)) {
            return *j;
        }
        return start;
    }
};

}  // namespace quillet
