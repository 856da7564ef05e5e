// A readable rendering of a token tree as Rust source.
//
// The layout follows what rustfmt makes of the expansions: brace groups open
// indented blocks, `;` and the `,` between match arms end lines, attributes
// stand on their own line, and a parenthesised or bracketed group stays on
// one line when it fits in 100 columns, else it puts one comma-separated
// element per line; a method chain that does not fit breaks before each `.`.
// Spacing between tokens is decided from the neighbouring tokens alone
// (unary or binary operator, generic brackets, closure bars, macro calls).
//
// Printing recurses on group nesting down to a fixed depth only; groups
// nested deeper are printed on one line by the token model's own iterative
// printer.
#pragma once

#include <string>

#include "tt/tt.hpp"

namespace quillet::expand {

// The stream as Rust source, ending with a newline when not empty; its
// groups must lie on the stream's tape. `arena` holds scratch text.
[[nodiscard]] std::string pretty_print(Arena& arena, const tt::TokenStream& stream);

}  // namespace quillet::expand
