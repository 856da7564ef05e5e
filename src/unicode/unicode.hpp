// The Unicode the core needs: UTF-8 validity, as Rust's `str` requires it
// (the wire decoder checks every text the compiler side sends, the lexer its
// input before lexing), and the identifier character classes of Unicode
// Standard Annex #31, for the lexer (identifiers, lifetimes, literal
// suffixes) and the format-string parser (argument names).
//
// ASCII, nearly every character a macro sees, is answered inline by two
// range tests; anything above it goes to the generated tables of
// xid_tables.cpp, which check at compile time that they agree with both the
// ASCII rules and the version below.
#pragma once

#include "base/base.hpp"

namespace quillet::unicode {

// The byte offset of the first malformed UTF-8 sequence, or kNone:
// overlong forms, surrogates and values above U+10FFFF count as malformed.
[[nodiscard]] uint32_t invalid_utf8(Str text) noexcept;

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
