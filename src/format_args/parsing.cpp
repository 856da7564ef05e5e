// Reading the formatting macros' input: the format string's literals and
// the arguments as written (binding them is format_args/binding.cpp).
#include "format_args/format_args.hpp"

namespace quillet {

using tt::Delimiter;
using tt::Ident;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

Result<FormatStr> lit_str_to_fmt_lit(Arena& arena, const LitStr& literal) noexcept {
    const FormatStrResult<FormatStr> parsed = parse_format_str(arena, literal.value(), literal.rawness());
    if (!parsed.ok()) {
        return parsed.error().to_error(arena, literal.span(), literal.value());
    }
    return parsed.value();
}

namespace {

// item = invisible_group* (literal | `concat` _ `(` (item `,`?)* `)` | nothing)
//
// Reads the head of one item: a literal's components go to `target`; for a
// `concat!` the contents of its parentheses come back, to be read as items.
// Any other token (a constant's name, punctuation, a delimited group) is
// refused: it would otherwise format as an empty string without a word.
Result<Option<TokenStream>> fmt_lit_head(FormatStr& target, ParseBuffer& input) noexcept {
    return input.parse_unwrap_tt([&target](ParseBuffer& buf) -> Result<Option<TokenStream>> {
        Arena& arena = buf.arena();
        const Option<TokenTree> tree = buf.next();
        if (!tree) {
            return Option<TokenStream>();
        }
        // `r#concat` names the same macro, as rustc reads it.
        if (tree->is_ident() && tree->text() == "concat") {
            (void)buf.next();  // the `!`, not examined
            QUILLET_TRY_ASSIGN(const Parentheses paren, buf.parse_paren());
            return Option<TokenStream>(paren.contents);
        }
        if (!tree->is_literal()) {
            return Error::with_shown_token(arena, tree->span(), "Expected a string literal, found: ", *tree);
        }
        QUILLET_TRY_ASSIGN(const LitStr lit, LitStr::parse_from_literal(arena, *tree));
        // Appended where they go: the literals of a `concat!` share one list.
        ParseError error;
        if (!append_format_str(arena, lit.value(), lit.rawness(), target.list, error)) {
            return error.to_error(arena, lit.span(), lit.value());
        }
        return Option<TokenStream>();
    });
}

}  // namespace

// Nested `concat!` groups are walked with a stack of buffers, one per open
// group, so the nesting depth costs no call stack.
Result<Unit> parse_fmt_lit(FormatStr& target, ParseBuffer& input) noexcept {
    QUILLET_TRY_ASSIGN(const Option<TokenStream> first, fmt_lit_head(target, input));
    if (!first) {
        return Unit{};
    }
    Arena& arena = input.arena();
    Vec<ParseBuffer> open;
    open.push(arena, ParseBuffer(arena, *first));
    while (!open.empty()) {
        if (open.back().is_empty()) {
            open.pop();
            if (!open.empty()) {
                QUILLET_TRY(open.back().parse_opt_punct(','));
            }
            continue;
        }
        QUILLET_TRY_ASSIGN(const Option<TokenStream> nested, fmt_lit_head(target, open.back()));
        if (nested) {
            open.push(arena, ParseBuffer(arena, *nested));
            continue;
        }
        QUILLET_TRY(open.back().parse_opt_punct(','));
    }
    return Unit{};
}

namespace {

// value = (`|` ident `|`)? tree*
Result<Unit> parse_value(ParseBuffer& input, UncheckedFormatArg& out) noexcept {
    const TokenTree* first = input.peek();
    const TokenTree* second = input.peek2();
    if (first != nullptr && first->is_punct('|') && second != nullptr && second->is_ident()) {
        (void)input.next();
        out.has_fmt_ident = true;
        out.fmt_ident = Ident::of(*input.next());
        QUILLET_TRY(input.parse_punct('|'));
    }
    const auto take_all = [](ParseBuffer& rest) { return rest.parse_token_stream_and_span(); };
    const StreamAndSpans all = input.peek2() != nullptr ? take_all(input) : input.parse_unwrap_tt(take_all);
    out.expr = all.stream;
    out.spans = all.spans;
    return Unit{};
}

// format_arg = group( invisible_group* (ident `=`)? value_or_paren )
//
// Read into `out` (in place in the argument list), so the record is not
// copied out of every step.
Result<Unit> parse_format_arg(ParseBuffer& input, UncheckedFormatArg& out) noexcept {
    return input.parse_unwrap_group([&out](ParseBuffer& arg) -> Result<Unit> {
        if (const TokenTree* second = arg.peek2(); second != nullptr && second->is_punct('=')) {
            QUILLET_TRY_ASSIGN(out.ident, arg.parse_ident());
            out.has_ident = true;
            (void)arg.next();  // the `=`
        }
        // A parenthesised group is the value only when nothing follows it in
        // the argument: `(2u8) + 1` is one expression, not `2u8`.
        const TokenTree* first = arg.peek();
        const bool paren_alone = first != nullptr && first->is_group(Delimiter::Parenthesis) && arg.peek2() == nullptr;
        if (paren_alone) {
            return arg.parse_unwrap_paren([&out](ParseBuffer& value) { return parse_value(value, out); });
        }
        return parse_value(arg, out);
    });
}

}  // namespace

Result<UncheckedFormatArg> UncheckedFormatArg::parse(ParseBuffer& input) noexcept {
    UncheckedFormatArg out;
    QUILLET_TRY(parse_format_arg(input, out));
    return out;
}

// format_args = `(` item `)` (`,` format_arg)* `,`?
Result<UncheckedFormatArgs> UncheckedFormatArgs::parse(ParseBuffer& input) noexcept {
    Arena& arena = input.arena();
    QUILLET_TRY_ASSIGN(const Parentheses paren, input.parse_paren());
    UncheckedFormatArgs out;
    {
        ParseBuffer inside(arena, paren.contents);
        QUILLET_TRY(parse_fmt_lit(out.literal, inside));
    }
    QUILLET_TRY(input.parse_opt_punct(','));
    // Room for one argument per tree that is no comma: exact for the usual
    // `(arg), (arg)`, and only a first guess otherwise.
    uint32_t trees = 0;
    for (const TokenTree tree : input.rest()) {
        trees += tree.is_punct(',') ? 0 : 1;
    }
    out.args.reserve(arena, trees);
    while (!input.is_empty()) {
        UncheckedFormatArg& arg = *out.args.extend(arena, 1);
        arg = UncheckedFormatArg();
        QUILLET_TRY(parse_format_arg(input, arg));
        QUILLET_TRY(input.parse_opt_punct(','));
    }
    return out;
}

// format_if_args = expr_arg format_args
Result<FormatIfArgs> FormatIfArgs::parse(ParseBuffer& input) noexcept {
    QUILLET_TRY_ASSIGN(const ExprArg condition, ExprArg::parse(input));
    QUILLET_TRY_ASSIGN(FormatArgs inner, FormatArgs::parse(input));
    inner.has_condition = true;
    inner.condition = condition;
    return FormatIfArgs{inner};
}

// write_args = `(` invisible_group* tree* `)` format_args
Result<WriteArgs> WriteArgs::parse(ParseBuffer& input) noexcept {
    Arena& arena = input.arena();
    const Ident prefix("__quillet_local_", Span::call_site());
    QUILLET_TRY_ASSIGN(const Parentheses paren, input.parse_paren());
    ParseBuffer writer(arena, paren.contents);
    const StreamAndSpans written =
        writer.parse_unwrap_tt([](ParseBuffer& inside) { return inside.parse_token_stream_and_span(); });
    QUILLET_TRY_ASSIGN(const FormatArgs format_args, FormatArgs::parse_with(input, prefix));
    return WriteArgs{format_args, written.stream, written.spans.joined(arena)};
}

}  // namespace quillet
