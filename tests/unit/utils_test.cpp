// The error accumulator and the placeholder identifier.
#include "utils.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using tt::Span;

TEST(LinearResult, GathersInPushOrderAndEmptiesOnTake) {
    LinearResult r = LinearResult::ok();
    EXPECT_FALSE(r.take().has_value());
    r.push_err(Error(Span::host(1), "first"));
    Error two(Span::host(2), "second");
    two.combine(Error(Span::host(3), "third"));
    r.push_err(std::move(two));
    std::optional<Error> all = r.take();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->messages().size(), 3U);
    EXPECT_EQ(all->messages()[0].basic.msg, "first");
    EXPECT_EQ(all->messages()[2].basic.msg, "third");
    EXPECT_FALSE(r.has_error());
}

TEST(LinearResult, ReplaceHandsOutWhatWasHeld) {
    LinearResult r(Error(Span::host(1), "old"));
    std::optional<Error> old = r.replace(Error(Span::host(2), "new"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->messages()[0].basic.msg, "old");
    EXPECT_EQ(r.take()->messages()[0].basic.msg, "new");
}

TEST(LinearResult, DiscardingAnEmptyOneIsFine) {
    { LinearResult r = LinearResult::ok(); }
    SUCCEED();
}

TEST(LinearResultDeathTest, DiscardingAHeldErrorIsAnInternalFailure) {
    EXPECT_DEATH(
        {
            LinearResult r = LinearResult::ok();
            r.push_err(Error(Span::call_site(), "lost"));
        },
        "Expected LinearResult to be handled");
}

TEST(DummyIdent, IsThePlainPlaceholderAtTheMixedSite) {
    tt::Ident a = dummy_ident();
    tt::Ident b = dummy_ident();
    EXPECT_EQ(a.name(), "__dummy__");
    EXPECT_EQ(b.name(), "__dummy__");
    EXPECT_FALSE(a.is_raw());
    EXPECT_EQ(a.span(), Span::mixed_site());
}

}  // namespace
}  // namespace quillet
