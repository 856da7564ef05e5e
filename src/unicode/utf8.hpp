// UTF-8 validity, as Rust's `str` requires it: the bridge checks every text
// the compiler side sends, and the lexer checks its input before lexing.
#pragma once

#include "tt/base.hpp"

namespace quillet::unicode {

// The byte offset of the first malformed UTF-8 sequence, or UINT32_MAX:
// overlong forms, surrogates and values above U+10FFFF count as malformed.
[[nodiscard]] uint32_t invalid_utf8(Str text) noexcept;

}  // namespace quillet::unicode
