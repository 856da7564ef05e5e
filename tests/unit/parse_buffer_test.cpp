// The parse buffer: look-ahead, expectation steps with their messages and
// spans, the unwrapping steps, and giving input tokens one span.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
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
using tt::TokenTree;

// A member with its own copy constructor or destructor would stop the build here.
static_assert(std::is_trivially_copyable_v<ParseBuffer>, "buffers are kept in arena vectors");

TEST(TreeCursor, LooksAheadTwoAndHandsOutInOrder) {
    test::Host host;
    TreeCursor p(host.lex("1 2 3"));
    ASSERT_NE(p.peek(), nullptr);
    EXPECT_EQ(view(p.peek()->text()), "1");
    ASSERT_NE(p.peek2(), nullptr);
    EXPECT_EQ(view(p.peek2()->text()), "2");
    // Trees already looked at still count as unread: two peeks have happened and the hint is still
    // 3.
    EXPECT_EQ(p.size_hint().lower, 3U);
    ASSERT_TRUE(p.size_hint().upper.has_value());
    EXPECT_EQ(*p.size_hint().upper, 3U);
    for (const char* want : {"1", "2", "3"}) {
        Option<TokenTree> t = p.next();
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(view(t->text()), want);
    }
    EXPECT_TRUE(p.is_empty());
    EXPECT_EQ(p.size_hint().lower, 0U);
    // Once at the end it stays there.
    EXPECT_FALSE(p.next().has_value());
    // The second call past the end checks that reaching it has not upset the cursor's state.
    EXPECT_FALSE(p.next().has_value());
    EXPECT_EQ(p.peek(), nullptr);
    EXPECT_EQ(p.peek2(), nullptr);
}

TEST(TreeCursor, Peek2OverOneItemKeepsIt) {
    test::Host host;
    TreeCursor p(host.lex("7"));
    // The second tree is asked for before the first was ever peeked, so the cursor has to step
    // over 7 to find nothing, and must still hand out 7 afterwards.
    EXPECT_EQ(p.peek2(), nullptr);
    ASSERT_NE(p.peek(), nullptr);
    EXPECT_EQ(view(p.peek()->text()), "7");
    EXPECT_EQ(view(p.next()->text()), "7");
    EXPECT_TRUE(p.is_empty());
}

TEST(TreeCursor, AGroupIsOneItem) {
    test::Host host;
    TreeCursor p(host.lex("(a [b]) c"));
    const TokenTree* first = p.peek();
    // The pointer from peek() is read after this call, so looking one tree further has to leave
    // the earlier pointer usable.
    const TokenTree* second = p.peek2();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->is_group(Delimiter::Parenthesis));
    EXPECT_TRUE(second->is_ident("c"));
    // The hint counts top-level trees: the parenthesised group is one and c the other, whatever
    // the group holds.
    EXPECT_EQ(p.size_hint().lower, 2U);
    EXPECT_TRUE(p.next()->is_group());
    EXPECT_TRUE(p.next()->is_ident("c"));
    EXPECT_TRUE(p.is_empty());
}

struct StepCase {
    const char* input;
    char step;            // ',' ';': parse_punct; 'o': parse_opt_punct(','); 'i': parse_ident; 'p': parse_paren
    const char* message;  // empty: success
    int error_token;      // index of the top-level tree the error sits at; -1: mixed site
};

TEST(ParseBuffer, StepsFailWithTheirMessagesAtTheirTokens) {
    // Each input has at most one top-level tree, which is why the buffer must be empty after any
    // step, failed or not. Giving a case a second tree would break that shared check.
    const StepCase cases[] = {
        {"", ',', "Expected a ',' token", -1},
        {";", ',', "Expected a ',' token", 0},
        {",", ',', "", 0},
        {"", 'o', "", 0},
        {";", 'o', "Expected a ',' token", 0},
        {",", 'o', "", 0},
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
        test::Host host;
        const TokenStream tokens = host.lex(c.input);
        ParseBuffer buf(host.arena(), tokens);
        // Each branch copies error() out before looking at ok(), so a successful result must give
        // an empty error too; the check after the switch relies on it.
        Error error;
        switch (c.step) {
            case 'o': {
                auto r = buf.parse_opt_punct(',');
                error = r.error();
                if (r.ok()) {
                    // Optional means that the input may end here, not that another token may stand
                    // in the comma's place: empty input succeeds without a value, a comma succeeds
                    // with one, and a semicolon is an error.
                    EXPECT_EQ(r->has_value(), !tokens.empty());
                }
                break;
            }
            case 'i': {
                auto r = buf.parse_ident();
                error = r.error();
                if (r.ok()) {
                    // The name comes without its r# prefix, which is kept as the raw flag. These
                    // values are fixed because r#type is the one identifier case that succeeds;
                    // another would need its own expected name.
                    EXPECT_EQ(view(r->name), "type");
                    EXPECT_TRUE(r->raw);
                    EXPECT_EQ(r->span, tokens.first().span());
                }
                break;
            }
            case 'p': {
                auto r = buf.parse_paren();
                error = r.error();
                break;
            }
            default: {
                // The step character is itself the punctuation asked for, so a new letter in the
                // table needs its own branch or it ends up here.
                auto r = buf.parse_punct(c.step);
                error = r.error();
                if (r.ok()) {
                    EXPECT_EQ(*r, tokens.first());
                }
            }
        }
        // A step has consumed the token it took, failing or not.
        EXPECT_TRUE(buf.is_empty());
        // An empty message marks a case that must succeed, and the error checks further on are
        // skipped for it.
        if (*c.message == '\0') {
            EXPECT_TRUE(error.empty());
            continue;
        }
        ASSERT_EQ(error.count(), 1U);
        const CompileError::Basic& m = error[0].basic;
        EXPECT_EQ(view(m.msg), c.message);
        // With the input used up there is no token to point at, so the error falls back to the
        // mixed site; otherwise it sits on the tree that was refused.
        const Span at = c.error_token < 0 ? Span::mixed_site() : tokens[static_cast<uint32_t>(c.error_token)].span();
        EXPECT_EQ(host.describe(m.start_span), host.describe(at));
        EXPECT_EQ(m.start_span, at);
        EXPECT_EQ(m.end_span, at);
    }
}

TEST(ParseBuffer, ParenShowsTheGroupForTheHostToDisplay) {
    test::Host host;
    const TokenStream tokens = host.lex("[a ,b]");
    ParseBuffer buf(host.arena(), tokens);
    Result<Parentheses> r = buf.parse_paren();
    ASSERT_FALSE(r.ok());
    const CompileError::Basic& m = r.error()[0].basic;
    const std::string shown = test::to_string(host.arena(), tokens.first());
    EXPECT_EQ(view(m.msg), "Expected parentheses: found " + shown);
    ASSERT_TRUE(m.has_shown_token);
    // The prefix "Expected parentheses: found " is 28 characters long, so the shown tree starts
    // right behind it and runs to the end of the message. Rewording the prefix moves this offset.
    EXPECT_EQ(m.shown_token.offset, 28U);
    EXPECT_EQ(m.shown_token.length, shown.size());
    // The handle is that of the whole group's span, which ties the marked stretch of the message
    // to the refused tree.
    EXPECT_EQ(m.shown_token.handle, tokens.first().span().handle());
}

TEST(ParseBuffer, ParenYieldsContentsAndLeavesTheRest) {
    test::Host host;
    const TokenStream tokens = host.lex("(a, b) c");
    ParseBuffer buf(host.arena(), tokens);
    Result<Parentheses> p = buf.parse_paren();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(test::to_string(host.arena(), p->contents), "a, b");
    EXPECT_EQ(p->paren_span, tokens[0].span());
    // The span covers both parentheses, columns 0 to 6 of the input, although the contents come
    // without them.
    EXPECT_EQ(host.describe(p->paren_span), "1:0..6");
    EXPECT_TRUE(buf.next()->is_ident("c"));
}

TEST(ParseBuffer, TokenStreamAndSpan) {
    {
        test::Host host;
        ParseBuffer buf(host.arena(), TokenStream());
        const StreamAndSpans all = buf.parse_token_stream_and_span();
        EXPECT_TRUE(all.stream.empty());
        // With no tree to take a span from, both ends are the call site, unlike a step's
        // missing-token error, which uses the mixed site.
        EXPECT_EQ(all.spans.start, Span::call_site());
        EXPECT_EQ(all.spans.end, Span::call_site());
    }
    {
        // A host that cannot join spans (the compiler): start is the first
        // tree's span.
        test::Host host;
        const TokenStream tokens = host.lex("a + [b]");
        // The host table is copied and its join entry cleared, and the arena built on that copy is
        // what the buffer uses. The tokens still come from the ordinary host, so their spans are
        // real.
        QuilletHost no_join = host.host();
        no_join.join = nullptr;
        Arena arena(no_join);
        ParseBuffer buf(arena, tokens);
        const StreamAndSpans all = buf.parse_token_stream_and_span();
        EXPECT_EQ(all.stream.size(), 3U);
        EXPECT_EQ(all.spans.start, tokens[0].span());
        EXPECT_EQ(all.spans.end, tokens[2].span());
        // Joining falls back to the start span when the host offers no join, so the result covers
        // a alone and not the whole run.
        EXPECT_EQ(all.spans.joined(arena), tokens[0].span());
        EXPECT_TRUE(buf.is_empty());
    }
    {
        // Spans of one lexed text join into the whole run.
        test::Host host;
        const TokenStream tokens = host.lex("a + [b]");
        ParseBuffer buf(host.arena(), tokens);
        (void)buf.peek2();
        // Two trees have been looked at by now, and they must still be part of the stream that is
        // handed out.
        const StreamAndSpans all = buf.parse_token_stream_and_span();
        EXPECT_EQ(test::to_string(host.arena(), all.stream), "a + [b]");
        // The start has been widened to the whole run, columns 0 to 7, while the end stays the
        // span of the last tree, [b], at 4 to 7.
        EXPECT_EQ(host.describe(all.spans.start), "1:0..7");
        EXPECT_EQ(host.describe(all.spans.end), "1:4..7");
    }
    {
        // Only what is left is taken.
        test::Host host;
        ParseBuffer buf(host.arena(), host.lex("a b c"));
        (void)buf.next();
        const StreamAndSpans all = buf.parse_token_stream_and_span();
        EXPECT_EQ(test::to_string(host.arena(), all.stream), "b c");
        // The tree already taken does not count towards the join: with a gone, the run begins at b
        // in column 2.
        EXPECT_EQ(host.describe(all.spans.start), "1:2..5");
        EXPECT_EQ(host.describe(all.spans.end), "1:4..5");
    }
}

// A step that takes one token and reports what the buffer held.
Result<std::string> take_one(ParseBuffer& buf) {
    Option<TokenTree> t = buf.next();
    std::string rest;
    // Draining the buffer makes its limits visible. If the step was given a group's contents,
    // trees after the group are absent from the result and can still be read from the outer
    // buffer.
    while (Option<TokenTree> more = buf.next()) {
        rest += " " + test::to_string(buf.arena(), *more);
    }
    return (t ? test::to_string(buf.arena(), *t) : std::string("<none>")) + " |" + rest;
}

TEST(ParseBuffer, UnwrapTtOpensNestedInvisibleGroupsAndDropsTheRest) {
    test::Host host;
    // None( None( x ) ) y
    {
        const TokenStream input = test::Built(host)
                                      .open(Delimiter::None)
                                      .open(Delimiter::None)
                                      .add(host.lex("x"))
                                      .close()
                                      .close()
                                      .add(host.lex("y"))
                                      .stream();
        ParseBuffer buf(host.arena(), input);
        // Both invisible layers are opened, so the step sees x alone, and y stays in the outer
        // buffer for the next read.
        EXPECT_EQ(buf.parse_unwrap_tt(take_one).value(), "x |");
        EXPECT_TRUE(buf.next()->is_ident("y"));
    }
    // None( None( x ) z ) y: what follows an opened inner group goes with it.
    {
        const TokenStream input = test::Built(host)
                                      .open(Delimiter::None)
                                      .open(Delimiter::None)
                                      .add(host.lex("x"))
                                      .close()
                                      .add(host.lex("z"))
                                      .close()
                                      .add(host.lex("y"))
                                      .stream();
        ParseBuffer buf(host.arena(), input);
        // The step does not see z, or the result would be "x | z". The outer buffer moves on past
        // the whole outer group, so y comes next.
        EXPECT_EQ(buf.parse_unwrap_tt(take_one).value(), "x |");
        EXPECT_TRUE(buf.next()->is_ident("y"));
    }
    // No invisible group: the step runs on the buffer itself.
    {
        ParseBuffer buf(host.arena(), host.lex("(x) y"));
        // Since nothing was opened, the step drains the caller's own buffer and y is consumed with
        // it.
        EXPECT_EQ(buf.parse_unwrap_tt(take_one).value(), "(x) | y");
    }
    // None( a b ), a step reading one token: `b` is dropped without error.
    {
        ParseBuffer two(host.arena(), test::Built(host).open(Delimiter::None).add(host.lex("a b")).close().stream());
        // Counting the calls shows that the step runs once, and is not run again for the b it left
        // unread.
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
}

TEST(ParseBuffer, UnwrapTtHundredThousandDeep) {
    test::Host host;
    // Opening the groups with one nested call per level would need a hundred thousand stack
    // frames, so this guards against unwrapping by recursion.
    constexpr int depth = 100000;
    test::Built b(host);
    for (int i = 0; i < depth; ++i) {
        b.open(Delimiter::None);
    }
    b.add(host.lex("x"));
    // Each open needs its matching close, which leaves a single top-level tree with x at its
    // centre.
    for (int i = 0; i < depth; ++i) {
        b.close();
    }
    ParseBuffer buf(host.arena(), b.stream());
    EXPECT_EQ(buf.parse_unwrap_tt(take_one).value(), "x |");
    EXPECT_TRUE(buf.is_empty());
}

TEST(ParseBuffer, UnwrapParenAndUnwrapGroup) {
    // `@[ ... ]` is an invisible group. What the step took and saw, and the
    // tree left after the group, if any.
    struct Case {
        bool paren;  // parse_unwrap_paren, else parse_unwrap_group
        const char* input;
        const char* taken;
        const char* next;
    };
    // parse_unwrap_paren runs its step here when the next tree is no
    // parentheses, and opens an invisible group inside them too;
    // parse_unwrap_group takes and drops a tree that is no group.
    const Case cases[] = {
        {true, "[x] y", "[x] | y", nullptr}, {true, "(x z) y", "x | z", "y"},  {true, "(@[p q])", "p | q", nullptr},
        {false, "a b", "b |", nullptr},      {false, "", "<none> |", nullptr}, {false, "{@[q r]}", "q | r", nullptr},
        {false, "[s t] u", "s | t", "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::Host host;
        ParseBuffer buf(host.arena(), test::lex_invisible(host, c.input));
        EXPECT_EQ((c.paren ? buf.parse_unwrap_paren(take_one) : buf.parse_unwrap_group(take_one)).value(), c.taken);
        // A null next skips this check. Where a name is given, the tree behind the opened group
        // must not have been touched by the step.
        if (c.next != nullptr) {
            EXPECT_TRUE(buf.next()->is_ident(test::str(c.next)));
        }
    }
}

// A record parsed through the parse interface: one identifier, what is
// left stays unread.
struct OneIdent {
    tt::Ident name;
    static Result<OneIdent> parse(ParseBuffer& input) noexcept {
        // A failed parse_ident leaves parse at this line with its error, so the record is built
        // only from a real identifier.
        QUILLET_TRY_ASSIGN(const tt::Ident name, input.parse_ident());
        return OneIdent{name};
    }
};
// Having a static parse of this shape is what lets a type be used with parse_input; int has none
// and is turned down at compile time.
static_assert(Parsable<OneIdent>);
static_assert(!Parsable<int>);

TEST(ParseInput, RunsTheRecordsParseOnTheWholeInput) {
    test::Host host;
    // The unread def is no error: parse_input itself does not insist that the record uses up the
    // input.
    Result<OneIdent> ok = parse_input<OneIdent>(host.arena(), host.lex("abc def"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(view(ok->name.name), "abc");
    Result<OneIdent> bad = parse_input<OneIdent>(host.arena(), host.lex("1"));
    ASSERT_FALSE(bad.ok());
    // The message of the inner step reaches the caller unchanged, with nothing added about the
    // record.
    EXPECT_EQ(view(bad.error()[0].basic.msg), "Expected an identifier");
}

}  // namespace
}  // namespace quillet
