// The core's one entry from the compiler side: the `extern "C"` call that
// expands one macro invocation, and what it hands back.
//
//   void quillet_bridge_expand(const QuilletHost* host, uint32_t macro_id, const uint8_t* input,
//                              size_t input_len, uint32_t span_count, QuilletExpansion* out);
//   void quillet_bridge_free(const QuilletHost* host, QuilletExpansion* expansion);
//
// `host` gives the core its memory and its fault report (base/base.hpp);
// `macro_id` is a quillet::MacroId (macros/macros.def); `input` is a wire
// stream (wire/wire.hpp). The call never unwinds and never fails to fill
// `out`: status Ok with the output wire stream in data/len; Abort with the
// macro's abort message (UTF-8) in data/len; InternalError with a
// description of a malformed input. A broken internal contract or
// exhausted memory goes to the host's `fatal` instead, which does not
// return. When `owned` is 1 the buffer came from
// the host's `alloc` (`capacity` bytes) and must be handed back to
// quillet_bridge_free, which releases it; when 0 it is static and the free
// is a no-op.
#pragma once

#include "base/base.hpp"

namespace quillet::entry {

// The answer's likely size in bytes for a call of macro `macro_id` whose
// wire input is `input_len` bytes: what the answer's writer takes from the
// host at once.
uint32_t expected_answer(uint32_t macro_id, uint32_t input_len) noexcept;

// ---------------------------------------------------------------------------
// The call's result.

enum class Status : uint32_t { Ok = 0, Abort = 1, InternalError = 2 };

// The call's out-parameter; plain C layout, mirrored on the Rust side.
struct QuilletExpansion {
    uint32_t status;  // a Status
    uint32_t owned;   // 1: data came from the host's alloc and goes back through quillet_bridge_free
    uint8_t* data;
    size_t len;
    size_t capacity;  // bytes allocated at data when owned
};
static_assert(QUILLET_OFFSETOF(QuilletExpansion, status) == 0 && QUILLET_OFFSETOF(QuilletExpansion, owned) == 4 &&
              QUILLET_OFFSETOF(QuilletExpansion, data) == 8 &&
              QUILLET_OFFSETOF(QuilletExpansion, len) == 8 + sizeof(void*) &&
              QUILLET_OFFSETOF(QuilletExpansion, capacity) == 8 + 2 * sizeof(void*) &&
              sizeof(QuilletExpansion) == 8 + 3 * sizeof(void*));

}  // namespace quillet::entry

extern "C" {
void quillet_bridge_expand(const quillet::QuilletHost* host, quillet::uint32_t macro_id, const quillet::uint8_t* input,
                           quillet::size_t input_len, quillet::uint32_t span_count,
                           quillet::entry::QuilletExpansion* out) noexcept;
void quillet_bridge_free(const quillet::QuilletHost* host, quillet::entry::QuilletExpansion* expansion) noexcept;
}
