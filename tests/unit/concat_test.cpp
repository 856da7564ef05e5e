// `__concatcp_impl`: its arguments, its expansion and its fallback.
#include <gtest/gtest.h>

#include "format_macro.hpp"
#include "lib.hpp"
#include "shared_arg_parsing.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using test::host_tokens;
using test::invisible;
using test::lex;
using tt::Span;
using tt::TokenStream;

Result<ExprArgs> parse_args(TokenStream input) {
    return parse_token_stream_1<ExprArgs>(std::move(input));
}

TEST(ExprArgs, Grammar) {
    struct Case {
        const char* input;
        std::vector<const char*> args;  // each argument's tokens, printed
    };
    const Case cases[] = {
        {"", {}},
        {"(a)", {"a"}},
        {"(a), (b),", {"a", "b"}},
        {"(1 + 2), (\"x\"), ()", {"1 + 2", "\"x\"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Result<ExprArgs> r = parse_args(host_tokens(c.input));
        ASSERT_TRUE(r.ok()) << r.error().debug();
        ASSERT_EQ(r->args.size(), c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(r->args[i].expr.to_string(), c.args[i]);
        }
    }
}

TEST(ExprArgs, ErrorsSitAtTheOffendingToken) {
    struct Case {
        const char* input;
        const char* message;
        std::size_t token;  // index among the top-level tokens
    };
    const Case cases[] = {
        {"(a) (b)", "Expected a ',' token", 1},
        {"(a),,(b)", "Expected parentheses: found ,", 2},
        {"a", "Expected parentheses: found a", 0},
        {"(a), [x]", "Expected parentheses: found [x]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TokenStream input = host_tokens(c.input);
        Result<ExprArgs> r = parse_args(input);
        ASSERT_FALSE(r.ok());
        ASSERT_EQ(r.error().messages().size(), 1U);
        EXPECT_EQ(r.error().messages()[0].basic.msg, c.message);
        EXPECT_EQ(r.error().messages()[0].basic.start_span, input[c.token].span());
    }
}

TEST(ExprArgs, SpansAndInvisibleGroups) {
    TokenStream input = host_tokens("(x + y), ()");
    Result<ExprArgs> r = parse_args(input);
    ASSERT_TRUE(r.ok());
    const TokenStream& first = input[0].group()->stream();
    EXPECT_EQ(r->args[0].span.start, first[0].span());
    EXPECT_EQ(r->args[0].span.end, first[2].span());
    EXPECT_EQ(r->args[0].expr[0].span(), first[0].span());  // nothing re-spanned
    EXPECT_EQ(r->args[1].span.start, Span::call_site());
    EXPECT_EQ(r->args[1].span.end, Span::call_site());

    // ( None( None( a b ) ) c ): the tokens inside; `c` is never read.
    TokenStream nested = test::stream_of(
        {tt::Group(tt::Delimiter::Parenthesis,
                   test::stream_of({invisible(test::stream_of({invisible(lex("a b"))})), lex("c")[0]}))});
    Result<ExprArgs> n = parse_args(nested);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->args[0].expr.to_string(), "a b");
}

TEST(Concatcp, Expansion) {
    const std::string prefix =
        "({ #[doc(hidden)] #[allow(unused_mut, non_snake_case)] const CONCATP_NHPMWYD3NJA : & "
        "[__qx_osRcTFl4A :: pmr :: PArgument] = { let fmt = __qx_osRcTFl4A :: pmr :: FormattingFlags :: NEW; ";
    const std::string suffix = " }; __qx_osRcTFl4A :: __concatcp_inner! (CONCATP_NHPMWYD3NJA) })";
    struct Case {
        const char* input;
        const char* list;
    };
    const Case cases[] = {
        {"", "& []"},
        {"(1)", "& [__qx_osRcTFl4A :: pmr :: PConvWrapper(1).to_pargument_display(fmt)]"},
        {"(a), (\"b\"), ()",
         "& [__qx_osRcTFl4A :: pmr :: PConvWrapper(a).to_pargument_display(fmt), __qx_osRcTFl4A :: pmr :: "
         "PConvWrapper(\"b\").to_pargument_display(fmt), __qx_osRcTFl4A :: pmr :: "
         "PConvWrapper().to_pargument_display(fmt)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(concatcp_impl(host_tokens(c.input)).to_string(), prefix + c.list + suffix);
    }
}

TEST(Concatcp, SpansOfItemsAndOfFmt) {
    TokenStream input = host_tokens("(a), (fmt)");
    Result<ExprArgs> args = parse_args(input);
    ASSERT_TRUE(args.ok());
    TokenStream out = format_macro::concatcp_impl(std::move(args).value()).value();
    // ( { #[..] #[..] const NAME : & [..] = { let fmt = ... ; & [ items ] } ; ... } )
    const TokenStream& block = out[0].group()->stream()[0].group()->stream();
    EXPECT_EQ(out[0].span(), Span::call_site());
    const tt::Group* init = nullptr;
    for (const tt::TokenTree& t : block) {
        if (t.is_group(tt::Delimiter::Brace)) {
            init = t.group();
        }
    }
    ASSERT_NE(init, nullptr);
    const TokenStream& init_tokens = init->stream();
    EXPECT_EQ(init_tokens[1].ident()->name(), "fmt");
    EXPECT_EQ(init_tokens[1].span(), Span::mixed_site());
    const TokenStream& list = init_tokens[init_tokens.size() - 1].group()->stream();
    // item: __qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( fmt )
    const Span a = input[0].group()->stream()[0].span();
    const Span user_fmt = input[2].group()->stream()[0].span();
    ASSERT_EQ(list.size(), 23U);  // two items of 11 tokens and a comma
    for (std::size_t i = 0; i < 11; ++i) {
        if (i == 7) {  // the user's expression keeps its span
            EXPECT_EQ(list[i].group()->stream()[0].span(), a);
        }
        EXPECT_EQ(list[i].span(), a) << i;
    }
    EXPECT_EQ(list[11].span(), Span::call_site());
    EXPECT_EQ(list[10].group()->stream()[0].span(), Span::mixed_site());
    // The user's own `fmt` keeps its own span, so it is not the local.
    EXPECT_EQ(list[19].group()->stream()[0].span(), user_fmt);
}

TEST(Concatcp, ParseErrorsEndInTheFallback) {
    TokenStream out = concatcp_impl(host_tokens("(a) (b)"));
    EXPECT_EQ(out.to_string(), "{ (compile_error! (\"Expected a ',' token\")); \"\" }");
}

}  // namespace
}  // namespace quillet
