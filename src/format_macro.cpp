// The generated code of the six formatting and concatenation macros.
//
// Every template below is the emitted Rust written out; its spelled-out
// tokens carry the span passed to `expand` (the call site unless a comment
// says otherwise) and each `$hole` is filled, in order of first appearance,
// by a piece that keeps its own spans.
#include "format_macro.hpp"

#include "builder/quote.hpp"
#include "formatting.hpp"
#include "parse_utils.hpp"

namespace quillet::format_macro {

using builder::Template;
using tt::Ident;
using tt::Span;
using tt::TokenStream;

namespace {

const Span kCallSite = Span::call_site();

// Joins the pieces with `,` tokens at the call site: none after the last.
// The pieces' trees are moved, not copied.
TokenStream comma_separated(std::vector<TokenStream> pieces) {
    std::size_t total = pieces.empty() ? 0 : pieces.size() - 1;
    for (const TokenStream& piece : pieces) {
        total += piece.size();
    }
    std::vector<tt::TokenTree> out;
    out.reserve(total);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out.emplace_back(tt::Punct(',', tt::Spacing::Alone, kCallSite));
        }
        if (!pieces[i].empty()) {
            std::vector<tt::TokenTree>& trees = pieces[i].make_mut();
            for (tt::TokenTree& tree : trees) {
                out.push_back(std::move(tree));
            }
        }
    }
    return TokenStream(std::move(out));
}

}  // namespace

Result<TokenStream> concatcp_impl(ExprArgs args) {
    static const Template item{"__qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( $fmt )"};
    static const Template whole{
        "( { # [ doc ( hidden ) ] # [ allow ( unused_mut , non_snake_case ) ]"
        "  const CONCATP_NHPMWYD3NJA : & [ __qx_osRcTFl4A :: pmr :: PArgument ] = {"
        "      let $fmt = __qx_osRcTFl4A :: pmr :: FormattingFlags :: NEW ;"
        "      & [ $args ]"
        "  } ;"
        "  __qx_osRcTFl4A :: __concatcp_inner ! ( CONCATP_NHPMWYD3NJA )"
        "} )"};

    // One `fmt` at the mixed site, so a `fmt` in the user's expressions is
    // never this local.
    const Ident fmt("fmt", Span::mixed_site());
    std::vector<TokenStream> items;
    items.reserve(args.args.size());
    for (const ExprArg& arg : args.args) {
        // Each conversion call sits, as far as spans go, at its argument.
        items.push_back(item.expand(arg.span.start, {arg.expr, fmt}));
    }
    return whole.expand(kCallSite, {fmt, comma_separated(std::move(items))});
}

Result<TokenStream> formatcp_impl(FormatArgs args) {
    static const Template str_item{
        "__qx_osRcTFl4A :: pmr :: PConvWrapper ( $lit )"
        " . to_pargument_display ( __qx_osRcTFl4A :: pmr :: FormattingFlags :: NEW )"};
    static const Template formatted_item{"__qx_osRcTFl4A :: pmr :: PConvWrapper ( $local ) . $method ( $flags )"};
    static const Template let{"let $ident = $expr ;"};
    // Binds no name but the arguments' locals: a `let` pattern resolves to a
    // caller's constant, static or unit struct of the same name whatever its
    // span (the mixed site included), and the call would no longer compile.
    static const Template body{"{ $lets & [ $items ] }"};
    static const Template plain{
        "( { # [ doc ( hidden ) ] # [ allow ( unused_mut , non_snake_case ) ]"
        "  const CONCATP_NHPMWYD3NJA : & [ __qx_osRcTFl4A :: pmr :: PArgument ] = $body ;"
        "  __qx_osRcTFl4A :: __concatcp_inner ! ( CONCATP_NHPMWYD3NJA )"
        "} )"};
    static const Template conditional{
        "( { enum __Fooosrctfl4a { }"
        "  impl < T > __qx_osRcTFl4A :: pmr :: ConcatArgsIf < T , true > for __Fooosrctfl4a {"
        "      # [ doc ( hidden ) ]"
        "      const PARGUMENTS : & 'static [ __qx_osRcTFl4A :: pmr :: PArgument ] = $body ;"
        "  }"
        "  __qx_osRcTFl4A :: __concatcp_inner ! ("
        "      < __Fooosrctfl4a as __qx_osRcTFl4A :: pmr :: ConcatArgsIf < ( ) , $cond >> :: PARGUMENTS"
        "  )"
        "} )"};

    // A user formatter writes through a formatter; a constant argument list
    // has none to give it.
    for (const ExpandInto& item : args.expanded_into) {
        if (const ExpandWithFormatter* with = item.with_formatter()) {
            return Error(with->fmt_ident.span(), "Can't do custom formatting in the `formatcp` macro");
        }
    }

    std::vector<TokenStream> items;
    items.reserve(args.expanded_into.size());
    for (const ExpandInto& item : args.expanded_into) {
        if (const ExpandInto::Str* str = item.str()) {
            items.push_back(str_item.expand(kCallSite, {str->rawness.tokenize_sub(str->text)}));
        } else {
            const ExpandFormatted& f = *item.formatted();
            TokenStream call =
                formatted_item.expand(kCallSite, {f.local_variable, f.format.to_pargument_method_name(), f.format});
            items.push_back(set_span_recursive(std::move(call), f.local_variable.span()));
        }
    }

    TokenStream lets;
    for (const LocalVariable& local : args.local_variables) {
        let.expand_into(lets, local.ident.span(), {local.ident, local.expr});
    }
    TokenStream arguments = body.expand(kCallSite, {lets, comma_separated(std::move(items))});

    if (!args.condition) {
        return plain.expand(kCallSite, {arguments});
    }
    return conditional.expand(kCallSite, {arguments, args.condition->expr});
}

Result<TokenStream> formatcp_if_macro_impl(FormatIfArgs args) {
    return formatcp_impl(std::move(args.inner));
}

namespace {

// `& ( $expr ) ,` and `$ident ,` for every local, in order.
std::pair<TokenStream, TokenStream> scrutinees_and_patterns(const std::vector<LocalVariable>& locals) {
    static const Template scrutinee{"& ( $expr ) ,"};
    static const Template pattern{"$ident ,"};
    TokenStream scrutinees;
    TokenStream patterns;
    for (const LocalVariable& local : locals) {
        scrutinee.expand_into(scrutinees, kCallSite, {local.expr});
        pattern.expand_into(patterns, kCallSite, {local.ident});
    }
    return {std::move(scrutinees), std::move(patterns)};
}

}  // namespace

Result<TokenStream> formatc_macro_impl(FormatArgs args) {
    static const Template statement{"__qx_osRcTFl4A :: try_ ! ( $call ) ;"};
    static const Template body{
        "match ( $scrutinees ) { ( $patterns ) => { $statements } , }"
        " __qx_osRcTFl4A :: pmr :: Ok ( ( ) )"};
    static const Template cond_part{"( $cond ) &&"};
    static const Template whole{
        "( { # [ doc ( hidden ) ] # [ allow ( non_snake_case ) ]"
        "  const fn fmt_NHPMWYD3NJA ( mut $w : __qx_osRcTFl4A :: fmt :: Formatter < '_ > , )"
        "      -> __qx_osRcTFl4A :: Result { $body }"
        "  __qx_osRcTFl4A :: __concatc_inner ! ( fmt_NHPMWYD3NJA , $cond_part true , ____ )"
        "} )"};

    const Ident strwriter("strwriter", Span::mixed_site());
    TokenStream statements;
    for (const ExpandInto& item : args.expanded_into) {
        statement.expand_into(statements, kCallSite, {item.fmt_call(strwriter)});
    }
    auto [scrutinees, patterns] = scrutinees_and_patterns(args.local_variables);
    TokenStream function_body = body.expand(kCallSite, {scrutinees, patterns, statements});
    TokenStream condition = args.condition ? cond_part.expand(kCallSite, {args.condition->expr}) : TokenStream();
    return whole.expand(kCallSite, {strwriter, function_body, condition});
}

Result<TokenStream> formatc_if_macro_impl(FormatIfArgs args) {
    return formatc_macro_impl(std::move(args.inner));
}

Result<TokenStream> writec_macro_impl(WriteArgs args) {
    // At the writer's span.
    static const Template borrow{"( ( $writer ) . borrow_mutably ( ) )"};
    static const Template prepare{
        "let mut $marker = __qx_osRcTFl4A :: pmr :: IsAWriteMarker :: NEW ;"
        " if false { $marker = $marker . infer_type ( & $w ) ; }"
        " let mut $w = $marker . coerce ( $w ) ;"
        " let mut $w = $w . make_formatter ( __qx_osRcTFl4A :: FormattingFlags :: NEW ) ;"};
    // At the call site.
    static const Template statement{
        "__qx_osRcTFl4A :: unwrap_or_else ! ( $call , | e | break __qx_osRcTFl4A :: pmr :: Err ( e ) ) ;"};
    static const Template whole{
        "( { # [ allow ( non_snake_case ) ]"
        "  match ( $borrow , $scrutinees ) {"
        "      ( $w , $patterns ) => {"
        "          $prepare"
        "          loop { $statements break __qx_osRcTFl4A :: pmr :: Ok ( ( ) ) ; }"
        "      }"
        "  }"
        "} )"};

    const Span writer_span = args.writer_span;
    const Ident strwriter("strwriter", Span::mixed_site());
    // The marker is the macro's own local, like `strwriter`: at the mixed
    // site, so a `{marker}` in the format string still names the user's.
    const Ident marker("marker", Span::mixed_site());

    TokenStream statements;
    for (const ExpandInto& item : args.format_args.expanded_into) {
        statement.expand_into(statements, kCallSite, {item.fmt_call(strwriter)});
    }
    auto [scrutinees, patterns] = scrutinees_and_patterns(args.format_args.local_variables);
    return whole.expand(kCallSite, {borrow.expand(writer_span, {args.writer_expr}), scrutinees, strwriter, patterns,
                                    prepare.expand(writer_span, {marker, strwriter}), statements});
}

}  // namespace quillet::format_macro
