/*
 * Reads comma-separated parenthesised arguments from one shared cursor: the list parser calls the
 * single-argument parser, which consumes one group each time, until no input is left.
 */
#include "shared_arg_parsing.hpp"

namespace quillet {

// expr_arg = `(` invisible_group* tree* `)`
Result<ExprArg> ExprArg::parse(ParseBuffer& input) {
    QUILLET_TRY_ASSIGN(Parentheses paren, input.parse_paren());
    ParseBuffer contents(std::move(paren.contents));
    // Nothing here rejects an empty run, so `()` gives an argument with no tokens.
    return contents.parse_unwrap_tt([](ParseBuffer& inside) -> Result<ExprArg> {
        auto [expr, span] = inside.parse_token_stream_and_span();
        return ExprArg{std::move(expr), span};
    });
}

// expr_args = (expr_arg (`,` expr_arg)* `,`?)?
Result<ExprArgs> ExprArgs::parse(ParseBuffer& input) {
    ExprArgs out;
    while (!input.is_empty()) {
        QUILLET_TRY_ASSIGN(ExprArg arg, ExprArg::parse(input));
        out.args.push_back(std::move(arg));
        if (input.is_empty()) {
            break;
        }
        // After `(a),` the loop test sees empty input and stops, which is how a trailing comma is
        // accepted; `(a) (b)` fails here.
        QUILLET_TRY(input.parse_punct(','));
    }
    return out;
}

}  // namespace quillet
