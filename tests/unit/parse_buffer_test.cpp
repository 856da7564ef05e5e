// The parse buffer: look-ahead, expectation steps with their messages and
// spans, the unwrapping steps, and giving a tree one span.
#include <gtest/gtest.h>

#include <vector>

#include "parse_utils.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using test::host_tokens;
using test::invisible;
using test::lex;
using tt::Span;
using tt::TokenStream;

// Counts how often the wrapped iterator is asked, to show it is fused.
struct CountingIter {
    std::vector<int> items;
    std::size_t pos = 0;
    int* asks;
    std::optional<int> next() {
        ++*asks;
        if (pos >= items.size()) {
            return std::nullopt;
        }
        return items[pos++];
    }
    [[nodiscard]] std::pair<std::size_t, std::optional<std::size_t>> size_hint() const {
        return {items.size() - pos, items.size() - pos};
    }
};

TEST(Peekable2, LooksAheadTwoAndHandsOutInOrder) {
    int asks = 0;
    Peekable2<CountingIter> p(CountingIter{{1, 2, 3}, 0, &asks});
    EXPECT_EQ(*p.peek(), 1);
    EXPECT_EQ(*p.peek2(), 2);
    EXPECT_EQ(p.size_hint().first, 3U);
    EXPECT_EQ(*p.next(), 1);
    EXPECT_EQ(*p.next(), 2);
    EXPECT_EQ(*p.next(), 3);
    EXPECT_TRUE(p.is_empty());
    const int after_end = asks;
    EXPECT_FALSE(p.next().has_value());
    EXPECT_EQ(p.peek(), nullptr);
    EXPECT_EQ(asks, after_end);  // never asked again once it ended
}

TEST(Peekable2, Peek2OverOneItemKeepsIt) {
    int asks = 0;
    Peekable2<CountingIter> p(CountingIter{{7}, 0, &asks});
    EXPECT_EQ(p.peek2(), nullptr);
    EXPECT_EQ(*p.peek(), 7);
    EXPECT_EQ(*p.next(), 7);
    EXPECT_TRUE(p.is_empty());
}

struct StepCase {
    const char* input;
    char step;            // ',' ';': parse_punct; 'o': parse_opt_punct(','); 'i': parse_ident; 'p': parse_paren
    const char* message;  // empty: success
    int error_token;      // index of the token the error sits at; -1: mixed site
};

TEST(ParseBuffer, StepsFailWithTheirMessagesAtTheirTokens) {
    const StepCase cases[] = {
        {"", ',', "Expected a ',' token", -1},
        {";", ',', "Expected a ',' token", 0},
        {",", ',', "", 0},
        {"", 'o', "", 0},
        {";", 'o', "Expected a ',' token", 0},
        {"", 'i', "Expected an identifier", -1},
        {"1", 'i', "Expected an identifier", 0},
        {"r#type", 'i', "", 0},
        {"", 'p', "Expected parentheses, found nothing", -1},
        {"[a]", 'p', "Expected parentheses: found [a]", 0},
        {"a", 'p', "Expected parentheses: found a", 0},
        {"\"s\"", 'p', "Expected parentheses: found \"s\"", 0},
        {"(a, b)", 'p', "", 0},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.input);
        TokenStream tokens = host_tokens(c.input);
        ParseBuffer buf(tokens);
        std::optional<Error> error;
        switch (c.step) {
            case 'o': {
                auto r = buf.parse_opt_punct(',');
                if (!r)
                    error = std::move(r).error();
                break;
            }
            case 'i': {
                auto r = buf.parse_ident();
                if (!r)
                    error = std::move(r).error();
                break;
            }
            case 'p': {
                auto r = buf.parse_paren();
                if (!r)
                    error = std::move(r).error();
                break;
            }
            default: {
                auto r = buf.parse_punct(c.step);
                if (!r)
                    error = std::move(r).error();
            }
        }
        if (*c.message == '\0') {
            EXPECT_FALSE(error.has_value()) << error->debug();
            continue;
        }
        ASSERT_TRUE(error.has_value());
        ASSERT_EQ(error->messages().size(), 1U);
        const auto& m = error->messages()[0].basic;
        EXPECT_EQ(m.msg, c.message);
        const Span at = c.error_token < 0 ? Span::mixed_site() : tokens[static_cast<std::size_t>(c.error_token)].span();
        EXPECT_EQ(m.start_span, at);
        EXPECT_EQ(m.end_span, at);
        // A failing step has consumed the token it took.
        EXPECT_TRUE(buf.is_empty());
    }
}

TEST(ParseBuffer, ParenYieldsContentsAndLeavesTheRest) {
    TokenStream tokens = host_tokens("(a, b) c");
    ParseBuffer buf(tokens);
    Result<Parentheses> p = buf.parse_paren();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->contents.to_string(), "a, b");
    EXPECT_EQ(p->paren_span, tokens[0].span());
    EXPECT_EQ(buf.next()->ident()->name(), "c");
}

TEST(ParseBuffer, TokenStreamAndSpan) {
    {
        ParseBuffer buf{TokenStream()};
        auto [stream, spans] = buf.parse_token_stream_and_span();
        EXPECT_TRUE(stream.empty());
        EXPECT_EQ(spans.start, Span::call_site());
        EXPECT_EQ(spans.end, Span::call_site());
    }
    {
        // Host spans never join: start is the first token's.
        TokenStream tokens = host_tokens("a + [b]");
        ParseBuffer buf(tokens);
        auto [stream, spans] = buf.parse_token_stream_and_span();
        EXPECT_EQ(stream.size(), 3U);
        EXPECT_EQ(spans.start, tokens[0].span());
        EXPECT_EQ(spans.end, tokens[2].span());
        EXPECT_EQ(spans.joined(), tokens[0].span());
    }
    {
        // Lexed spans of one text join into the whole run.
        ParseBuffer buf(lex("a + [b]"));
        auto [stream, spans] = buf.parse_token_stream_and_span();
        EXPECT_EQ(spans.start, Span::lexed(1, 0, 7));
        EXPECT_EQ(spans.end, Span::lexed(1, 4, 7));
    }
}

// A step that takes one token and reports what the buffer held.
Result<std::string> take_one(ParseBuffer& buf) {
    std::optional<tt::TokenTree> t = buf.next();
    std::string rest;
    while (auto more = buf.next()) {
        rest += " " + more->to_string();
    }
    return (t ? t->to_string() : std::string("<none>")) + " |" + rest;
}

TEST(ParseBuffer, UnwrapTtOpensNestedInvisibleGroupsAndDropsTheRest) {
    // None( None( x ) ) y
    TokenStream input = test::stream_of({invisible(test::stream_of({invisible(lex("x"))})), lex("y")[0]});
    ParseBuffer buf(input);
    EXPECT_EQ(buf.parse_unwrap_tt(take_one).value(), "x |");
    EXPECT_EQ(buf.next()->to_string(), "y");

    // None( a b ), a step reading one token: `b` is dropped without error.
    ParseBuffer two(test::stream_of({invisible(lex("a b"))}));
    int calls = 0;
    auto one = [&calls](ParseBuffer& b) -> Result<Unit> {
        ++calls;
        (void)b.next();
        return Unit{};
    };
    EXPECT_TRUE(two.parse_unwrap_tt(one).ok());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(two.is_empty());
}

TEST(ParseBuffer, UnwrapParenAndUnwrapGroup) {
    ParseBuffer bracket(lex("[x] y"));
    EXPECT_EQ(bracket.parse_unwrap_paren(take_one).value(), "[x] | y");

    ParseBuffer paren(lex("(x z) y"));
    EXPECT_EQ(paren.parse_unwrap_paren(take_one).value(), "x | z");
    EXPECT_EQ(paren.next()->to_string(), "y");

    ParseBuffer not_group(lex("a b"));
    EXPECT_EQ(not_group.parse_unwrap_group(take_one).value(), "b |");

    ParseBuffer braced(test::stream_of({tt::Group(tt::Delimiter::Brace, test::stream_of({invisible(lex("q r"))}))}));
    EXPECT_EQ(braced.parse_unwrap_group(take_one).value(), "q | r");
}

TEST(SetSpanRecursive, EveryTokenAndDelimiterGetsTheSpan) {
    const Span s = Span::host(99);
    TokenStream out = set_span_recursive(host_tokens("(a [b])"), s);
    EXPECT_EQ(out.to_string(), "(a [b])");
    const std::vector<Span> spans = test::all_spans(out);
    EXPECT_EQ(spans.size(), 4U);
    for (Span got : spans) {
        EXPECT_EQ(got, s);
    }
    EXPECT_TRUE(out[0].group()->stream()[1].is_group(tt::Delimiter::Bracket));
}

TEST(SetSpanRecursive, HundredThousandDeep) {
    constexpr int depth = 100000;
    std::string text(depth, '(');
    text += "x";
    text.append(depth, ')');
    TokenStream deep = lex(text);
    TokenStream out = set_span_recursive(deep, Span::mixed_site());
    const TokenStream* level = &out;
    int seen = 0;
    while (!level->empty() && level->begin()->group() != nullptr) {
        EXPECT_EQ((*level)[0].span(), Span::mixed_site());
        level = &(*level)[0].group()->stream();
        ++seen;
    }
    EXPECT_EQ(seen, depth);
    EXPECT_EQ((*level)[0].span(), Span::mixed_site());
}

}  // namespace
}  // namespace quillet
