// One runtime call per item of the expansion plan, written through a
// formatter; shared by the formatter-based and the writer expansions.
#include "builder/quote.hpp"
#include "format_args.hpp"
#include "parse_utils.hpp"

namespace quillet {

using builder::quote;
using builder::Writer;
using tt::Span;

void ExpandInto::fmt_call(Writer& w, const tt::Ident& formatter) const noexcept {
    if (const Str* s = str()) {
        // At the format string literal's span, but for `$w`.
        const auto lit = [&](Writer& w) { s->rawness.tokenize_sub(w, s->text); };
        quote<"$w . write_str ( $lit )">(w, s->rawness.span(), formatter, lit);
        return;
    }
    if (const ExpandFormatted* f = formatted()) {
        // At the local's span, as a whole.
        const Span span = f->local_variable.span;
        quote<"__qx_osRcTFl4A :: coerce_to_fmt ! ( & $local ) . $method">(
            w, span, f->local_variable, tt::Ident(f->format.fmt_method_name().name, span));
        quote<"( & mut $w . make_formatter ( $flags ) )">(w, Span::call_site(), formatter, f->format);
        return;
    }
    const ExpandWithFormatter& with = *with_formatter();
    quote<
        "{ let $fmt_ident = & mut $w . make_formatter ( $flags ) ;"
        "  __qx_osRcTFl4A :: pmr :: ToResult ( $expr ) . to_result ( ) }">(w, Span::call_site(), with.fmt_ident,
                                                                           formatter, with.format, with.expr);
}

}  // namespace quillet
