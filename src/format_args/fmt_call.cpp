// One runtime call per item of the expansion plan, written through a
// formatter; shared by the formatter-based and the writer expansions.
#include "builder/quote.hpp"
#include "format_args.hpp"
#include "parse_utils.hpp"

namespace quillet {

using builder::Template;
using tt::Span;
using tt::TokenStream;

TokenStream ExpandInto::fmt_call(const tt::Ident& formatter) const {
    // At the format string literal's span, but for `$w`.
    static const Template write_str{"$w . write_str ( $lit )"};
    // Re-spanned as a whole to the local's span.
    static const Template coerce{"__qx_osRcTFl4A :: coerce_to_fmt ! ( & $local ) . $method"};
    static const Template formatter_arg{"( & mut $w . make_formatter ( $flags ) )"};
    static const Template formatter_block{
        "{ let $fmt_ident = & mut $w . make_formatter ( $flags ) ;"
        "  __qx_osRcTFl4A :: pmr :: ToResult ( $expr ) . to_result ( ) }"};

    if (const Str* s = str()) {
        return write_str.expand(s->rawness.span(), {formatter, s->rawness.tokenize_sub(s->text)});
    }
    if (const ExpandFormatted* f = formatted()) {
        TokenStream call =
            set_span_recursive(coerce.expand(Span::call_site(), {f->local_variable, f->format.fmt_method_name()}),
                               f->local_variable.span());
        formatter_arg.expand_into(call, Span::call_site(), {formatter, f->format});
        return call;
    }
    const ExpandWithFormatter& w = *with_formatter();
    return formatter_block.expand(Span::call_site(), {w.fmt_ident, formatter, w.format, w.expr});
}

}  // namespace quillet
