// Streams: cheap clones that copy only on write, assignment, and taking
// deep nesting apart without recursion.
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quillet::tt {
namespace {

TEST(TokenStream, ClonesShareUntilOneIsChanged) {
    TokenStream a = test::lex("x (y) z");
    TokenStream b = a;
    EXPECT_TRUE(a.shares_with(b));
    b.push(Ident("w"));
    EXPECT_FALSE(a.shares_with(b));
    EXPECT_EQ(a.to_string(), "x(y) z");
    EXPECT_EQ(b.to_string(), "x(y) z w");
}

TEST(TokenStream, AssignmentKeepsTheValue) {
    TokenStream a = test::lex("a b");
    const TokenStream& same = a;
    a = same;  // self-assignment
    EXPECT_EQ(a.to_string(), "a b");
    TokenStream c;
    c = a;
    a = TokenStream();
    EXPECT_EQ(c.to_string(), "a b");
    EXPECT_TRUE(a.empty());
    // Assigning a stream its own nested contents.
    TokenStream outer = test::lex("(q r)");
    outer = outer[0].group()->stream();
    EXPECT_EQ(outer.to_string(), "q r");
}

TEST(TokenStream, DeepNestingIsReleasedWithoutRecursion) {
    constexpr int depth = 100000;
    TokenStream inner = test::lex("x");
    for (int i = 0; i < depth; ++i) {
        TokenStream wrapped;
        wrapped.push(Group(i % 2 == 0 ? Delimiter::Bracket : Delimiter::None, std::move(inner)));
        inner = std::move(wrapped);
    }
    TokenStream shared_half = inner;  // a second owner keeps the whole chain alive
    inner = TokenStream();
    EXPECT_EQ(shared_half.size(), 1U);
    shared_half = TokenStream();  // the last owner lets go
    SUCCEED();
}

}  // namespace
}  // namespace quillet::tt
