// The generated code of the six formatting and concatenation macros.
//
// Every template below is the emitted Rust written out; its spelled-out
// tokens carry the span passed to `quote` (the call site unless a comment
// says otherwise) and each `$hole` is filled, in order of first appearance,
// by a piece that keeps its own spans.
#include "codegen/codegen.hpp"
#include "codegen/pieces.hpp"

namespace quillet::codegen {

using builder::quote;
using builder::Writer;
using tt::Ident;
using tt::Span;

namespace {

constexpr Span kCallSite = Span::call_site();

// The items the generated code declares inside its block, at the call site.
// An item is not hygienic: the user's expressions in the same block see it,
// and a caller's item of the same name would clash with it or be shadowed.
// So each is spelt as no caller's item is: with a fixed suffix of random
// letters, or (the conditional list's two) made of the letters of the
// runtime's hidden path.
constexpr Str kArgumentListName = "CONCATP_NHPMWYD3NJA";  // the constant list of runtime arguments
constexpr Str kFmtFnName = "fmt_NHPMWYD3NJA";             // the const fn that writes through a formatter
constexpr Str kCondCarrierName = "__Fooosrctfl4a";        // the type whose impl holds a conditional list
constexpr Str kCondParamName = "__Tosrctfl4a";            // that impl's generic parameter

Ident declared(Str name) noexcept {
    return Ident(name, kCallSite);
}

// A name the generated code binds (a `let` or `match` pattern, a function or
// closure parameter). At the mixed site, so the user's expressions never see
// it; and spelled as no caller's item is, because hygiene separates locals
// only: a pattern resolves to a caller's constant, static or unit struct of
// the same name whatever its span, and the call would no longer compile.
Ident bound_name(Str name) noexcept {
    return Ident(name, Span::mixed_site());
}

// Writes `each(item)` for every item, with a `,` at the call site between
// two items and none after the last.
template <class T, class F>
void comma_separated(Writer& out, const Vec<T>& items, const F& each) noexcept {
    for (uint32_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out.punct(',', kCallSite);
        }
        each(items[i]);
    }
}

// The constant list of runtime arguments `body` writes, handed to
// `__concatcp_inner!`.
template <class Body>
void write_argument_list(Writer& out, const Body& body) noexcept {
    quote<
        "( { # [ doc ( hidden ) ] # [ allow ( unused_mut , non_snake_case ) ]"
        "  const $list : & [ __qx_osRcTFl4A :: pmr :: PArgument ] = $body ;"
        "  __qx_osRcTFl4A :: __concatcp_inner ! ( $list )"
        "} )">(out, kCallSite, declared(kArgumentListName), body);
}

}  // namespace

Result<Unit> concatcp_macro_impl(const ExprArgs& args, Writer& out) noexcept {
    // One local for the flags at the mixed site, so a `fmt` in the user's
    // expressions is never this local.
    const Ident fmt = bound_name("__quillet_fmt");
    const auto items = [&](Writer& out) {
        comma_separated(out, args.args, [&](const ExprArg& arg) {
            // Each conversion call sits, as far as spans go, at its argument.
            quote<"__qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( $fmt )">(
                out, arg.span.start, arg.expr, fmt);
        });
    };
    const auto body = [&](Writer& out) {
        quote<
            "{ let $fmt = __qx_osRcTFl4A :: pmr :: FormattingFlags :: NEW ;"
            "  & [ $args ]"
            "}">(out, kCallSite, fmt, items);
    };
    write_argument_list(out, body);
    return Unit{};
}

Result<Unit> formatcp_macro_impl(const FormatArgs& args, Writer& out) noexcept {
    // A user formatter writes through a formatter; a constant argument list
    // has none to give it. Checked before anything is written.
    for (const PlanItem& item : args.plan) {
        if (const PlanItem::WithFormatter* with = item.with_formatter()) {
            return Error(out.arena(), with->fmt_ident.span, "Can't do custom formatting in the `formatcp` macro");
        }
    }

    // Each local bound by a `let` at the local's span.
    const auto lets = [&](Writer& out) {
        for (const LocalVariable& local : args.local_variables) {
            quote<"let $ident = $expr ;">(out, local.ident.span, local.ident, local.expr);
        }
    };
    const auto items = [&](Writer& out) {
        comma_separated(out, args.plan, [&](const PlanItem& item) {
            if (const PlanItem::Text* text = item.text()) {
                const auto lit = [&](Writer& out) { write_str_piece(out, text->rawness, text->text); };
                quote<
                    "__qx_osRcTFl4A :: pmr :: PConvWrapper ( $lit )"
                    " . to_pargument_display ( __qx_osRcTFl4A :: pmr :: FormattingFlags :: NEW )">(out, kCallSite, lit);
                return;
            }
            // Every token at the local's span, flags path included.
            const PlanItem::Formatted& f = *item.formatted();
            const Span span = f.local_variable.span;
            const auto flags = [&](Writer& out) { write_flags(out, f.format, span); };
            quote<"__qx_osRcTFl4A :: pmr :: PConvWrapper ( $local ) . $method ( $flags )">(
                out, span, f.local_variable, Ident(pargument_method(f.format).name, span), flags);
        });
    };
    // Binds no name but the arguments' locals: a `let` pattern resolves to a
    // caller's constant, static or unit struct of the same name whatever its
    // span (the mixed site included), and the call would no longer compile.
    const auto body = [&](Writer& out) { quote<"{ $lets & [ $items ] }">(out, kCallSite, lets, items); };

    if (!args.has_condition) {
        write_argument_list(out, body);
        return Unit{};
    }
    // The arguments are evaluated inside the implementation, where a `T`
    // would name its generic parameter, not the caller's type: hygiene does
    // not separate generic parameters, hence the parameter's spelling too.
    quote<
        "( { enum $carrier { }"
        "  impl < $param > __qx_osRcTFl4A :: pmr :: ConcatArgsIf < $param , true >"
        "  for $carrier {"
        "      # [ doc ( hidden ) ]"
        "      const PARGUMENTS : & 'static [ __qx_osRcTFl4A :: pmr :: PArgument ] = $body ;"
        "  }"
        "  __qx_osRcTFl4A :: __concatcp_inner ! ("
        "      < $carrier as __qx_osRcTFl4A :: pmr :: ConcatArgsIf < ( ) , $cond >> :: PARGUMENTS"
        "  )"
        "} )">(out, kCallSite, declared(kCondCarrierName), declared(kCondParamName), body, args.condition.expr);
    return Unit{};
}

Result<Unit> formatcp_if_macro_impl(const FormatIfArgs& args, Writer& out) noexcept {
    return formatcp_macro_impl(args.inner, out);
}

namespace {

// `& ( $expr ) ,` for every local, in order.
void scrutinees(Writer& out, const Vec<LocalVariable>& locals) noexcept {
    for (const LocalVariable& local : locals) {
        quote<"& ( $expr ) ,">(out, kCallSite, local.expr);
    }
}

// `$ident ,` for every local, in order.
void patterns(Writer& out, const Vec<LocalVariable>& locals) noexcept {
    for (const LocalVariable& local : locals) {
        quote<"$ident ,">(out, kCallSite, local.ident);
    }
}

}  // namespace

Result<Unit> formatc_macro_impl(const FormatArgs& args, Writer& out) noexcept {
    const Ident strwriter = bound_name("__quillet_strwriter");
    const auto statements = [&](Writer& out) {
        for (const PlanItem& item : args.plan) {
            const auto call = [&](Writer& out) { write_fmt_call(out, item, strwriter); };
            quote<"__qx_osRcTFl4A :: try_ ! ( $call ) ;">(out, kCallSite, call);
        }
    };
    const auto body = [&](Writer& out) {
        const auto scrutinee_list = [&](Writer& out) { scrutinees(out, args.local_variables); };
        const auto pattern_list = [&](Writer& out) { patterns(out, args.local_variables); };
        quote<
            "match ( $scrutinees ) { ( $patterns ) => { $statements } , }"
            " __qx_osRcTFl4A :: pmr :: Ok ( ( ) )">(out, kCallSite, scrutinee_list, pattern_list, statements);
    };
    const auto cond_part = [&](Writer& out) {
        if (args.has_condition) {
            quote<"( $cond ) &&">(out, kCallSite, args.condition.expr);
        }
    };
    quote<
        "( { # [ doc ( hidden ) ] # [ allow ( non_snake_case ) ]"
        "  const fn $fmt_fn ( mut $w : __qx_osRcTFl4A :: fmt :: Formatter < '_ > , )"
        "      -> __qx_osRcTFl4A :: Result { $body }"
        "  __qx_osRcTFl4A :: __concatc_inner ! ( $fmt_fn , $cond_part true , ____ )"
        "} )">(out, kCallSite, declared(kFmtFnName), strwriter, body, cond_part);
    return Unit{};
}

Result<Unit> formatc_if_macro_impl(const FormatIfArgs& args, Writer& out) noexcept {
    return formatc_macro_impl(args.inner, out);
}

Result<Unit> writec_macro_impl(const WriteArgs& args, Writer& out) noexcept {
    const Span writer_span = args.writer_span;
    const Ident strwriter = bound_name("__quillet_strwriter");
    // The marker is the macro's own local, like the formatter: at the mixed
    // site, so a `{marker}` in the format string still names the user's.
    const Ident marker = bound_name("__quillet_marker");
    const Vec<LocalVariable>& locals = args.format_args.local_variables;

    // At the writer's span.
    const auto borrow = [&](Writer& out) {
        quote<"( ( $writer ) . borrow_mutably ( ) )">(out, writer_span, args.writer_expr);
    };
    const auto prepare = [&](Writer& out) {
        quote<
            "let mut $marker = __qx_osRcTFl4A :: pmr :: IsAWriteMarker :: NEW ;"
            " if false { $marker = $marker . infer_type ( & $w ) ; }"
            " let mut $w = $marker . coerce ( $w ) ;"
            " let mut $w = $w . make_formatter ( __qx_osRcTFl4A :: FormattingFlags :: NEW ) ;">(out, writer_span,
                                                                                                marker, strwriter);
    };
    // At the call site.
    const auto statements = [&](Writer& out) {
        for (const PlanItem& item : args.format_args.plan) {
            const auto call = [&](Writer& out) { write_fmt_call(out, item, strwriter); };
            // The error's binding has a name no caller's constant has: a constant in scope would
            // make the handler's pattern match it, whatever the span.
            quote<
                "__qx_osRcTFl4A :: unwrap_or_else ! ( $call ,"
                " | __quillet_error | break __qx_osRcTFl4A :: pmr :: Err ( __quillet_error ) ) ;">(out, kCallSite,
                                                                                                   call);
        }
    };
    const auto scrutinee_list = [&](Writer& out) { scrutinees(out, locals); };
    const auto pattern_list = [&](Writer& out) { patterns(out, locals); };
    quote<
        "( { # [ allow ( non_snake_case ) ]"
        "  match ( $borrow , $scrutinees ) {"
        "      ( $w , $patterns ) => {"
        "          $prepare"
        "          loop { $statements break __qx_osRcTFl4A :: pmr :: Ok ( ( ) ) ; }"
        "      }"
        "  }"
        "} )">(out, kCallSite, borrow, scrutinee_list, strwriter, pattern_list, prepare, statements);
    return Unit{};
}

}  // namespace quillet::codegen
