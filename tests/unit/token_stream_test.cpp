// Streams as ranges of one flat tape: a group's record before its contents
// and holding their end, so skipping a group is one step; the builder that
// writes tapes; and nesting 100,000 deep built, walked and printed without
// recursion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host.hpp"

namespace quillet::tt {
namespace {

using test::str;
using test::view;

// The kinds of a stream's top-level trees, in order: `g` `i` `p` `l`.
std::string kinds(TokenStream s) {
    std::string out;
    for (const TokenTree t : s) {
        out += "gipl"[static_cast<int>(t.kind())];
    }
    return out;
}

TEST(TokenStream, IsARangeOfTheTapeThatSkipsGroupsInOneStep) {
    test::Host host;
    const TokenStream s = host.lex("a (b [c] d) e {}");
    const Tape& tape = *s.tape();
    // a ( b [ c ] d ) e { }: 8 records, the groups' before their contents.
    ASSERT_EQ(tape.tokens.size(), 8U);
    EXPECT_EQ(s.begin_index(), 0U);
    EXPECT_EQ(s.end_index(), 8U);
    EXPECT_EQ(s.size(), 4U);
    EXPECT_EQ(kinds(s), "igig");

    const TokenTree paren = s[1];
    EXPECT_TRUE(paren.is_group(Delimiter::Parenthesis));
    EXPECT_EQ(paren.index(), 1U);
    EXPECT_EQ(paren.end(), 6U);  // just past `d`
    const TokenStream inner = paren.stream();
    EXPECT_EQ(inner.begin_index(), 2U);
    EXPECT_EQ(inner.end_index(), 6U);
    EXPECT_EQ(kinds(inner), "igi");
    EXPECT_EQ(inner[1].stream().size(), 1U);
    EXPECT_TRUE(inner[1].stream().first().is_ident(Str("c")));

    // first / rest walk the top level; the empty group's stream is empty.
    EXPECT_TRUE(s.first().is_ident(Str("a")));
    EXPECT_EQ(s.rest().first(), paren);
    EXPECT_TRUE(s.rest().rest().first().is_ident(Str("e")));
    const TokenStream last = s.rest().rest().rest();
    EXPECT_EQ(last.size(), 1U);
    EXPECT_TRUE(last.first().stream().empty());
    EXPECT_TRUE(last.rest().empty());
    EXPECT_EQ(test::to_string(host.arena(), s.rest()), "(b [c] d) e {}");
}

TEST(TokenStream, EmptyStreams) {
    const TokenStream none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0U);
    EXPECT_FALSE(none.begin() != none.end());
    test::Host host;
    const TokenStream blank = host.lex("  // nothing\n");
    EXPECT_TRUE(blank.empty());
    EXPECT_EQ(kinds(blank), "");
}

TEST(TokenTree, ReadsItsRecord) {
    test::Host host;
    const TokenStream s = host.lex("r#type x 'a += \"s\"x");
    ASSERT_EQ(kinds(s), "iipippl");
    EXPECT_TRUE(s[0].is_raw());
    EXPECT_EQ(view(s[0].text()), "type");
    EXPECT_FALSE(s[0].is_ident(Str("type")));  // `r#type` is not written `type`
    EXPECT_TRUE(s[1].is_ident(Str("x")));
    EXPECT_TRUE(s[2].is_punct('\''));
    EXPECT_EQ(s[2].spacing(), Spacing::Joint);
    EXPECT_EQ(s[4].spacing(), Spacing::Joint);
    EXPECT_EQ(s[5].spacing(), Spacing::Alone);
    EXPECT_TRUE(s[5].is_punct('='));
    EXPECT_EQ(view(s[6].text()), "\"s\"x");
    EXPECT_EQ(host.describe(s[6].span()), "1:15..19");
    // Trees are handles: equal when they name the same record.
    EXPECT_EQ(s[1], s.rest().first());
    EXPECT_FALSE(s[1] == s[2]);
}

TEST(TapeBuilder, WritesRecordsInOrderAndClosesGroups) {
    test::Host host;
    TapeBuilder b(host.arena());
    const std::string name = "name";
    b.ident(str(name), false, Span::host(9));
    b.open(Delimiter::Bracket, Span::mixed_site());
    EXPECT_EQ(b.depth(), 1U);
    b.punct('#', Spacing::Joint, Span::call_site());
    b.open(Delimiter::None, Span::call_site());
    b.close();
    b.literal(Str("1u8"), Span::host(12));
    b.close();
    EXPECT_EQ(b.depth(), 0U);
    b.ident(Str("fn"), true, Span::call_site());

    const Tape& tape = b.tape();
    ASSERT_EQ(tape.tokens.size(), 6U);
    const std::vector<uint32_t> ends = {1, 5, 3, 4, 5, 6};
    for (uint32_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(tape.tokens[i].end, ends[i]) << i;
    }
    EXPECT_EQ(tape.tokens[0].text, name.data());  // located, not copied
    EXPECT_EQ(tape.tokens[0].span, Span::host(9));
    EXPECT_EQ(tape.tokens[1].span, Span::mixed_site());
    const TokenStream s(tape);
    EXPECT_EQ(kinds(s), "igi");
    EXPECT_TRUE(s[2].is_raw());
    EXPECT_EQ(kinds(s[1].stream()), "pgl");
    EXPECT_TRUE(s[1].stream()[1].is_group(Delimiter::None));
    EXPECT_TRUE(s[1].stream()[1].stream().empty());
    EXPECT_EQ(test::to_string(host.arena(), s), "name [# 1u8] r#fn");
}

TEST(TapeBuilderDeathTest, ClosingWhatWasNeverOpenedIsAFault) {
    EXPECT_DEATH(
        {
            test::Host host;
            TapeBuilder b(host.arena());
            b.close();
        },
        "tape: a group closed that was never opened");
}

TEST(TokenStream, DeepNestingIsBuiltWalkedAndPrintedWithoutRecursion) {
    constexpr uint32_t depth = 100000;
    test::Host host;
    TapeBuilder b(host.arena());
    for (uint32_t i = 0; i < depth; ++i) {
        b.open(i % 2 == 0 ? Delimiter::Bracket : Delimiter::None, Span::call_site());
    }
    b.ident(Str("x"), false, Span::call_site());
    for (uint32_t i = 0; i < depth; ++i) {
        b.close();
    }
    const TokenStream top(b.tape());
    // The whole nest is one tree, skipped in one step.
    EXPECT_EQ(top.size(), 1U);
    EXPECT_TRUE(top.rest().empty());
    TokenStream level = top;
    uint32_t seen = 0;
    while (level.size() == 1 && level.first().is_group()) {
        EXPECT_EQ(level.first().end(), depth + 1);
        level = level.first().stream();
        ++seen;
    }
    EXPECT_EQ(seen, depth);
    EXPECT_TRUE(level.first().is_ident(Str("x")));
    // Invisible groups print nothing of their own.
    const std::string brackets(depth / 2, '[');
    const std::string closers(depth / 2, ']');
    EXPECT_EQ(test::to_string(host.arena(), top), brackets + "x" + closers);
    EXPECT_EQ(test::to_string(host.arena(), top.first()), brackets + "x" + closers);
}

}  // namespace
}  // namespace quillet::tt
