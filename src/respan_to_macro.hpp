// `respan_to!((anchor tokens) more tokens)`: the further tokens unchanged,
// except that every one of them, at every depth, carries one span taken
// from the anchor tokens.
#pragma once

#include <string>
#include <variant>

#include "tt/token.hpp"

namespace quillet::respan_to_macro {

inline constexpr const char* kUsage = "Expected the macro to be called as `respan_to!((tokens) more tokens)`";

// The re-spanned tokens, or the abort message for a malformed call.
std::variant<tt::TokenStream, std::string> implementation(const tt::TokenStream& input);

// The contents of a parenthesised group, or nothing for any other tree.
const tt::TokenStream* parse_paren(const tt::TokenTree& tree);

// The anchor's span: its first tree's (inside invisible groups), joined
// with the following trees' where spans join; mixed site when empty.
tt::Span get_span(const tt::TokenStream& anchor);

}  // namespace quillet::respan_to_macro
