// Errors and their compile-error tokens; the entries' fallback blocks.
#include "error.hpp"

#include <gtest/gtest.h>

#include "lib.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using tt::Span;

// The four handles differ, so a span comparison tells a start from an end and the first error from
// the second.
const Span S1 = Span::host(11);
const Span E1 = Span::host(12);
const Span S2 = Span::host(21);
const Span E2 = Span::host(22);

TEST(Error, NewRendersOneInvocationAtTheOneSpan) {
    Error e(S1, "oops");
    tt::TokenStream out = e.to_compile_error();
    EXPECT_EQ(out.to_string(), R"((compile_error! ("oops")))");
    // With one span, start and end coincide, so the outer group, the name, the `!`, the
    // parentheses and the literal must agree on S1. The next test splits them apart.
    for (Span s : test::all_spans(out)) {
        EXPECT_EQ(s, S1);
    }
}

TEST(Error, SpannedPutsStartOnTheNameAndEndOnTheRest) {
    tt::TokenStream out = Error::spanned(Spans{S1, E1}, "m").to_compile_error();
    ASSERT_EQ(out.size(), 1U);
    const tt::Group& outer = *out[0].group();
    // Inside the outer group, index 0 is the `compile_error` name, 1 the `!`, and 2 the
    // parentheses holding the message literal. The first two carry the start span; the rest, and
    // the outer group itself, carry the end.
    const tt::TokenStream& call = outer.stream();
    EXPECT_EQ(outer.span(), E1);
    EXPECT_EQ(call[0].ident()->name(), "compile_error");
    EXPECT_EQ(call[0].span(), S1);
    EXPECT_EQ(call[1].span(), S1);
    EXPECT_EQ(call[2].span(), E1);
    EXPECT_EQ(call[2].group()->stream()[0].span(), E1);
}

TEST(Error, CombineKeepsOrderAndRendersEveryMessage) {
    Error first(S1, "a");
    Error second(S2, "b");
    // `second` already holds "b" and "c" when it is merged, so the merge must append its whole
    // list, not just its head: a, then b, c, giving 3.
    second.combine(Error(E2, "c"));
    first.combine(std::move(second));
    ASSERT_EQ(first.messages().size(), 3U);
    tt::TokenStream out = first.to_compile_error();
    EXPECT_EQ(out.to_string(), R"((compile_error! ("a")) (compile_error! ("b")) (compile_error! ("c")))");
    // `out[i]` is the outer group of message i. These errors have a single span each, so the group
    // shows which error it came from.
    EXPECT_EQ(out[1].span(), S2);
    EXPECT_EQ(out[2].span(), E2);
    // Rendering does not consume.
    EXPECT_EQ(first.to_compile_error().to_string(), out.to_string());
}

TEST(Error, MessageTextSurvivesQuoting) {
    struct Case {
        std::string msg;
        std::string literal;
    };
    // Quotes, backslashes and newlines come out escaped. The `é` stays as it is, and the `{` is
    // not doubled, since the literal is a plain message and not a format string.
    const Case cases[] = {
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"line\nbreak", R"("line\nbreak")"},
        {"é{", "\"é{\""},
    };
    for (const Case& c : cases) {
        tt::TokenStream out = Error(S1, c.msg).to_compile_error();
        const tt::Literal& lit = *out[0].group()->stream()[2].group()->stream()[0].literal();
        EXPECT_EQ(lit.to_string(), c.literal);
    }
}

TEST(Error, DebugRendering) {
    Error e = Error::spanned(Spans{Span::call_site(), Span::mixed_site()}, "x\"y");
    EXPECT_EQ(e.debug(), R"(Error { messages: [Basic { start_span: CallSite, end_span: MixedSite, msg: "x\"y" }] })");
}

TEST(Error, ShowingAGroupRecordsWhichBytesShowIt) {
    tt::TokenStream input = test::host_tokens("[x, y+1]");
    Error e = Error::showing_token(input[0].span(), "found ", input[0]);
    const tt::TokenStream out = e.to_compile_error();
    const tt::Literal& lit = *out[0].group()->stream()[2].group()->stream()[0].literal();
    ASSERT_TRUE(lit.shown_token().has_value());
    // The offset counts bytes of the unescaped message, without the opening quote of the literal:
    // "found " is 6 bytes, so the group starts at 6.
    EXPECT_EQ(lit.shown_token()->offset, 6U);
    EXPECT_EQ(lit.shown_token()->handle, input[0].span().handle());
    EXPECT_EQ(lit.string_value().substr(6, lit.shown_token()->length), input[0].to_string());
    // Other tokens display the same everywhere: nothing to substitute.
    tt::TokenStream ident = test::host_tokens("x");
    EXPECT_FALSE(Error::showing_token(ident[0].span(), "found ", ident[0]).messages()[0].basic.shown_token);
}

TEST(Fallback, EmptyStringBlockHoldsEveryMessage) {
    Error e(S1, "a");
    e.combine(Error(S2, "b"));
    tt::TokenStream out = compile_err_empty_str(std::move(e));
    ASSERT_EQ(out.size(), 1U);
    ASSERT_TRUE(out[0].is_group(tt::Delimiter::Brace));
    // The `""` after the `;` is the tail expression, so the block has a string value even though
    // it holds errors.
    EXPECT_EQ(out.to_string(), R"({ (compile_error! ("a")) (compile_error! ("b")); "" })");
    // The brace group sits at the call site, not at the span of either message.
    EXPECT_EQ(out[0].span(), Span::call_site());
}

TEST(Fallback, WriterBlockEndsInTheSuccessValue) {
    tt::TokenStream out = compile_err_writer(Error(S1, "a"));
    EXPECT_EQ(out.to_string(), R"({ (compile_error! ("a")); :: core :: result :: Result :: Ok(()) })");
    const tt::TokenStream& inner = out[0].group()->stream();
    // `;` then a lone `::` before `core`.
    ASSERT_TRUE(inner[1].is_punct(';'));
    // `::` is two punctuation tokens. The first must be Joint to bind to the second, otherwise
    // they would read as two single colons; the second is Alone because `core` follows.
    EXPECT_EQ(inner[2].punct()->spacing(), tt::Spacing::Joint);
    EXPECT_EQ(inner[3].punct()->spacing(), tt::Spacing::Alone);
    EXPECT_EQ(inner[4].ident()->name(), "core");
    // The last tree is the argument list of `Ok`. Its one element is an empty pair of parentheses,
    // the unit value.
    const tt::Group& ok = *inner[inner.size() - 1].group();
    ASSERT_EQ(ok.stream().size(), 1U);
    EXPECT_TRUE(ok.stream()[0].is_group(tt::Delimiter::Parenthesis));
    EXPECT_TRUE(ok.stream()[0].group()->stream().empty());
}

}  // namespace
}  // namespace quillet
