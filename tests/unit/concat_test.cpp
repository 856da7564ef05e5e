// `__concatcp_impl`: its arguments, its expansion and its fallback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/codegen.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
#include "parse/parse.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

Result<ExprArgs> parse_args(test::Host& host, TokenStream input) {
    return parse_input<ExprArgs>(host.arena(), input);
}

// The entry's answer for `text`, printed.
std::string expand(MacroId entry, const char* text) {
    test::Host host;
    const TokenStream input = host.lex(text);
    builder::Writer w(host.arena(), host.last_input());
    Str abort;
    EXPECT_TRUE(run_macro(entry, input, w, abort));
    return test::to_string(host.arena(), test::read_answer(host, w, host.last_input()));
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
        test::Host host;
        Result<ExprArgs> r = parse_args(host, host.lex(c.input));
        ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
        ASSERT_EQ(r->args.size(), c.args.size());
        for (uint32_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(test::to_string(host.arena(), r->args[i].expr), c.args[i]);
        }
    }
}

TEST(ExprArgs, ErrorsSitAtTheOffendingToken) {
    struct Case {
        const char* input;
        const char* message;
        uint32_t token;  // index among the top-level tokens
    };
    // A group counts as one top-level token. `(a),,(b)` is `(a)` 0, `,` 1, `,` 2 and `(b)` 3, so
    // the error sits on the second comma. In `(a) (b)` it sits on the group at 1, where a comma
    // was due.
    const Case cases[] = {
        {"(a) (b)", "Expected a ',' token", 1},
        {"(a),,(b)", "Expected parentheses: found ,", 2},
        {"a", "Expected parentheses: found a", 0},
        {"(a), [x]", "Expected parentheses: found [x]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::Host host;
        const TokenStream input = host.lex(c.input);
        Result<ExprArgs> r = parse_args(host, input);
        ASSERT_FALSE(r.ok());
        // Each of these inputs yields a single message, even with more tokens after the bad one,
        // so index 0 is the whole error.
        ASSERT_EQ(r.error().count(), 1U);
        EXPECT_EQ(test::view(r.error()[0].basic.msg), c.message);
        EXPECT_EQ(r.error()[0].basic.start_span, input[c.token].span());
    }
}

TEST(ExprArgs, SpansAndInvisibleGroups) {
    test::Host host;
    const TokenStream input = host.lex("(x + y), ()");
    Result<ExprArgs> r = parse_args(host, input);
    ASSERT_TRUE(r.ok());
    // `first` holds `x`, `+` and `y`. Columns count from 0 and the end is exclusive: `x` is at 1
    // and `y` at 5, which makes the joined span 1..6.
    const TokenStream first = input.first().stream();
    // The start joined with every later span (spans of this host join; the
    // compiler's never do, and the start stays the first token's), the end
    // the last token's.
    EXPECT_EQ(host.describe(r->args[0].span.start), "1:1..6");
    EXPECT_EQ(r->args[0].span.end, first[2].span());
    EXPECT_EQ(r->args[0].expr.first().span(), first[0].span());  // nothing re-spanned
    // Empty parentheses hold no token to take a span from, so both ends are the call site and not
    // the span of the parentheses.
    EXPECT_EQ(r->args[1].span.start, Span::call_site());
    EXPECT_EQ(r->args[1].span.end, Span::call_site());

    // Spans that do not join (different sources here): the start is the
    // first token's.
    {
        const Span x = host.span_at(0, 1, 1);
        const Span y = host.span_at(0, 1, 2);
        tt::TapeBuilder t(host.arena());
        t.open(Delimiter::Parenthesis, Span::call_site());
        t.ident("x", false, x);
        t.ident("y", false, y);
        t.close();
        Result<ExprArgs> apart = parse_args(host, TokenStream(t.tape()));
        ASSERT_TRUE(apart.ok());
        EXPECT_EQ(apart->args[0].span.start, x);
        EXPECT_EQ(apart->args[0].span.end, y);
    }

    // ( None( None( a b ) ) c ): the tokens inside; `c` is never read.
    const TokenStream abc = host.lex("a b c");
    tt::TapeBuilder t(host.arena());
    t.open(Delimiter::Parenthesis, Span::call_site());
    t.open(Delimiter::None, Span::call_site());
    t.open(Delimiter::None, Span::call_site());
    t.ident("a", false, abc[0].span());
    t.ident("b", false, abc[1].span());
    // These two closes end the invisible groups, so `c` lands beside them in the parentheses,
    // which the last close ends.
    t.close();
    t.close();
    t.ident("c", false, abc[2].span());
    t.close();
    Result<ExprArgs> n = parse_args(host, TokenStream(t.tape()));
    ASSERT_TRUE(n.ok());
    ASSERT_EQ(n->args.size(), 1U);
    EXPECT_EQ(test::to_string(host.arena(), n->args[0].expr), "a b");
}

TEST(Concatcp, OneConversionPerArgumentInOrder) {
    // The whole expansion is the goldens' (tests/expand/concatcp*.out); here
    // the list: one conversion through the flags local per argument, on the
    // argument's tokens, in order, and nothing else.
    struct Case {
        const char* input;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"(1)", {"1"}},
        {"(a), (\"b\"), ()", {"a", "\"b\"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string text = expand(MacroId::ConcatcpImpl, c.input);
        std::size_t at = 0;
        for (const std::string& arg : c.args) {
            at = text.find("PConvWrapper(" + arg + ").to_pargument_display(__quillet_fmt)", at);
            ASSERT_NE(at, std::string::npos) << arg << " in " << text;
        }
        std::size_t conversions = 0;
        for (std::size_t from = text.find("PConvWrapper"); from != std::string::npos;
             from = text.find("PConvWrapper", from + 1)) {
            ++conversions;
        }
        EXPECT_EQ(conversions, c.args.size()) << text;
    }
}

TEST(Concatcp, SpansOfItemsAndOfFmt) {
    test::Host host;
    const TokenStream input = host.lex("(a), (fmt)");
    Result<ExprArgs> args = parse_args(host, input);
    ASSERT_TRUE(args.ok());
    builder::Writer w(host.arena(), host.last_input());
    ASSERT_TRUE(codegen::concatcp_macro_impl(args.value(), w).ok());
    const TokenStream out = test::read_answer(host, w, host.last_input());
    // ( { #[..] #[..] const NAME : & [..] = { let __quillet_fmt = ... ; & [ items ] } ; ... } )
    EXPECT_EQ(out.first().span(), Span::call_site());
    const TokenStream block = out.first().stream().first().stream();
    TokenTree init;
    for (const TokenTree t : block) {
        if (t.is_group(Delimiter::Brace)) {
            init = t;
        }
    }
    ASSERT_NE(init.tape(), nullptr);
    const TokenStream init_tokens = init.stream();
    EXPECT_EQ(test::view(init_tokens[1].text()), "__quillet_fmt");
    EXPECT_EQ(init_tokens[1].span(), Span::mixed_site());
    const TokenStream list = init_tokens[init_tokens.size() - 1].stream();
    // item: __qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( __quillet_fmt )
    const Span a = input[0].stream().first().span();
    const Span user_fmt = input[2].stream().first().span();
    ASSERT_EQ(list.size(), 23U);  // two items of 11 tokens and a comma
    for (uint32_t i = 0; i < 11; ++i) {
        if (i == 7) {  // the user's expression keeps its span
            EXPECT_EQ(list[i].stream().first().span(), a);
        }
        EXPECT_EQ(list[i].span(), a) << i;
    }
    EXPECT_EQ(list[11].span(), Span::call_site());
    EXPECT_EQ(list[10].stream().first().span(), Span::mixed_site());
    // The user's own `fmt` keeps its own span, so it is not the local.
    EXPECT_EQ(list[19].stream().first().span(), user_fmt);
}

TEST(Concatcp, ParseErrorsEndInTheFallback) {
    EXPECT_EQ(expand(MacroId::ConcatcpImpl, "(a) (b)"), "{ (compile_error! (\"Expected a ',' token\")); \"\" }");
}

}  // namespace
}  // namespace quillet
