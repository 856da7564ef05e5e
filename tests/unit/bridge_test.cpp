// The host bridge: the wire codec, its checks on untrusted bytes, the entry
// and the guard that keeps exceptions from leaving it.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/wire.hpp"
#include "lib.hpp"
#include "test_support.hpp"

namespace quillet::bridge {
namespace {

using tt::Span;
using tt::TokenStream;
using Bytes = std::vector<std::uint8_t>;

// Writes wire streams by hand, so that tests can also write broken ones.
class Wire {
public:
    // The default header carries the magic and version that the decoder accepts, so Wire().bytes
    // alone is a valid empty stream.
    Wire() { header(kWireMagic, kWireVersion); }
    // Taking both header fields lets a test spoil one and keep the other right, so that a
    // rejection can be traced to that field.
    explicit Wire(std::uint32_t magic, std::uint16_t version) { header(magic, version); }

    // Every record except a shown string goes through here. UINT32_MAX as len_override means "use
    // the size of text"; another value is written as it stands while the text keeps its real
    // bytes. So rec(3, 0, 0, 2, "ab", 3) claims three bytes and supplies two. The sentinel itself
    // cannot be written as a length, which is why the huge-length case uses UINT32_MAX - 1.
    Wire& rec(std::uint8_t op, std::uint8_t a0, std::uint8_t a1, std::uint32_t span, std::string_view text = {},
              std::uint32_t len_override = UINT32_MAX) {
        const std::uint32_t len = len_override != UINT32_MAX ? len_override : static_cast<std::uint32_t>(text.size());
        const WireRecord r{op, a0, a1, 0, span, len};
        put(&r, sizeof r);
        put(text.data(), text.size());
        return *this;
    }
    // The delimiter codes are 0 for parentheses, 1 for braces, 2 for brackets and 3 for an
    // invisible group; 4 is used below as an invalid one.
    Wire& open(std::uint8_t delim, std::uint32_t span) { return rec(1, delim, 0, span); }
    // A closing record has no span of its own, so its span field stays 0.
    Wire& close() { return rec(2, 0, 0, 0); }
    // The bool can only become 0 or 1 in the first argument byte; a test that needs another flag
    // value has to call rec directly.
    Wire& ident(std::string_view name, std::uint32_t span, bool raw = false) { return rec(3, raw, 0, span, name); }
    // The character travels in the first argument byte and the spacing in the second, with no text
    // after the record.
    Wire& punct(char c, bool joint, std::uint32_t span) { return rec(4, static_cast<std::uint8_t>(c), joint, span); }
    Wire& literal(std::string_view text, std::uint32_t span) { return rec(5, 0, 0, span, text); }
    // The WireShown block sits between the record and the text, and the record's length counts the
    // text alone. A reader must therefore step over sizeof(WireShown) separately. This cannot go
    // through rec, which puts the text straight after the record.
    Wire& shown(std::string_view value, std::uint32_t span, WireShown s) {
        const WireRecord r{6, 0, 0, 0, span, static_cast<std::uint32_t>(value.size())};
        put(&r, sizeof r);
        put(&s, sizeof s);
        put(value.data(), value.size());
        return *this;
    }
    // Appends bytes with no record around them, which is how a test leaves a record or a WireShown
    // block half written.
    Wire& raw(Bytes b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }

    Bytes bytes;

private:
    void header(std::uint32_t magic, std::uint16_t version) {
        const WireHeader h{magic, version, 0};
        put(&h, sizeof h);
    }
    void put(const void* p, std::size_t n) {
        // An empty string_view may hold a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n == 0) {
            return;
        }
        // The old size is kept as an offset because resize may move the buffer; the destination
        // pointer is taken only after it.
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
};

// Returns the decoder's message, or an empty string when the bytes decode, so callers compare with
// "" to tell the two apart.
std::string decode_error(const Bytes& bytes, std::uint32_t span_count) {
    auto decoded = decode(bytes, span_count);
    if (auto* e = std::get_if<DecodeError>(&decoded)) {
        return e->message;
    }
    return {};
}

// A decoding error is recorded as a test failure and an empty stream is returned, so the calling
// test carries on and its later checks fail too.
TokenStream decoded(const Bytes& bytes, std::uint32_t span_count) {
    auto d = decode(bytes, span_count);
    if (auto* e = std::get_if<DecodeError>(&d)) {
        ADD_FAILURE() << e->message;
        return {};
    }
    return std::get<TokenStream>(std::move(d));
}

// Copies the result's bytes, so the string outlives quillet_bridge_free; the call itself has to
// come before the free. A zero length is answered without touching data.
std::string message_of(const QuilletExpansion& e) {
    return e.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(e.data), e.len);
}

// Every token kind, nested groups of every delimiter, a raw identifier, a
// joint punct and a shown-token message.
Wire every_kind() {
    // The handles used run from 0 to 13, so callers decode with a span count of 14. Handle 0 reads
    // back as the call site and 1 as the mixed site; host spans start at 2.
    Wire w;
    w.ident("let", 2)
        .ident("type", 3, true)
        .punct(':', true, 4)
        .punct(':', false, 5)
        .open(0, 6)
        .literal("\"a\\\"b\"", 7)
        .open(1, 8)
        .open(2, 9)
        .literal("0usize", 10)
        .close()
        .open(3, 11)
        .ident("\xc3\xa9t\xc3\xa9", 12)
        .close()
        .close()
        .close()
        .punct('\'', true, 13)
        .ident("a", 1)
        .shown("Expected: found [x]", 0, WireShown{9, 16, 3})
        .literal("'c'", 0);
    return w;
}

TEST(BridgeWire, DecodesEveryKindAndEncodesTheSameBytes) {
    const Wire w = every_kind();
    TokenStream stream = decoded(w.bytes, 14);
    EXPECT_EQ(tt::debug_string(stream),
              "Ident let @Host(2)\n"
              "Ident r#type @Host(3)\n"
              "Punct ':' Joint @Host(4)\n"
              "Punct ':' Alone @Host(5)\n"
              "Group Parenthesis @Host(6)\n"
              "  Literal \"a\\\"b\" @Host(7)\n"
              "  Group Brace @Host(8)\n"
              "    Group Bracket @Host(9)\n"
              "      Literal 0usize @Host(10)\n"
              "    Group None @Host(11)\n"
              "      Ident \xc3\xa9t\xc3\xa9 @Host(12)\n"
              "Punct ''' Joint @Host(13)\n"
              "Ident a @MixedSite\n"
              "Literal \"Expected: found [x]\" @CallSite\n"
              "Literal 'c' @CallSite\n");
    // Index 7 counts top-level trees only: the whole parenthesised group is one tree, at index 4.
    // The shown range {9, 16, 3} means handle 9 and the three bytes from offset 16 of the text,
    // which are "[x]".
    const tt::Literal* shown = stream[7].literal();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->shown_token());
    EXPECT_EQ(shown->shown_token()->handle, 9U);
    EXPECT_EQ(shown->string_value(), "Expected: found [x]");
    EXPECT_EQ(encode(stream), w.bytes);
}

TEST(BridgeWire, EncodesCoreSpansAsHandles) {
    // A lexed span has no place in the user's source: it goes out as the
    // call site, like the call site itself; host spans keep their handle.
    TokenStream stream = test::lex("a (b) c");
    // Only trees 0 and 2 get new spans. The group at index 1 and the b inside it keep their lexed
    // spans, and so are expected with handle 0.
    stream.make_mut()[0].set_span(Span::host(7));
    stream.make_mut()[2].set_span(Span::mixed_site());
    const Bytes out = encode(stream);
    EXPECT_EQ(out, Wire().ident("a", 7).open(0, 0).ident("b", 0).close().ident("c", 1).bytes);
    EXPECT_EQ(encode(TokenStream()), Wire().bytes);
}

TEST(BridgeWire, RejectsMalformedStreams) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t spans = 10;
    };
    // Most entries use the default span count of 10, where handle 9 is the last valid one and 10
    // is already out of range. The shown range {2, 1, 2} fails because 1 + 2 passes the end of the
    // two-byte value. The array is not const because the second entry is shortened after it is
    // built.
    Case cases[] = {
        {"empty", {}},
        {"truncated header", Wire().bytes},  // cut below
        {"bad magic", Wire(0x12345678, kWireVersion).bytes},
        {"other version", Wire(kWireMagic, kWireVersion + 1).bytes},
        {"truncated record", Wire().raw({3, 0, 0, 0, 2, 0}).bytes},
        {"op 0", Wire().rec(0, 0, 0, 2).bytes},
        {"op 7", Wire().rec(7, 0, 0, 2).bytes},
        {"span handle out of range", Wire().ident("a", 10).bytes},
        {"span count below two", Wire().bytes, 1},
        {"shown handle out of range", Wire().shown("ab", 0, WireShown{10, 0, 1}).bytes},
        {"shown range past the value", Wire().shown("ab", 0, WireShown{2, 1, 2}).bytes},
        {"truncated shown record", Wire().rec(6, 0, 0, 0).raw({1, 2}).bytes},
        {"huge text length", Wire().rec(5, 0, 0, 2, "1", UINT32_MAX - 1).bytes},
        {"text past the end", Wire().rec(3, 0, 0, 2, "ab", 3).bytes},
        {"overlong UTF-8", Wire().ident("\xc0\xaf", 2).bytes},
        {"surrogate in UTF-8", Wire().literal("\"\xed\xa0\x80\"", 2).bytes},
        {"lone continuation byte", Wire().ident("a\x80", 2).bytes},
        {"cut multibyte sequence", Wire().ident("a\xe2\x82", 2).bytes},
        {"above U+10FFFF", Wire().ident("\xf4\x90\x80\x80", 2).bytes},
        {"close without open", Wire().ident("a", 2).close().bytes},
        {"group left open", Wire().open(0, 2).open(1, 3).close().bytes},
        {"bad delimiter", Wire().open(4, 2).close().bytes},
        {"bad punct char", Wire().punct('a', false, 2).bytes},
        {"bad spacing", Wire().rec(4, '+', 2, 2).bytes},
        {"empty identifier", Wire().ident("", 2).bytes},
        {"raw flag not 0 or 1", Wire().rec(3, 2, 0, 2, "a").bytes},
        {"empty literal", Wire().literal("", 2).bytes},
        {"text on a punct", Wire().rec(4, '+', 0, 2, "x").bytes},
    };
    // Five bytes hold the magic and only part of the version, so the stream ends inside its
    // header.
    cases[1].bytes.resize(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stream is tried twice: on the decoder directly, then through the entry, where the
        // same fault has to surface as an InternalError. The macro id is a valid one, so the
        // failure comes from the bytes.
        EXPECT_NE(decode_error(c.bytes, c.spans), "");
        QuilletExpansion out{};
        quillet_bridge_expand(static_cast<std::uint32_t>(MacroId::RespanTo), c.bytes.data(), c.bytes.size(), c.spans,
                              &out);
        EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
        EXPECT_NE(message_of(out).find("malformed input"), std::string::npos) << message_of(out);
        quillet_bridge_free(&out);
        // Freeing also clears the pointer, so a stale address is not left in the result.
        EXPECT_EQ(out.data, nullptr);
    }
}

TEST(BridgeWire, EveryPrefixAndByteFlipIsHandled) {
    // Whatever the damage, decoding ends with an error or with a stream that
    // encodes back to exactly the bytes read (nothing was skipped or
    // invented); under the sanitizers this also shows that no byte is read
    // out of bounds.
    const Bytes good = every_kind().bytes;
    // Returns whether the bytes were accepted; accepted bytes must also encode back to themselves.
    auto check = [](const Bytes& bytes) {
        auto d = decode(bytes, 14);
        if (auto* s = std::get_if<TokenStream>(&d)) {
            EXPECT_EQ(encode(*s), bytes);
            return true;
        }
        return false;
    };
    std::size_t accepted = 0;
    for (std::size_t n = 0; n < good.size(); ++n) {
        accepted += check(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))) ? 1 : 0;
    }
    // Nine cuts qualify: the header alone, and the ends of the first eight top-level trees. The
    // ninth tree ends the full stream, which the loop does not reach.
    EXPECT_LT(accepted, 10U);  // only cuts between records at depth 0
    for (std::size_t i = 0; i < good.size(); ++i) {
        // The return value is ignored because some damage still leaves a valid stream: turning
        // handle 2 into 7 stays below 14. Such a stream only has to pass the round trip inside
        // check.
        for (const std::uint8_t value : {0x00, 0x07, 0x80, 0xff}) {
            Bytes damaged = good;
            damaged[i] = value;
            check(damaged);
        }
    }
}

TEST(BridgeWire, DeepNestingNeedsNoStack) {
    constexpr std::uint32_t depth = 100000;
    Wire w;
    for (std::uint32_t i = 0; i < depth; ++i) {
        // The remainder cycles through all four delimiter codes, so each kind of group is nested.
        w.open(i % 4, 2);
    }
    w.ident("x", 3);
    for (std::uint32_t i = 0; i < depth; ++i) {
        w.close();
    }
    {
        // The inner block destroys the stream here, so releasing a tree 100000 groups deep is
        // exercised along with decoding and encoding it.
        TokenStream stream = decoded(w.bytes, 4);
        EXPECT_EQ(encode(stream), w.bytes);
    }
    // The same depth left open: the half-built frames are released too.
    Bytes unclosed(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(w.bytes.size() / 2 + 6));
    // Opening and closing records are equally long, so half the bytes plus 6 ends within the lone
    // identifier between them, with every group open and none closed.
    EXPECT_NE(decode_error(unclosed, 4), "");
}

Outcome ok_outcome() {
    return Outcome{Status::Ok, Bytes{1, 2, 3}};
}

TEST(BridgeGuard, KeepsEveryExceptionInside) {
    struct Case {
        const char* name;
        Outcome (*body)();
        Status status;
        const char* message;  // contained in the result's bytes
    };
    // The bodies are plain function pointers, to which lambdas without captures convert. The
    // throwing ones spell out their return type, since a body that only throws would otherwise be
    // deduced as returning void.
    const Case cases[] = {
        {"no exception", ok_outcome, Status::Ok, "\x01\x02\x03"},
        {"runtime_error", []() -> Outcome { throw std::runtime_error("core broke"); }, Status::InternalError,
         "core broke"},
        {"bad_alloc", []() -> Outcome { throw std::bad_alloc(); }, Status::InternalError, "out of memory"},
        {"not an exception class", []() -> Outcome { throw 42; }, Status::InternalError, "unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuilletExpansion out{};
        // An exception that got past run_guarded would end this test early, so reaching the checks
        // below is part of what is tested.
        run_guarded(&out, c.body);
        EXPECT_EQ(out.status, static_cast<std::uint32_t>(c.status));
        EXPECT_NE(message_of(out).find(c.message), std::string::npos) << message_of(out);
        quillet_bridge_free(&out);
    }
}

TEST(BridgeEntry, RunsTheMacroAndReportsItsAbort) {
    // respan_to!((a) b [c]): the further tokens come back with a's handle.
    const Bytes input = Wire().open(0, 2).ident("a", 3).close().ident("b", 4).open(2, 5).ident("c", 6).close().bytes;
    QuilletExpansion out{};
    // The highest handle in the input is 6, hence a span count of 7.
    quillet_bridge_expand(static_cast<std::uint32_t>(MacroId::RespanTo), input.data(), input.size(), 7, &out);
    ASSERT_EQ(out.status, static_cast<std::uint32_t>(Status::Ok)) << message_of(out);
    const Bytes answer(out.data, out.data + out.len);
    // The leading group is consumed as the anchor and does not come back; b, the bracket group and
    // c all carry handle 3, taken from the a inside it.
    EXPECT_EQ(answer, Wire().ident("b", 3).open(2, 3).ident("c", 3).close().bytes);
    quillet_bridge_free(&out);

    const Bytes empty = Wire().bytes;
    // The stream is well formed but empty, so the macro itself runs and refuses it. That is
    // reported as Abort with the macro's own message, unlike the InternalError given for bytes
    // that do not decode.
    quillet_bridge_expand(static_cast<std::uint32_t>(MacroId::RespanTo), empty.data(), empty.size(), 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::Abort));
    EXPECT_EQ(message_of(out), "Expected the macro to be called as `respan_to!((tokens) more tokens)`");
    quillet_bridge_free(&out);

    // The input decodes, so the error can only concern the macro id. The result struct is reused,
    // which is why each call is followed by a free.
    quillet_bridge_expand(7, empty.data(), empty.size(), 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
    EXPECT_NE(message_of(out).find("unknown macro id 7"), std::string::npos);
    quillet_bridge_free(&out);

    // A null pointer with a nonzero length has to be turned into an error before a byte is read.
    quillet_bridge_expand(0, nullptr, 100, 2, &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
    quillet_bridge_free(&out);
}

}  // namespace
}  // namespace quillet::bridge
