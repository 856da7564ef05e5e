// The source range of a run of tokens, as its first and last span.
#pragma once

#include "tt/token.hpp"

namespace quillet {

struct Spans {
    tt::Span start;
    tt::Span end;

    // One span for the whole run: `start` joined with `end`, or `start`
    // where the two cannot be joined (always the case inside the compiler).
    [[nodiscard]] tt::Span joined(const Arena& arena) const noexcept { return start.join_or_self(arena, end); }
};

}  // namespace quillet
