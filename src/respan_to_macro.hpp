// `respan_to!((anchor tokens) more tokens)`: the further tokens unchanged,
// except that every one of them, at every depth, carries one span taken
// from the anchor tokens.
#pragma once

#include "builder/quote.hpp"
#include "tt/token.hpp"

namespace quillet::respan_to_macro {

inline constexpr Str kUsage = "Expected the macro to be called as `respan_to!((tokens) more tokens)`";

// Writes the re-spanned tokens to `out`; false, with `abort` set to the
// message and nothing written, for a malformed call.
[[nodiscard]] bool implementation(tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;

// The contents of a parenthesised group in `contents`, or false for any
// other tree.
[[nodiscard]] bool parse_paren(tt::TokenTree tree, tt::TokenStream& contents) noexcept;

// The anchor's span: its first tree's (inside invisible groups), joined
// with the following trees' where spans join; mixed site when empty.
[[nodiscard]] tt::Span get_span(const Arena& arena, tt::TokenStream anchor) noexcept;

}  // namespace quillet::respan_to_macro
