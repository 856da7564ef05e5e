// `respan_to`: the re-spanned tokens and the abort on a malformed call.
#include <gtest/gtest.h>

#include "lib.hpp"
#include "respan_to_macro.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using test::host_tokens;
using test::lex;
using tt::Span;
using tt::TokenStream;

TokenStream respanned(const TokenStream& input) {
    auto out = respan_to(input);
    if (auto* abort = std::get_if<Abort>(&out)) {
        ADD_FAILURE() << abort->message;
        return {};
    }
    return std::get<TokenStream>(out);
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
        TokenStream input = host_tokens(c.input);
        TokenStream out = respanned(input);
        EXPECT_EQ(out.to_string(), c.output);
        const Span anchor = input[0].group()->stream()[0].span();
        for (Span s : test::all_spans(out)) {
            EXPECT_EQ(s, anchor);
        }
    }
    // Delimiters stay as they were.
    TokenStream out = respanned(host_tokens("(a) [x (y)]"));
    EXPECT_TRUE(out[0].is_group(tt::Delimiter::Bracket));
    EXPECT_TRUE(out[0].group()->stream()[1].is_group(tt::Delimiter::Parenthesis));
}

TEST(RespanTo, AnchorSpan) {
    // Host spans never join: the first anchor token's span.
    TokenStream host = host_tokens("(a b) x");
    EXPECT_EQ(respanned(host)[0].span(), host[0].group()->stream()[0].span());
    // Lexed spans join: `a` through `b`.
    EXPECT_EQ(respanned(lex("(a b) x"))[0].span(), Span::lexed(1, 1, 4));
    // Empty anchor: the mixed site.
    EXPECT_EQ(respanned(lex("() x"))[0].span(), Span::mixed_site());
    // An invisible group first: its contents alone decide.
    TokenStream anchor = test::stream_of({test::invisible(lex("a", 1)), lex("b", 2)[0]});
    TokenStream input = test::stream_of({tt::Group(tt::Delimiter::Parenthesis, anchor), lex("x", 3)[0]});
    EXPECT_EQ(respanned(input)[0].span(), Span::lexed(1, 0, 1));
}

TEST(RespanTo, MalformedCallsAbortWithTheUsage) {
    for (const char* input : {"", "[a] b", "a b", "{a} b", "\"s\" b"}) {
        SCOPED_TRACE(input);
        auto out = respan_to(lex(input));
        ASSERT_TRUE(std::holds_alternative<Abort>(out));
        EXPECT_EQ(std::get<Abort>(out).message,
                  "Expected the macro to be called as `respan_to!((tokens) more tokens)`");
    }
}

TEST(Entries, TableOrder) {
    const std::vector<std::string_view> expected = {"__concatcp_impl",   "__formatcp_impl",    "__formatc_impl",
                                                    "__formatc_if_impl", "__formatcp_if_impl", "__writec_impl",
                                                    "respan_to"};
    EXPECT_EQ(std::vector<std::string_view>(kMacroNames.begin(), kMacroNames.end()), expected);
    // Only respan_to aborts; the others answer a malformed call with tokens.
    for (int id = 0; id < 6; ++id) {
        EXPECT_TRUE(std::holds_alternative<TokenStream>(run_macro(static_cast<MacroId>(id), lex("[x]"))));
    }
}

}  // namespace
}  // namespace quillet
