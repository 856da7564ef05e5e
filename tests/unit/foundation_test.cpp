// The arena, the containers and the answer writer the whole core stands on.
#include <gtest/gtest.h>

#include "host.hpp"

namespace quillet {
namespace {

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

}  // namespace
}  // namespace quillet
