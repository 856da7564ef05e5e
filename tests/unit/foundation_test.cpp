// The arena, the containers and the answer writer the whole core stands on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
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
