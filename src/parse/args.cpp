// The arguments several macros share.
#include "parse/parse.hpp"

namespace quillet {

// expr_arg = `(` invisible_group* tree* `)`
Result<ExprArg> ExprArg::parse(ParseBuffer& input) noexcept {
    QUILLET_TRY_ASSIGN(const Parentheses paren, input.parse_paren());
    ParseBuffer contents(input.arena(), paren.contents);
    return contents.parse_unwrap_tt([](ParseBuffer& inside) -> Result<ExprArg> {
        const StreamAndSpans all = inside.parse_token_stream_and_span();
        return ExprArg{all.stream, all.spans};
    });
}

// expr_args = (expr_arg (`,` expr_arg)* `,`?)?
Result<ExprArgs> ExprArgs::parse(ParseBuffer& input) noexcept {
    ExprArgs out;
    // One argument per tree that is no comma, when the input is well formed.
    uint32_t trees = 0;
    for (const tt::TokenTree tree : input.rest()) {
        trees += tree.is_punct(',') ? 0 : 1;
    }
    out.args.reserve(input.arena(), trees);
    while (!input.is_empty()) {
        QUILLET_TRY_ASSIGN(const ExprArg arg, ExprArg::parse(input));
        out.args.push(input.arena(), arg);
        if (input.is_empty()) {
            break;
        }
        QUILLET_TRY(input.parse_punct(','));
    }
    return out;
}

}  // namespace quillet
