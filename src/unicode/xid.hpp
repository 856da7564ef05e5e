// Identifier character classes of Unicode Standard Annex #31.
#pragma once

namespace quillet::unicode {

// XID_Start: may begin an identifier (`_` is not in it).
[[nodiscard]] bool is_xid_start(char32_t c) noexcept;
// XID_Continue: may follow the first character of an identifier.
[[nodiscard]] bool is_xid_continue(char32_t c) noexcept;

}  // namespace quillet::unicode
