// One runtime call per item of the expansion plan, written through a
// formatter; shared by the formatter-based and the writer expansions.
#include "codegen/pieces.hpp"

namespace quillet::codegen {

using builder::quote;
using builder::Writer;
using tt::Span;

void write_fmt_call(Writer& out, const PlanItem& item, const tt::Ident& formatter) noexcept {
    if (const PlanItem::Text* s = item.text()) {
        // At the format string literal's span, but for `$w`.
        const auto lit = [&](Writer& out) { write_str_piece(out, s->rawness, s->text); };
        quote<"$w . write_str ( $lit )">(out, s->rawness.span(), formatter, lit);
        return;
    }
    if (const PlanItem::Formatted* f = item.formatted()) {
        // At the local's span, as a whole.
        const Span span = f->local_variable.span;
        quote<"__qx_osRcTFl4A :: coerce_to_fmt ! ( & $local ) . $method">(out, span, f->local_variable,
                                                                          tt::Ident(fmt_method(f->format).name, span));
        quote<"( & mut $w . make_formatter ( $flags ) )">(out, Span::call_site(), formatter, f->format);
        return;
    }
    const PlanItem::WithFormatter& with = *item.with_formatter();
    quote<
        "{ let $fmt_ident = & mut $w . make_formatter ( $flags ) ;"
        "  __qx_osRcTFl4A :: pmr :: ToResult ( $expr ) . to_result ( ) }">(out, Span::call_site(), with.fmt_ident,
                                                                           formatter, with.format, with.expr);
}

}  // namespace quillet::codegen
