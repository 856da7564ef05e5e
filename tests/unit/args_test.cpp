// parse/args: the concatenation arguments, each a parenthesised run of
// tokens.
#include <gtest/gtest.h>

#include "host.hpp"
#include "parse/parse.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using test::view;
using tt::Delimiter;
using tt::Span;
using tt::TokenStream;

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

}  // namespace
}  // namespace quillet
