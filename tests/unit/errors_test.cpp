// errors/: errors as data, and the accumulator that gathers them. Their
// `compile_error!` tokens are codegen's (pieces_test).
#include "errors/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "host.hpp"

namespace quillet {
namespace {

using test::view;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// Distinct handles let a comparison show which span ended up as start, as end, or in which
// message.
const Span S1 = Span::host(11);
const Span E1 = Span::host(12);
const Span S2 = Span::host(21);
const Span E2 = Span::host(22);

TEST(Error, NewHoldsOneMessageAtTheOneSpan) {
    test::Host host;
    const Error e(host.arena(), S1, "oops");
    ASSERT_EQ(e.count(), 1U);
    EXPECT_EQ(view(e[0].basic.msg), "oops");
    EXPECT_EQ(e[0].basic.start_span, S1);
    EXPECT_EQ(e[0].basic.end_span, S1);
    EXPECT_FALSE(e[0].basic.has_shown_token);
}

TEST(Error, TheMessageIsCopied) {
    test::Host host;
    std::string msg = "before";
    const Error e(host.arena(), S1, test::str(msg));
    // "after!" is as long as "before", so the assignment can overwrite the same buffer. An error
    // that merely pointed at the caller's text would then read "after!".
    msg = "after!";
    EXPECT_EQ(view(e[0].basic.msg), "before");
}

TEST(Error, SpannedHoldsTheStartAndTheEnd) {
    test::Host host;
    const Error e = Error::spanned(host.arena(), tt::Spans{S1, E1}, "m");
    EXPECT_EQ(e[0].basic.start_span, S1);
    EXPECT_EQ(e[0].basic.end_span, E1);
}

TEST(Error, CombineKeepsOrder) {
    test::Host host;
    Arena& a = host.arena();
    Error first(a, S1, "a");
    Error second(a, S2, "b");
    second.combine(Error(a, E2, "c"));
    // `second` holds two messages by now, so this links a whole list behind "a" and the count goes
    // from 1 to 3.
    first.combine(second);
    ASSERT_EQ(first.count(), 3U);
    EXPECT_EQ(view(first[0].basic.msg), "a");
    EXPECT_EQ(view(first[1].basic.msg), "b");
    EXPECT_EQ(view(first[2].basic.msg), "c");
    EXPECT_EQ(first[1].basic.start_span, S2);
    EXPECT_EQ(first[2].basic.start_span, E2);
    // Combining with nothing changes nothing; into nothing, takes the other.
    first.combine(Error());
    EXPECT_EQ(first.count(), 3U);
    // A default-made error has no messages and is given no arena, so combining into it must cope
    // with having no last message to append to.
    Error none;
    none.combine(first);
    EXPECT_EQ(none.count(), 3U);
    EXPECT_EQ(view(none[2].basic.msg), "c");
}

TEST(Error, DebugRendering) {
    test::Host host;
    Error e = Error::spanned(host.arena(), tt::Spans{Span::call_site(), Span::mixed_site()}, "x\"y");
    // The second message brings out the ", " between entries and the `Host(7)` form of a span,
    // beside the named call and mixed sites.
    e.combine(Error(host.arena(), Span::host(7), "z"));
    StrBuf out(host.arena());
    e.debug(out);
    EXPECT_EQ(view(out.str()),
              R"(Error { messages: [Basic { start_span: CallSite, end_span: MixedSite, msg: "x\"y" }, )"
              R"(Basic { start_span: Host(7), end_span: Host(7), msg: "z" }] })");
}

TEST(Error, ShowingAGroupRecordsWhichBytesShowIt) {
    test::Host host;
    const TokenStream input = host.lex("[x, y+1]");
    const TokenTree group = input.first();
    // The text after the token matters: with " here" behind it, a length that ran to the end of
    // the message would be wrong and the checks below would catch it.
    const Error e = Error::with_shown_token(host.arena(), group.span(), "found ", group, " here");
    const CompileError::Basic& m = e[0].basic;
    // The expected text is printed from the tree itself, so the test does not depend on how the
    // printer spaces `[x, y+1]`.
    const std::string shown = test::to_string(host.arena(), group);
    EXPECT_EQ(view(m.msg), "found " + shown + " here");
    EXPECT_EQ(m.start_span, group.span());
    ASSERT_TRUE(m.has_shown_token);
    // "found " takes 6 bytes, so the range starts at 6 and covers exactly the printed group.
    EXPECT_EQ(m.shown_token.offset, 6U);
    EXPECT_EQ(m.shown_token.length, shown.size());
    EXPECT_EQ(m.shown_token.handle, group.span().handle());
    EXPECT_EQ(view(m.msg).substr(m.shown_token.offset, m.shown_token.length), shown);
    // Other tokens display the same everywhere: nothing to substitute.
    const TokenStream ident = host.lex("x");
    EXPECT_FALSE(
        Error::with_shown_token(host.arena(), ident.first().span(), "found ", ident.first())[0].basic.has_shown_token);
    // Nor is there any for a group the core made (no host span).
    tt::TapeBuilder b(host.arena());
    // An empty bracket group, built by hand and closed before it is read; it is the first token on
    // the tape, hence index 0 below.
    b.open(tt::Delimiter::Bracket, Span::call_site());
    b.close();
    const TokenTree made(&b.tape(), 0);
    // The error itself is at a host span, S1, and still nothing is recorded: what decides is the
    // span of the group shown.
    EXPECT_FALSE(Error::with_shown_token(host.arena(), S1, "found ", made)[0].basic.has_shown_token);
}

// The accumulator of several errors of one operation.

static_assert(std::is_trivially_copyable_v<Option<Error>>);

TEST(LinearResult, GathersInPushOrderAndEmptiesOnTake) {
    test::Host host;
    Arena& a = host.arena();
    LinearResult r = LinearResult::ok(a);
    // An empty accumulator yields no value at all, not an error with zero messages.
    EXPECT_FALSE(r.take().has_value());
    r.push_err(Error(a, Span::host(1), "first"));
    Error two(a, Span::host(2), "second");
    two.combine(Error(a, Span::host(3), "third"));
    // An error of two messages is pushed as one, yet the result is a flat list: 1 + 2 gives 3.
    r.push_err(two);
    EXPECT_TRUE(r.has_error());
    Option<Error> all = r.take();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->count(), 3U);
    EXPECT_EQ(view((*all)[0].basic.msg), "first");
    EXPECT_EQ(view((*all)[1].basic.msg), "second");
    EXPECT_EQ(view((*all)[2].basic.msg), "third");
    EXPECT_EQ((*all)[2].basic.start_span, Span::host(3));
    // Taking leaves nothing held, so a second take is empty and `r` may go out of scope.
    EXPECT_FALSE(r.has_error());
    EXPECT_FALSE(r.take().has_value());
}

TEST(LinearResult, ReplaceHandsOutWhatWasHeld) {
    test::Host host;
    Arena& a = host.arena();
    LinearResult r(a, Error(a, Span::host(1), "old"));
    // Replacing swaps and does not combine: "old" comes back alone, and "new" is what the
    // accumulator holds next.
    Option<Error> old = r.replace(Error(a, Span::host(2), "new"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(view((*old)[0].basic.msg), "old");
    Option<Error> now = r.take();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(view((*now)[0].basic.msg), "new");
    // Swapping nothing for nothing is allowed too, and leaves `r` empty for its destructor.
    EXPECT_FALSE(r.replace(Option<Error>()).has_value());
}

TEST(LinearResult, MovingHandsTheErrorOver) {
    test::Host host;
    Arena& a = host.arena();
    LinearResult from = LinearResult::ok(a);
    from.push_err(Error(a, Span::host(1), "moved"));
    // `Option<Error>` is trivially copyable, so a memberwise move would leave the error in `from`
    // as well. With debug checks on, `from` would then die at the end of the test still holding
    // it.
    LinearResult to(std::move(from));
    EXPECT_FALSE(from.has_error());  // NOLINT(bugprone-use-after-move): moving empties it
    Option<Error> e = to.take();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(view((*e)[0].basic.msg), "moved");
}

TEST(LinearResult, DiscardingAnEmptyOneIsFine) {
    test::Host host;
    { LinearResult r = LinearResult::ok(host.arena()); }
    {
        // The inner scope runs the destructor before the test ends. Dropping the taken option is
        // fine; the check concerns what the accumulator still holds.
        LinearResult r = LinearResult::ok(host.arena());
        r.push_err(Error(host.arena(), Span::call_site(), "taken"));
        (void)r.take();
    }
    SUCCEED();
}

#ifdef QUILLET_DEBUG_CHECKS
TEST(LinearResultDeathTest, DiscardingAHeldErrorIsAnInternalFailure) {
    // The statement runs in a child process and must end it when `r` is destroyed. `host` is
    // declared first, so its arena outlives `r` and the held message can still be printed. The
    // expected text is a regular expression, hence the escaped braces and brackets.
    EXPECT_DEATH(
        {
            test::Host host;
            LinearResult r = LinearResult::ok(host.arena());
            r.push_err(Error(host.arena(), Span::call_site(), "lost"));
        },
        "Expected LinearResult to be handled: Error \\{ messages: \\[Basic \\{ start_span: CallSite, "
        "end_span: CallSite, msg: \"lost\" \\}\\] \\}");
}
#endif

}  // namespace
}  // namespace quillet
