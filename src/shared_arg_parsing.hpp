// The argument list of the concatenation macro, and the one-expression
// argument that the conditional macros reuse for their condition.
#pragma once

#include "builder/quote.hpp"
#include "error.hpp"
#include "parse_utils.hpp"
#include "spanned.hpp"
#include "tt/token.hpp"

namespace quillet {

// One argument: its tokens exactly as written, and their source range.
struct ExprArg {
    tt::TokenStream expr;
    Spans span;

    // expr_arg = `(` invisible_group* tree* `)`
    static Result<ExprArg> parse(ParseBuffer& input) noexcept;

    // Splicing an argument writes its tokens unchanged.
    void to_tokens(builder::Writer& w) const noexcept { w.stream(expr); }
};

struct ExprArgs {
    Vec<ExprArg> args;

    // expr_args = (expr_arg (`,` expr_arg)* `,`?)?
    static Result<ExprArgs> parse(ParseBuffer& input) noexcept;
};

}  // namespace quillet
