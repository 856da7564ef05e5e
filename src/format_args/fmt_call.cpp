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
        quote(w, s->rawness.span(), "$w . write_str ( $lit )", formatter, lit);
        return;
    }
    if (const ExpandFormatted* f = formatted()) {
        // Re-spanned as a whole to the local's span.
        const uint32_t mark = w.mark();
        quote(w, Span::call_site(), "__qx_osRcTFl4A :: coerce_to_fmt ! ( & $local ) . $method", f->local_variable,
              f->format.fmt_method_name());
        w.respan_from(mark, f->local_variable.span);
        quote(w, Span::call_site(), "( & mut $w . make_formatter ( $flags ) )", formatter, f->format);
        return;
    }
    const ExpandWithFormatter& with = *with_formatter();
    quote(w, Span::call_site(),
          "{ let $fmt_ident = & mut $w . make_formatter ( $flags ) ;"
          "  __qx_osRcTFl4A :: pmr :: ToResult ( $expr ) . to_result ( ) }",
          with.fmt_ident, formatter, with.format, with.expr);
}

}  // namespace quillet
