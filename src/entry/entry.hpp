// The core's one entry from the compiler side: the `extern "C"` call that
// expands one macro invocation, and what it hands back.
//
//   void quillet_expand(const QuilletHost* host, MacroId macro, const uint8_t* input,
//                       size_t input_len, uint32_t span_count, Expansion* out);
//   void quillet_free_expansion(const QuilletHost* host, Expansion* expansion);
//
// `host` gives the core its memory and its fault report (base/base.hpp);
// `macro` is a MacroId, a row of macros/macros.def, passed as its 32-bit
// number (the Rust side's `MacroId` holds the same number as its `row`);
// `input` is a wire stream (wire/wire.hpp), without the texts of its
// identifiers and literals when the macro's row says it reads none. The call
// never unwinds and never fails to fill `out`: status Ok with the output wire
// stream in data/len; Abort with the macro's abort message (UTF-8) in
// data/len; InternalError with a description of a malformed input. A broken
// internal contract or exhausted memory goes to the host's `fatal` instead,
// which does not return. When `owned` is 1 the buffer came from the host's
// `alloc` (`capacity` bytes) and must be handed back to
// quillet_free_expansion, which releases it; when 0 it is static and the free
// is a no-op.
#pragma once

#include "base/base.hpp"
#include "macros/macros.hpp"

namespace quillet::entry {

// The answer's likely size in bytes for a call of macro `macro` whose wire
// input is `input_len` bytes: what the answer's writer takes from the host
// at once.
uint32_t expected_answer(MacroId macro, uint32_t input_len) noexcept;

// ---------------------------------------------------------------------------
// The call's result.

enum class Status : uint32_t { Ok = 0, Abort = 1, InternalError = 2 };

// The call's out-parameter; plain C layout, mirrored on the Rust side.
struct Expansion {
    uint32_t status;  // a Status
    uint32_t owned;   // 1: data came from the host's alloc and goes back through quillet_free_expansion
    uint8_t* data;
    size_t len;
    size_t capacity;  // bytes allocated at data when owned
};
static_assert(QUILLET_OFFSETOF(Expansion, status) == 0 && QUILLET_OFFSETOF(Expansion, owned) == 4 &&
              QUILLET_OFFSETOF(Expansion, data) == 8 && QUILLET_OFFSETOF(Expansion, len) == 8 + sizeof(void*) &&
              QUILLET_OFFSETOF(Expansion, capacity) == 8 + 2 * sizeof(void*) &&
              sizeof(Expansion) == 8 + 3 * sizeof(void*));

}  // namespace quillet::entry

extern "C" {
void quillet_expand(const quillet::QuilletHost* host, quillet::MacroId macro, const quillet::uint8_t* input,
                    quillet::size_t input_len, quillet::uint32_t span_count, quillet::entry::Expansion* out) noexcept;
void quillet_free_expansion(const quillet::QuilletHost* host, quillet::entry::Expansion* expansion) noexcept;
}
