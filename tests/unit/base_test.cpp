// The base layer: the core's own integer types, the arena and its
// containers, the optional value and the byte scans.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "host.hpp"

namespace quillet {
namespace {

// The core's own fixed-width and size types are the standard library's
// (code that includes both sees one type, and no conversion between them),
// and their limits are the standard ones.
static_assert(std::is_same_v<quillet::uint8_t, std::uint8_t> && std::is_same_v<quillet::uint16_t, std::uint16_t> &&
              std::is_same_v<quillet::uint32_t, std::uint32_t> && std::is_same_v<quillet::uint64_t, std::uint64_t>);
static_assert(std::is_same_v<quillet::int8_t, std::int8_t> && std::is_same_v<quillet::int16_t, std::int16_t> &&
              std::is_same_v<quillet::int32_t, std::int32_t> && std::is_same_v<quillet::int64_t, std::int64_t>);
static_assert(std::is_same_v<quillet::size_t, std::size_t> && std::is_same_v<quillet::ptrdiff_t, std::ptrdiff_t> &&
              std::is_same_v<quillet::uintptr_t, std::uintptr_t>);
static_assert(kMaxU8 == UINT8_MAX && kMaxU16 == UINT16_MAX && kMaxU32 == UINT32_MAX && kMaxU64 == UINT64_MAX);
static_assert(kMaxI8 == INT8_MAX && kMaxI16 == INT16_MAX && kMaxI32 == INT32_MAX && kMaxI64 == INT64_MAX);
static_assert(kMaxSize == SIZE_MAX && kMaxPtrdiff == PTRDIFF_MAX);

TEST(Arena, GrowsInPlaceAndAcrossBlocks) {
    test::Host host;
    Vec<uint32_t> v;
    for (uint32_t i = 0; i < 100000; ++i) {
        v.push(host.arena(), i);
    }
    ASSERT_EQ(v.size(), 100000U);
    for (uint32_t i = 0; i < v.size(); ++i) {
        ASSERT_EQ(v[i], i);
    }
    StrBuf b(host.arena());
    b << Str("n=") << uint64_t{18446744073709551615ULL} << ' ' << -42 << ' ' << uint32_t{0};
    EXPECT_EQ(test::view(b.str()), "n=18446744073709551615 -42 0");
}

static_assert(std::is_trivially_copyable_v<Option<tt::TokenTree>>);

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

// The scans read sixteen bytes at a time: every position of a match within
// and across blocks, from every start, must give what a byte loop gives.
// The neighbours tried are the bytes one off the sought ones, high bytes
// and zeros.
TEST(ByteScans, AgreeWithAByteLoopAtEveryPosition) {
    const auto find_ref = [](const std::string& t, char a, char b, uint32_t from) {
        for (std::size_t i = from; i < t.size(); ++i) {
            if (t[i] == a || t[i] == b) {
                return static_cast<uint32_t>(i);
            }
        }
        return kNone;
    };
    const char fillers[] = {'.', 'z', '|', '\x7a', '\x7c', '\x01', '\0', '\xff', '\x80', '\xfb'};
    for (const char filler : fillers) {
        for (std::size_t len = 0; len <= 40; ++len) {
            for (std::size_t at = 0; at <= len; ++at) {
                // One `{` at `at` (none when at == len), a `}` further on
                // every third length.
                std::string t(len, filler);
                if (at < len) {
                    t[at] = '{';
                }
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
                    non_ascii = static_cast<unsigned char>(t[i]) >= 0x80 ? static_cast<uint32_t>(i) : kNone;
                }
                EXPECT_EQ(find_non_ascii(text), non_ascii);
                std::string high = t;
                if (at < len) {
                    high[at] = '\x80';
                }
                EXPECT_EQ(find_non_ascii(test::str(high)), at < len && non_ascii > at ? at : non_ascii);
            }
        }
    }
    // Every byte of a text equal to the one sought.
    const std::string same(19, '"');
    EXPECT_EQ(count_byte(test::str(same), '"'), 19U);
    EXPECT_EQ(find_either(test::str(same), '\\', '"', 11), 11U);
    EXPECT_EQ(count_byte(Str(), 'x'), 0U);
    // Counts run in chunks of lanes that are summed before they overflow.
    std::string many(100003, '{');
    for (std::size_t i = 0; i < many.size(); i += 7) {
        many[i] = 'a';
    }
    EXPECT_EQ(count_byte(test::str(many), '{'), 100003U - (100003U + 6) / 7);
    EXPECT_EQ(count_byte(test::str(many), 'a'), (100003U + 6) / 7);
    EXPECT_EQ(find_byte(Str(), 'x', 0), kNone);
}

#ifdef QUILLET_DEBUG_CHECKS
// An index past a Vec's end still lies inside its arena block, where the
// address sanitizer sees nothing: the debug-checks build stops there.
TEST(VecDeathTest, AnIndexPastTheEndStops) {
    test::Host host;
    Vec<uint32_t> v;
    v.push(host.arena(), 7);
    v.reserve(host.arena(), 64);  // room beyond the end, in the same block
    EXPECT_EQ(v[0], 7U);
    EXPECT_DEATH((void)v[1], "");
    EXPECT_DEATH((void)v[63], "");
    const Vec<uint32_t>& constant = v;
    EXPECT_DEATH((void)constant[1], "");
    Vec<uint32_t> empty;
    EXPECT_DEATH((void)empty.back(), "");
    EXPECT_DEATH(empty.pop(), "");
}
#endif

}  // namespace
}  // namespace quillet
