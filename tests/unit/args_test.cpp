// parse/args: the concatenation arguments, each a parenthesised run of
// tokens.
#include <gtest/gtest.h>

#include <vector>

#include "host.hpp"
#include "parse/parse.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using test::view;
using tt::Delimiter;
using tt::Span;
using tt::TokenStream;

// The whole input read as the concatenation arguments, as the dispatch
// reads it.
Result<ExprArgs> parse_args(test::Host& host, TokenStream input) {
    return parse_input<ExprArgs>(host.arena(), input);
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

// The concatenation arguments: each a parenthesised run of tokens, split by
// commas.
TEST(ExprArgs, ArgumentsWithTheirSpans) {
    test::Host host;
    const TokenStream tokens = host.lex("(a + b), (\"s\"), (),");
    ParseBuffer buf(host.arena(), tokens);
    Result<ExprArgs> r = ExprArgs::parse(buf);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->args.size(), 3U);
    EXPECT_EQ(test::to_string(host.arena(), r->args[0].expr), "a + b");
    EXPECT_EQ(host.describe(r->args[0].span.start), "1:1..6");
    EXPECT_EQ(host.describe(r->args[0].span.end), "1:5..6");
    EXPECT_EQ(test::to_string(host.arena(), r->args[1].expr), "\"s\"");
    EXPECT_EQ(host.describe(r->args[1].span.start), "1:10..13");
    EXPECT_TRUE(r->args[2].expr.empty());
    EXPECT_EQ(r->args[2].span.start, Span::call_site());
    EXPECT_EQ(r->args[2].span.end, Span::call_site());
}

TEST(ExprArgs, InvisibleGroupsInsideTheParenthesesAreOpened) {
    test::Host host;
    const TokenStream input = test::Built(host)
                                  .open(Delimiter::Parenthesis)
                                  .open(Delimiter::None)
                                  .add(host.lex("1 + 2"))
                                  .close()
                                  .close()
                                  .stream();
    ParseBuffer buf(host.arena(), input);
    Result<ExprArgs> r = ExprArgs::parse(buf);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->args.size(), 1U);
    EXPECT_EQ(test::to_string(host.arena(), r->args[0].expr), "1 + 2");
    // Splicing writes the tokens unchanged.
    builder::Writer w(host.arena());
    w.stream(r->args[0].expr);
    EXPECT_EQ(test::to_string(host.arena(), test::read_answer(host, w, {})), "1 + 2");
}

TEST(ExprArgs, Errors) {
    struct Case {
        const char* input;
        const char* message;
        const char* at;  // the span described
    };
    const Case cases[] = {
        {"a", "Expected parentheses: found a", "1:0..1"},
        {"(a) (b)", "Expected a ',' token", "1:4..7"},
        {"(a);", "Expected a ',' token", "1:3..4"},
        {"(a),,", "Expected parentheses: found ,", "1:4..5"},
        {"(a),,(b)", "Expected parentheses: found ,", "1:4..5"},
        {"(a), [x]", "Expected parentheses: found [x]", "1:5..8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::Host host;
        ParseBuffer buf(host.arena(), host.lex(c.input));
        Result<ExprArgs> r = ExprArgs::parse(buf);
        ASSERT_FALSE(r.ok());
        ASSERT_EQ(r.error().count(), 1U);
        EXPECT_EQ(view(r.error()[0].basic.msg), c.message);
        EXPECT_EQ(host.describe(r.error()[0].basic.start_span), c.at);
    }
}

TEST(ExprArgs, SpansAndInvisibleGroups) {
    test::Host host;
    const TokenStream input = host.lex("(x + y), ()");
    Result<ExprArgs> r = parse_args(host, input);
    ASSERT_TRUE(r.ok());
    const TokenStream first = input.first().stream();
    // The start joined with every later span (spans of this host join; the
    // compiler's never do, and the start stays the first token's), the end
    // the last token's.
    EXPECT_EQ(host.describe(r->args[0].span.start), "1:1..6");
    EXPECT_EQ(r->args[0].span.end, first[2].span());
    EXPECT_EQ(r->args[0].expr.first().span(), first[0].span());  // nothing re-spanned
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
    Result<ExprArgs> n = parse_args(host, test::lex_invisible(host, "(@[@[a b]] c)"));
    ASSERT_TRUE(n.ok());
    ASSERT_EQ(n->args.size(), 1U);
    EXPECT_EQ(test::to_string(host.arena(), n->args[0].expr), "a b");
}

}  // namespace
}  // namespace quillet
