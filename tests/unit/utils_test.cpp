// The optional value, the error accumulator, the placeholder identifier and
// the byte scans.
#include "errors/errors.hpp"
#include "format_args/format_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "host.hpp"

namespace quillet {
namespace {

using test::view;
using tt::Span;

// Both payloads must stay copyable as raw bytes inside an Option. Giving Option, TokenTree or
// Error a non-trivial copy, move or destructor stops the build here.
static_assert(std::is_trivially_copyable_v<Option<tt::TokenTree>>);
static_assert(std::is_trivially_copyable_v<Option<Error>>);

TEST(Option, HoldsAValueOrNothing) {
    Option<uint32_t> none;
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_EQ(none.value_or(7), 7U);
    Option<uint32_t> some = 3U;
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(*some, 3U);
    EXPECT_EQ(some.value_or(7), 3U);
    some.reset();
    EXPECT_FALSE(some.has_value());
}

// Order is checked across both ways of adding: two pushes, the second carrying two messages, give
// three in one flat sequence. A take on an empty result yields nothing, both before the first push
// and after the error has been taken.
TEST(LinearResult, GathersInPushOrderAndEmptiesOnTake) {
    test::Host host;
    Arena& a = host.arena();
    LinearResult r = LinearResult::ok(a);
    EXPECT_FALSE(r.take().has_value());
    r.push_err(Error(a, Span::host(1), "first"));
    Error two(a, Span::host(2), "second");
    // Combined before the push, so the result receives "second" and "third" as one error and must
    // keep both.
    two.combine(Error(a, Span::host(3), "third"));
    r.push_err(two);
    EXPECT_TRUE(r.has_error());
    Option<Error> all = r.take();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->count(), 3U);
    EXPECT_EQ(view((*all)[0].basic.msg), "first");
    EXPECT_EQ(view((*all)[1].basic.msg), "second");
    EXPECT_EQ(view((*all)[2].basic.msg), "third");
    EXPECT_EQ((*all)[2].basic.start_span, Span::host(3));
    EXPECT_FALSE(r.has_error());
    EXPECT_FALSE(r.take().has_value());
}

// replace works in both directions with an optional error: it stores the new one and returns the
// previous one. The last line runs after take has emptied the result, so swapping nothing for
// nothing returns nothing.
TEST(LinearResult, ReplaceHandsOutWhatWasHeld) {
    test::Host host;
    Arena& a = host.arena();
    LinearResult r(a, Error(a, Span::host(1), "old"));
    Option<Error> old = r.replace(Error(a, Span::host(2), "new"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(view((*old)[0].basic.msg), "old");
    Option<Error> now = r.take();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(view((*now)[0].basic.msg), "new");
    EXPECT_FALSE(r.replace(Option<Error>()).has_value());
}

// The source has to end up empty, since both objects are destroyed at the end of the test and,
// with debug checks on, destroying one that still holds an error aborts.
TEST(LinearResult, MovingHandsTheErrorOver) {
    test::Host host;
    Arena& a = host.arena();
    LinearResult from = LinearResult::ok(a);
    from.push_err(Error(a, Span::host(1), "moved"));
    LinearResult to(std::move(from));
    EXPECT_FALSE(from.has_error());  // NOLINT(bugprone-use-after-move): moving empties it
    Option<Error> e = to.take();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(view((*e)[0].basic.msg), "moved");
}

// The inner blocks force each destructor to run before the test ends: one on a result that never
// held an error, one on a result emptied by take.
TEST(LinearResult, DiscardingAnEmptyOneIsFine) {
    test::Host host;
    { LinearResult r = LinearResult::ok(host.arena()); }
    {
        LinearResult r = LinearResult::ok(host.arena());
        r.push_err(Error(host.arena(), Span::call_site(), "taken"));
        (void)r.take();
    }
    SUCCEED();
}

#ifdef QUILLET_DEBUG_CHECKS
TEST(LinearResultDeathTest, DiscardingAHeldErrorIsAnInternalFailure) {
    // The abort comes from the destructor of r at the end of the block. The expected text is a
    // regular expression, hence the escaped braces and brackets.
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

TEST(DummyIdent, IsThePlainPlaceholderAtTheMixedSite) {
    const tt::Ident a = dummy_ident();
    const tt::Ident b = dummy_ident();
    EXPECT_EQ(view(a.name), "__dummy__");
    EXPECT_EQ(view(b.name), "__dummy__");
    EXPECT_FALSE(a.raw);
    EXPECT_TRUE(a.is("__dummy__"));
    EXPECT_EQ(a.span, Span::mixed_site());
}

// The scans read sixteen bytes at a time: every position of a match within
// and across blocks, from every start, must give what a byte loop gives.
// The neighbours tried are the bytes one off the sought ones, high bytes
// and zeros.
TEST(ByteScans, AgreeWithAByteLoopAtEveryPosition) {
    // The reference for the single-byte scans too, which pass the same byte twice. A start at or
    // past the end skips the loop and gives kNone.
    const auto find_ref = [](const std::string& t, char a, char b, uint32_t from) {
        for (std::size_t i = from; i < t.size(); ++i) {
            if (t[i] == a || t[i] == b) {
                return static_cast<uint32_t>(i);
            }
        }
        return kNone;
    };
    // '\xfb' is '{' (0x7b) with its top bit set, so a scan that dropped that bit would report a
    // false match.
    const char fillers[] = {'.', 'z', '|', '\x7a', '\x7c', '\x01', '\0', '\xff', '\x80', '\xfb'};
    for (const char filler : fillers) {
        // Lengths up to 40 cover the empty text, texts shorter than a block, and two full blocks
        // with an eight-byte tail.
        for (std::size_t len = 0; len <= 40; ++len) {
            for (std::size_t at = 0; at <= len; ++at) {
                // One `{` at `at` (none when at == len), a `}` further on
                // every third length.
                std::string t(len, filler);
                if (at < len) {
                    t[at] = '{';
                }
                // With len 30 and at 12, '{' is at 12 and '}' at 17, in the next block:
                // find_either gives 12 from the start and 17 from 13, whichever order the two
                // bytes are passed in.
                if (len % 3 == 0 && at + 5 < len) {
                    t[at + 5] = '}';
                }
                const Str text = test::str(t);
                SCOPED_TRACE(testing::Message() << "filler " << int(filler) << " len " << len << " at " << at);
                uint32_t count = 0;
                for (const char c : t) {
                    count += c == '{' ? 1 : 0;
                }
                EXPECT_EQ(count_byte(text, '{'), count);
                for (uint32_t from = 0; from <= len + 1; ++from) {
                    EXPECT_EQ(find_byte(text, '{', from), find_ref(t, '{', '{', from));
                    EXPECT_EQ(find_byte(text, '}', from), find_ref(t, '}', '}', from));
                    EXPECT_EQ(find_either(text, '{', '}', from), find_ref(t, '{', '}', from));
                    EXPECT_EQ(find_either(text, '}', '{', from), find_ref(t, '{', '}', from));
                }
                uint32_t non_ascii = kNone;
                for (std::size_t i = 0; i < t.size() && non_ascii == kNone; ++i) {
                    // The cast matters where char is signed: '\xff' would otherwise compare as -1
                    // and pass for ASCII.
                    non_ascii = static_cast<unsigned char>(t[i]) >= 0x80 ? static_cast<uint32_t>(i) : kNone;
                }
                EXPECT_EQ(find_non_ascii(text), non_ascii);
                std::string high = t;
                if (at < len) {
                    high[at] = '\x80';
                }
                // The planted high byte wins only if it comes before the first one already there.
                // This relies on kNone comparing greater than any index. With filler '\xff', at 0
                // moves the answer from 1 to 0, while at 3 leaves it at 0.
                EXPECT_EQ(find_non_ascii(test::str(high)), at < len && non_ascii > at ? at : non_ascii);
            }
        }
    }
    // Every byte of a text equal to the one sought.
    const std::string same(19, '"');
    EXPECT_EQ(count_byte(test::str(same), '"'), 19U);
    // The start lies inside the first block, so the matches at 0 to 10 must be ignored.
    EXPECT_EQ(find_either(test::str(same), '\\', '"', 11), 11U);
    EXPECT_EQ(count_byte(Str(), 'x'), 0U);
    // Counts run in chunks of lanes that are summed before they overflow.
    std::string many(100003, '{');
    // Replaces indices 0, 7, up to 100002, which is 14287 bytes, the (100003 + 6) / 7 expected
    // below. The 85716 left are over 5000 for each of sixteen lanes, far more than an eight-bit
    // counter holds.
    for (std::size_t i = 0; i < many.size(); i += 7) {
        many[i] = 'a';
    }
    EXPECT_EQ(count_byte(test::str(many), '{'), 100003U - (100003U + 6) / 7);
    EXPECT_EQ(count_byte(test::str(many), 'a'), (100003U + 6) / 7);
    EXPECT_EQ(find_byte(Str(), 'x', 0), kNone);
}

}  // namespace
}  // namespace quillet
