// Identifier character classes of Unicode Standard Annex #31, for the
// lexer (identifiers, lifetimes, literal suffixes) and the format-string
// parser (argument names).
//
// ASCII, nearly every character a macro sees, is answered inline by two
// range tests; anything above it goes to the generated tables of
// xid_tables.cpp, which check at compile time that they agree with both the
// ASCII rules and the version below.
#pragma once

#include "tt/base.hpp"

namespace quillet::unicode {

// The Unicode version of the tables.
inline constexpr char unicode_version[] = "17.0.0";

// XID_Start and XID_Continue of ASCII: letters, and letters, digits and `_`.
[[nodiscard]] constexpr bool is_ascii_xid_start(char32_t c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_xid_continue(char32_t c) noexcept {
    return is_ascii_xid_start(c) || (c >= '0' && c <= '9') || c == '_';
}

// The tables' answers, for any value at all (nothing above U+10FFFF is a
// member).
[[nodiscard]] bool xid_start_table(char32_t c) noexcept;
[[nodiscard]] bool xid_continue_table(char32_t c) noexcept;

// XID_Start: may begin an identifier (`_` is not in it).
[[nodiscard]] inline bool is_xid_start(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_xid_start(c) : xid_start_table(c);
}
// XID_Continue: may follow the first character of an identifier.
[[nodiscard]] inline bool is_xid_continue(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_xid_continue(c) : xid_continue_table(c);
}

}  // namespace quillet::unicode
