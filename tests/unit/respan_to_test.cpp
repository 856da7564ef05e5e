// codegen/respan_to: the re-spanned tokens and the abort on a malformed
// call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/codegen.hpp"
#include "host.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;

// respan_to's answer for `input`, read back; an abort fails the test.
TokenStream respanned(test::Host& host, TokenStream input) {
    builder::Writer w(host.arena(), host.last_input());
    Str abort;
    if (!codegen::respan_to_macro_impl(input, w, abort)) {
        ADD_FAILURE() << test::view(abort);
        return {};
    }
    return test::read_answer(host, w, host.last_input());
}

TEST(RespanTo, EveryTokenGetsTheAnchorSpan) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"(a) b c", "b c"},
        {"(a) [x (y)]", "[x(y)]"},
        {"(a)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::Host host;
        const TokenStream input = host.lex(c.input);
        const TokenStream out = respanned(host, input);
        EXPECT_EQ(test::to_string(host.arena(), out), c.output);
        const Span anchor = input.first().stream().first().span();
        for (const Span s : test::all_spans(out)) {
            EXPECT_EQ(host.describe(s), host.describe(anchor));
        }
    }
    // Delimiters stay as they were.
    test::Host host;
    const TokenStream out = respanned(host, host.lex("(a) [x (y)]"));
    EXPECT_TRUE(out.first().is_group(Delimiter::Bracket));
    EXPECT_TRUE(out.first().stream()[1].is_group(Delimiter::Parenthesis));
}

TEST(RespanTo, AnchorSpan) {
    // Spans that do not join (different sources here, the compiler's
    // always): the first anchor token's span.
    {
        test::Host host;
        const Span a = host.span_at(0, 1, 1);
        const Span b = host.span_at(0, 1, 2);
        tt::TapeBuilder t(host.arena());
        t.open(Delimiter::Parenthesis, Span::call_site());
        t.ident("a", false, a);
        t.ident("b", false, b);
        t.close();
        t.ident("x", false, Span::call_site());
        EXPECT_EQ(host.describe(respanned(host, TokenStream(t.tape())).first().span()), "1:0..1");
    }
    // Spans that join: `a` through `b`.
    {
        test::Host host;
        EXPECT_EQ(host.describe(respanned(host, host.lex("(a b) x")).first().span()), "1:1..4");
    }
    // Empty anchor: the mixed site.
    {
        test::Host host;
        EXPECT_EQ(respanned(host, host.lex("() x")).first().span(), Span::mixed_site());
    }
    // An invisible group first: its contents alone decide, though `b`'s
    // span would join with `a`'s.
    {
        test::Host host;
        const TokenStream ab = host.lex("a b");
        tt::TapeBuilder t(host.arena());
        t.open(Delimiter::Parenthesis, Span::call_site());
        t.open(Delimiter::None, Span::call_site());
        t.ident("a", false, ab[0].span());
        t.close();
        t.ident("b", false, ab[1].span());
        t.close();
        t.ident("x", false, Span::call_site());
        EXPECT_EQ(host.describe(respanned(host, TokenStream(t.tape())).first().span()), "1:0..1");
    }
    // Invisible groups inside invisible groups are opened one after the
    // other; what follows the innermost first one joins.
    {
        test::Host host;
        const TokenStream ab = host.lex("a b");
        tt::TapeBuilder t(host.arena());
        t.open(Delimiter::Parenthesis, Span::call_site());
        t.open(Delimiter::None, Span::call_site());
        t.open(Delimiter::None, Span::call_site());
        t.ident("a", false, ab[0].span());
        t.ident("b", false, ab[1].span());
        t.close();
        t.close();
        t.close();
        t.ident("x", false, Span::call_site());
        EXPECT_EQ(host.describe(respanned(host, TokenStream(t.tape())).first().span()), "1:0..3");
    }
}

TEST(RespanTo, DeepNestingIsReSpannedAtEveryDepth) {
    constexpr int depth = 100000;
    test::Host host;
    const std::string text = "(a) " + std::string(depth, '[') + "x" + std::string(depth, ']');
    const TokenStream input = host.lex(text);
    const TokenStream out = respanned(host, input);
    const std::vector<Span> spans = test::all_spans(out);
    ASSERT_EQ(spans.size(), std::size_t{depth} + 1);
    const Span anchor = input.first().stream().first().span();
    for (const Span s : spans) {
        ASSERT_EQ(s, anchor);
    }
}

TEST(RespanTo, MalformedCallsAbortWithTheUsage) {
    for (const char* input : {"", "[a] b", "a b", "{a} b", "\"s\" b"}) {
        SCOPED_TRACE(input);
        test::Host host;
        const TokenStream in = host.lex(input);
        builder::Writer w(host.arena(), host.last_input());
        const uint32_t empty = w.size();
        Str abort;
        ASSERT_FALSE(codegen::respan_to_macro_impl(in, w, abort));
        EXPECT_EQ(test::view(abort), "Expected the macro to be called as `respan_to!((tokens) more tokens)`");
        EXPECT_EQ(w.size(), empty);  // nothing written
    }
}

}  // namespace
}  // namespace quillet
