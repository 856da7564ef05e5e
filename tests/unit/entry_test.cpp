// entry/: the C entry with its host, its statuses and its memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entry.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
#include "wire_test_helpers.h"

namespace quillet::wire {
namespace {

using entry::Expansion;
using entry::expected_answer;
using entry::Status;

// A host that counts its blocks, checks that each comes back with the size
// it was asked for, and can be told to run out of memory.
struct CountingHost {
    std::vector<std::pair<void*, std::size_t>> live;
    std::size_t allocs = 0;
    std::size_t fail_after = SIZE_MAX;
    bool bad_release = false;
    QuilletHost host{this, &alloc, &release, &fatal, nullptr, nullptr};

    static void* alloc(void* ctx, std::size_t size) {
        auto* self = static_cast<CountingHost*>(ctx);
        if (self->allocs++ >= self->fail_after) {
            return nullptr;
        }
        void* p = std::aligned_alloc(16, (size + 15) & ~std::size_t{15});
        self->live.emplace_back(p, size);
        return p;
    }
    static void release(void* ctx, void* block, std::size_t size) {
        auto* self = static_cast<CountingHost*>(ctx);
        for (auto it = self->live.begin(); it != self->live.end(); ++it) {
            if (it->first == block) {
                self->bad_release = self->bad_release || it->second != size;
                self->live.erase(it);
                std::free(block);
                return;
            }
        }
        self->bad_release = true;
    }
    [[noreturn]] static void fatal(void*, const char* message, std::size_t len) {
        std::fprintf(stderr, "host fatal: %.*s\n", static_cast<int>(len), message);
        std::abort();
    }
};

TEST(Entry, RunsTheMacroAndReportsItsAbort) {
    CountingHost counting;
    const QuilletHost* host = &counting.host;
    // respan_to!((a) b [c]): the further tokens come back with a's handle,
    // the group written out and the others as references to them.
    const Bytes input = Wire().open(0, 2).ident("a", 3).close().ident("b", 4).open(2, 5).ident("c", 6).close().bytes;
    Expansion out{};
    quillet_expand(host, MacroId::RespanTo, input.data(), input.size(), 7, &out);
    ASSERT_EQ(out.status, static_cast<std::uint32_t>(Status::Ok)) << message_of(out);
    const Bytes answer(out.data, out.data + out.len);
    EXPECT_EQ(answer, Wire().respanned(4, 3).open(2, 3).respanned(6, 3).close().bytes);
    // The writer's own buffer, handed over: only it outlives the call.
    EXPECT_EQ(out.owned, 1U);
    EXPECT_GE(out.capacity, out.len);
    ASSERT_EQ(counting.live.size(), 1U);
    EXPECT_EQ(counting.live[0].first, out.data);
    EXPECT_EQ(counting.live[0].second, out.capacity);
    quillet_free_expansion(host, &out);
    EXPECT_TRUE(counting.live.empty());
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.len, 0U);
    EXPECT_EQ(out.owned, 0U);

    const Bytes empty = Wire().bytes;
    quillet_expand(host, MacroId::RespanTo, empty.data(), empty.size(), 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::Abort));
    EXPECT_EQ(message_of(out), "Expected the macro to be called as `respan_to!((tokens) more tokens)`");
    EXPECT_EQ(out.owned, 1U);
    quillet_free_expansion(host, &out);

    quillet_expand(host, static_cast<MacroId>(kMacroCount), empty.data(), empty.size(), 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
    EXPECT_EQ(message_of(out), "unknown macro id " + std::to_string(kMacroCount));
    quillet_free_expansion(host, &out);

    quillet_expand(host, MacroId{}, nullptr, 100, 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
    EXPECT_EQ(message_of(out), "malformed input stream: stream shorter than its header");
    quillet_free_expansion(host, &out);

    EXPECT_TRUE(counting.live.empty());
    EXPECT_FALSE(counting.bad_release);
}

TEST(Entry, TakesAnAnswerAtItsLikelySizeAtOnce) {
    // The guess: bytes of answer per byte of input, by macro; bounded, and
    // none for an unknown macro.
    EXPECT_EQ(expected_answer(MacroId::FormatcpImpl, 100), 1600U);
    EXPECT_EQ(expected_answer(MacroId::RespanTo, 100), 100U);
    EXPECT_EQ(expected_answer(MacroId::WritecImpl, 1U << 30), 64U << 20);
    EXPECT_EQ(expected_answer(static_cast<MacroId>(kMacroCount), 100), 0U);

    // A re-spanning answers about as many bytes as it reads: a large one is
    // written into the one block it was given, which never had to grow.
    Wire wire;
    wire.open(0, 2).ident("a", 3).close();
    for (int i = 0; i < 3000; ++i) {
        wire.ident("b", 4);
    }
    const Bytes input = wire.bytes;
    CountingHost counting;
    Expansion out{};
    quillet_expand(&counting.host, MacroId::RespanTo, input.data(), input.size(), 5, &out);
    ASSERT_EQ(out.status, static_cast<std::uint32_t>(Status::Ok)) << message_of(out);
    EXPECT_GT(out.len, 4096U);
    EXPECT_EQ(out.capacity, input.size());
    quillet_free_expansion(&counting.host, &out);
    EXPECT_TRUE(counting.live.empty());
}

TEST(Entry, StaticAndOwnedResults) {
    const Bytes empty = Wire().bytes;
    // Without a host nothing can be allocated: a static message, which the
    // free leaves alone.
    Expansion out{};
    quillet_expand(nullptr, MacroId{}, empty.data(), empty.size(), 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
    EXPECT_EQ(out.owned, 0U);
    EXPECT_EQ(message_of(out), "no host given to the core");
    quillet_free_expansion(nullptr, &out);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.len, 0U);

    // With one, every result is a block of the host's.
    CountingHost counting;
    quillet_expand(&counting.host, static_cast<MacroId>(kMacroCount), empty.data(), empty.size(), 2, &out);
    EXPECT_EQ(out.owned, 1U);
    ASSERT_EQ(counting.live.size(), 1U);
    EXPECT_EQ(counting.live[0].first, out.data);
    // A free without the host cannot hand it back, and keeps it.
    quillet_free_expansion(nullptr, &out);
    EXPECT_EQ(out.owned, 1U);
    quillet_free_expansion(&counting.host, &out);
    EXPECT_TRUE(counting.live.empty());
    EXPECT_FALSE(counting.bad_release);

    // Null results are ignored.
    quillet_expand(&counting.host, MacroId{}, empty.data(), empty.size(), 2, nullptr);
    quillet_free_expansion(&counting.host, nullptr);
    EXPECT_TRUE(counting.live.empty());
}

TEST(EntryDeathTest, ExhaustedMemoryGoesToTheHostsFatal) {
    // Nothing leaves the call but through the host: memory that runs out at
    // any point of a call is reported to `fatal`, which does not return.
    // Unless the run chose a style (GTEST_DEATH_TEST_STYLE=fast under an
    // emulator, where the test program cannot be started again).
    if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Enough tokens that the tape outgrows the arena's own first bytes, so
    // both the arena and the answer ask the host.
    Wire wire;
    wire.open(0, 2).ident("a", 3).close();
    for (int i = 0; i < 300; ++i) {
        wire.ident("b", 4);
    }
    const Bytes input = wire.bytes;
    for (const std::size_t after : {0, 1}) {
        SCOPED_TRACE(after);
        EXPECT_DEATH(
            {
                CountingHost counting;
                counting.fail_after = after;
                Expansion out{};
                quillet_expand(&counting.host, MacroId::RespanTo, input.data(), input.size(), 6, &out);
            },
            "host fatal: out of memory");
    }
}

}  // namespace
}  // namespace quillet::wire
