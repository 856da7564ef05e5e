// Streams: cheap clones that copy only on write, assignment, and taking
// deep nesting apart without recursion.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.hpp"
#include "tt/shared.hpp"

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

// The handle under the streams: unique means one handle, the value dies
// with the last one, and counting holds up across threads.
TEST(Shared, CountsHandlesAndFreesWithTheLast) {
    struct Tracked {
        explicit Tracked(int& deaths) : deaths(&deaths) {}
        Tracked(const Tracked&) = delete;
        Tracked& operator=(const Tracked&) = delete;
        ~Tracked() { ++*deaths; }
        int* deaths;
    };
    int deaths = 0;
    {
        Shared<Tracked> a = Shared<Tracked>::make(deaths);
        EXPECT_TRUE(a.unique());
        Shared<Tracked> b = a;
        EXPECT_FALSE(a.unique());
        EXPECT_FALSE(b.unique());
        EXPECT_TRUE(a == b);
        Shared<Tracked> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_FALSE(b.unique());  // an empty handle is nobody's only handle
        c = Shared<Tracked>();
        EXPECT_TRUE(a.unique());
        const Shared<Tracked>& same = a;
        a = same;  // self-assignment keeps the value
        EXPECT_TRUE(a.unique());
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);

    Shared<Tracked> shared = Shared<Tracked>::make(deaths);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                Shared<Tracked> copy = shared;
                Shared<Tracked> again = copy;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_TRUE(shared.unique());
    shared = Shared<Tracked>();
    EXPECT_EQ(deaths, 2);
}

}  // namespace
}  // namespace quillet::tt
