// wire/: the decoder and its checks on untrusted bytes, and the writer's
// encoding of streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/entry.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
#include "wire/wire.hpp"
#include "wire_test_helpers.h"

namespace quillet::wire {
namespace {

using entry::Expansion;
using entry::Status;

using tt::Span;
using tt::TokenStream;

Str str_of(const Bytes& b) {
    return Str(reinterpret_cast<const char*>(b.data()), static_cast<std::uint32_t>(b.size()));
}

// Decodes `bytes`; the error message, or "" on success.
std::string decode_into(test::Host& host, const Bytes& bytes, std::uint32_t span_count, TokenStream& out,
                        Texts texts = Texts::Required) {
    std::string error;
    if (!test::decode_copy(host, str_of(bytes), span_count, out, error, nullptr, texts)) {
        EXPECT_FALSE(error.empty());
        return error.empty() ? "(no message)" : error;
    }
    return {};
}

std::string decode_error(const Bytes& bytes, std::uint32_t span_count, Texts texts = Texts::Required) {
    test::Host host;
    TokenStream ignored;
    return decode_into(host, bytes, span_count, ignored, texts);
}

TokenStream decoded(test::Host& host, const Bytes& bytes, std::uint32_t span_count, Texts texts = Texts::Required) {
    TokenStream out;
    const std::string error = decode_into(host, bytes, span_count, out, texts);
    EXPECT_EQ(error, "");
    return out;
}

// The plain encoding of a stream: what the compiler side sends.
Bytes encode(Arena& arena, TokenStream stream) {
    builder::Writer w(arena);
    w.stream(stream);
    return Bytes(w.data(), w.data() + w.size());
}

// One line per token, nested groups indented: kind, text, spacing or
// delimiter, span.
std::string dump(const test::Host& host, TokenStream s) {
    static const char* const delimiters[] = {"Parenthesis", "Brace", "Bracket", "None"};
    std::string out;
    std::vector<std::uint32_t> ends;
    for (std::uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        while (!ends.empty() && ends.back() == i) {
            ends.pop_back();
        }
        const tt::TokenTree t(s.tape(), i);
        out += std::string(2 * ends.size(), ' ');
        switch (t.kind()) {
            case tt::Kind::Group:
                out += std::string("Group ") + delimiters[static_cast<int>(t.delimiter())];
                ends.push_back(t.end());
                break;
            case tt::Kind::Ident:
                out += "Ident " + std::string(t.is_raw() ? "r#" : "") + std::string(test::view(t.text()));
                break;
            case tt::Kind::Punct:
                out += std::string("Punct '") + t.as_char() + "' " +
                       (t.spacing() == tt::Spacing::Joint ? "Joint" : "Alone");
                break;
            case tt::Kind::Literal:
                out += "Literal " + std::string(test::view(t.text()));
                break;
        }
        out += " @" + host.describe(t.span()) + "\n";
    }
    return out;
}

// Every token kind, nested groups of every delimiter, a raw identifier, a
// joint punct and a shown-token message; `shown_as_literal` writes the
// message as the plain literal a reader makes of it.
Wire every_kind(bool shown_as_literal = false) {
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
        .literal("\"0123456789abcdefghij\xc3\xa9\"", 12)
        .close()
        .close()
        .close()
        .punct('\'', true, 13)
        .ident("a", 1);
    if (shown_as_literal) {
        w.literal("\"Expected: found [x]\"", 0);
    } else {
        w.shown("Expected: found [x]", 0, WireShownToken{9, 16, 3});
    }
    w.literal("'c'", 0);
    return w;
}

TEST(Wire, DecodesEveryKindInPlace) {
    test::Host host;
    const Wire w = every_kind();
    const TokenStream stream = decoded(host, w.bytes, 14);
    EXPECT_EQ(dump(host, stream),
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
              "      Literal \"0123456789abcdefghij\xc3\xa9\" @Host(12)\n"
              "Punct ''' Joint @Host(13)\n"
              "Ident a @MixedSite\n"
              "Literal \"Expected: found [x]\" @CallSite\n"
              "Literal 'c' @CallSite\n");
    // Top-level trees skip their groups' contents.
    EXPECT_EQ(stream.size(), 9U);
    EXPECT_EQ(stream[4].stream().size(), 2U);

    // Texts are located in the bytes read, not copied.
    const Str kept = host.arena().copy(str_of(w.bytes));
    tt::Tape tape;
    Str error;
    ASSERT_TRUE(decode(host.arena(), kept, 14, tape, error));
    for (const tt::Token& t : tape.tokens) {
        if (t.kind == tt::Kind::Ident || (t.kind == tt::Kind::Literal && t.span.handle() != 0)) {
            EXPECT_GE(t.text, kept.begin());
            EXPECT_LE(t.text + t.len, kept.end());
        }
    }

    // The message becomes the string literal of its value; everything else
    // encodes back to the same bytes.
    EXPECT_EQ(encode(host.arena(), stream), every_kind(true).bytes);
}

TEST(Wire, EncodesSpansAsHandles) {
    // Call site, mixed site and host spans go out as their handles.
    test::Host host;
    tt::TapeBuilder b(host.arena());
    b.ident("a", false, Span::host(7));
    b.open(tt::Delimiter::Parenthesis, Span::call_site());
    b.ident("b", false, Span::call_site());
    b.close();
    b.ident("c", false, Span::mixed_site());
    EXPECT_EQ(encode(host.arena(), TokenStream(b.tape())),
              Wire().ident("a", 7).open(0, 0).ident("b", 0).close().ident("c", 1).bytes);
    // Lexed tokens carry their host handles, from 2 in tape order.
    EXPECT_EQ(encode(host.arena(), host.lex("a (b) c")),
              Wire().ident("a", 2).open(0, 3).ident("b", 4).close().ident("c", 5).bytes);
    EXPECT_EQ(encode(host.arena(), TokenStream()), Wire().bytes);
}

TEST(Wire, RejectsMalformedStreams) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
        std::uint32_t spans = 10;
        // Malformed only where texts are read: a macro that reads none takes it.
        bool texts_only = false;
    };
    Case cases[] = {
        {"empty", {}, "stream shorter than its header"},
        {"truncated header", Wire().bytes, "stream shorter than its header"},  // cut below
        {"bad magic", Wire(0x12345678, kWireVersion).bytes, "stream does not start with the wire magic"},
        {"other version", Wire(kWireMagic, kWireVersion + 1).bytes, "wire version 3, expected 2"},
        {"reserved header field", Wire().bytes, "reserved header field set to 1, expected 0"},  // set below
        {"truncated record", Wire().raw({3, 0, 0, 0, 2, 0}).bytes, "truncated record (record at byte 8)"},
        {"reserved record byte", Wire().raw({4, '+', 0, 1, 2, 0, 0, 0, 0, 0, 0, 0}).bytes,
         "reserved byte set (record at byte 8)"},
        {"op 0", Wire().rec(0, 0, 0, 2).bytes, "unknown op 0 (record at byte 8)"},
        {"op 7", Wire().rec(7, 0, 0, 2).bytes, "bad input-tree reference (record at byte 8)"},
        {"op 200", Wire().rec(200, 0, 0, 2).bytes, "unknown op 200 (record at byte 8)"},
        {"span handle out of range", Wire().ident("a", 10).bytes, "span handle 10 out of range (record at byte 8)"},
        {"span count below two", Wire().bytes, "span count 1 leaves no room for call and mixed site", 1},
        {"shown handle out of range", Wire().shown("ab", 0, WireShownToken{10, 0, 1}).bytes,
         "bad shown-token record (record at byte 8)"},
        {"shown range past the value", Wire().shown("ab", 0, WireShownToken{2, 1, 2}).bytes,
         "bad shown-token record (record at byte 8)"},
        {"truncated shown record", Wire().rec(6, 0, 0, 0).raw({1, 2}).bytes,
         "truncated shown-token record (record at byte 8)"},
        {"huge text length", Wire().rec(5, 0, 0, 2, "1", UINT32_MAX - 1).bytes,
         "text runs past the end of the stream (record at byte 8)"},
        {"text past the end", Wire().rec(3, 0, 0, 2, "ab", 3).bytes,
         "text runs past the end of the stream (record at byte 8)"},
        {"overlong UTF-8", Wire().ident("\xc0\xaf", 2).bytes, "text is not valid UTF-8 (record at byte 8)"},
        {"surrogate in UTF-8", Wire().literal("\"\xed\xa0\x80\"", 2).bytes,
         "text is not valid UTF-8 (record at byte 8)"},
        {"lone continuation byte", Wire().ident("a\x80", 2).bytes, "text is not valid UTF-8 (record at byte 8)"},
        {"cut multibyte sequence", Wire().ident("a\xe2\x82", 2).bytes, "text is not valid UTF-8 (record at byte 8)"},
        {"above U+10FFFF", Wire().ident("\xf4\x90\x80\x80", 2).bytes, "text is not valid UTF-8 (record at byte 8)"},
        {"invalid UTF-8 in a message", Wire().shown("\xff", 0, WireShownToken{2, 0, 0}).bytes,
         "text is not valid UTF-8 (record at byte 8)"},
        {"invalid UTF-8 after a long ASCII run",
         Wire().literal("\"0123456789abcdefghij\xc3\xa9\xed\xa0\x80\"", 2).bytes,
         "text is not valid UTF-8 (record at byte 8)"},
        {"close without open", Wire().ident("a", 2).close().bytes, "group close without open (record at byte 21)"},
        {"close with a span", Wire().open(0, 2).rec(2, 0, 0, 3).bytes, "bad group close (record at byte 20)"},
        {"group left open", Wire().open(0, 2).open(1, 3).close().bytes,
         "1 group(s) left open at the end of the stream"},
        {"bad delimiter", Wire().open(4, 2).close().bytes, "bad group delimiter (record at byte 8)"},
        {"bad punct char", Wire().punct('a', false, 2).bytes, "bad punctuation (record at byte 8)"},
        {"punct char 0", Wire().punct(0, false, 2).bytes, "bad punctuation (record at byte 8)"},
        {"bad spacing", Wire().rec(4, '+', 2, 2).bytes, "bad punctuation (record at byte 8)"},
        {"empty identifier", Wire().ident("", 2).bytes, "bad identifier (record at byte 8)", 10, true},
        {"raw flag not 0 or 1", Wire().rec(3, 2, 0, 2, "a").bytes, "bad identifier (record at byte 8)"},
        {"empty literal", Wire().literal("", 2).bytes, "bad literal (record at byte 8)", 10, true},
        {"empty literal in a group", Wire().open(0, 2).literal("", 3).close().bytes, "bad literal (record at byte 20)",
         10, true},
        // A text-less token is only ever answered by its own handle (2 and
        // its place in the stream): anywhere else it is malformed for every
        // macro.
        {"text-less identifier off its own handle", Wire().ident("", 3).bytes, "bad identifier (record at byte 8)"},
        {"text-less identifier at the call site", Wire().ident("", 0).bytes, "bad identifier (record at byte 8)"},
        {"text-less literal off its own handle", Wire().ident("a", 2).literal("", 2).bytes,
         "bad literal (record at byte 21)"},
        {"text-less identifier at its group's handle", Wire().open(0, 2).ident("", 2).close().bytes,
         "bad identifier (record at byte 20)"},
        {"text-less literal with a hint", Wire().rec(5, 1, 0, 2).bytes, "bad literal (record at byte 8)"},
        {"text-less raw flag not 0 or 1", Wire().rec(3, 2, 0, 2).bytes, "bad identifier (record at byte 8)"},
        {"text on a punct", Wire().rec(4, '+', 0, 2, "x").bytes,
         "text length on an op without text (record at byte 8)"},
    };
    cases[1].bytes.resize(5);
    // The header's fields are in the host's byte order, like the rest of it.
    const std::uint16_t reserved = 1;
    std::memcpy(&cases[4].bytes[QUILLET_OFFSETOF(WireHeader, reserved)], &reserved, sizeof reserved);
    test::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_error(c.bytes, c.spans), c.message);
        if (!c.texts_only) {
            EXPECT_EQ(decode_error(c.bytes, c.spans, Texts::Optional), c.message);
        }
        // Every macro of the table refuses it, but a macro that reads no
        // texts takes what is malformed only where texts are read.
        for (std::uint32_t id = 0; id < kMacroCount; ++id) {
            if (c.texts_only && !kMacroReadsTexts[id]) {
                continue;
            }
            SCOPED_TRACE(test::view(kMacroNames[id]));
            Expansion out{};
            quillet_expand(&host.host(), static_cast<MacroId>(id), c.bytes.data(), c.bytes.size(), c.spans, &out);
            EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::InternalError));
            EXPECT_EQ(message_of(out), std::string("malformed input stream: ") + c.message);
            EXPECT_EQ(out.owned, 1U);
            quillet_free_expansion(&host.host(), &out);
            EXPECT_EQ(out.data, nullptr);
        }
    }
}

// `respan_to!((a) b r#type [1u8 ("s" {'c'})] :: 'x 2.5)` as the compiler
// side sends it: with `texts`, or without (the identifiers' and literals'
// records empty, no raw flag). Every token carries its own handle.
Wire respan_call(bool texts) {
    const auto t = [texts](std::string_view text) { return texts ? text : std::string_view(); };
    Wire w;
    w.open(0, 2)
        .ident(t("a"), 3)
        .close()
        .ident(t("b"), 4)
        .ident(t("type"), 5, texts)
        .open(2, 6)
        .literal(t("1u8"), 7)
        .open(0, 8)
        .literal(t("\"s\""), 9)
        .open(1, 10)
        .literal(t("'c'"), 11)
        .close()
        .close()
        .close()
        .punct(':', true, 12)
        .punct(':', false, 13)
        .punct('\'', true, 14)
        .ident(t("x"), 15)
        .literal(t("2.5"), 16);
    return w;
}

TEST(Wire, TextlessInputOnlyForAMacroThatReadsNoTexts) {
    const Bytes bare = respan_call(false).bytes;
    const Bytes full = respan_call(true).bytes;
    constexpr std::uint32_t spans = 17;
    {
        test::Host host;
        EXPECT_EQ(dump(host, decoded(host, bare, spans, Texts::Optional)),
                  "Group Parenthesis @Host(2)\n"
                  "  Ident  @Host(3)\n"
                  "Ident  @Host(4)\n"
                  "Ident  @Host(5)\n"
                  "Group Bracket @Host(6)\n"
                  "  Literal  @Host(7)\n"
                  "  Group Parenthesis @Host(8)\n"
                  "    Literal  @Host(9)\n"
                  "    Group Brace @Host(10)\n"
                  "      Literal  @Host(11)\n"
                  "Punct ':' Joint @Host(12)\n"
                  "Punct ':' Alone @Host(13)\n"
                  "Punct ''' Joint @Host(14)\n"
                  "Ident  @Host(15)\n"
                  "Literal  @Host(16)\n");
    }
    EXPECT_EQ(decode_error(bare, spans), "bad identifier (record at byte 20)");
    // A stream with texts reads alike either way.
    {
        test::Host host;
        const std::string with_texts = dump(host, decoded(host, full, spans));
        EXPECT_EQ(dump(host, decoded(host, full, spans, Texts::Optional)), with_texts);
    }

    // Through the entry: the macro that reads no texts answers both streams
    // with the same bytes, every token by its handle at the anchor's span;
    // every other macro refuses the text-less one as malformed.
    test::Host host;
    const auto expand = [&host](MacroId id, const Bytes& input, std::uint32_t& status) {
        Expansion out{};
        quillet_expand(&host.host(), id, input.data(), input.size(), spans, &out);
        status = out.status;
        const std::string answer = message_of(out);
        quillet_free_expansion(&host.host(), &out);
        return answer;
    };
    std::uint32_t texts_free = 0;
    for (std::uint32_t row = 0; row < kMacroCount; ++row) {
        const auto id = static_cast<MacroId>(row);
        SCOPED_TRACE(test::view(kMacroNames[row]));
        std::uint32_t status = 99;
        const std::string answer = expand(id, bare, status);
        if (kMacroReadsTexts[row]) {
            EXPECT_EQ(status, static_cast<std::uint32_t>(Status::InternalError));
            EXPECT_EQ(answer, "malformed input stream: bad identifier (record at byte 20)");
            continue;
        }
        ++texts_free;
        EXPECT_EQ(status, static_cast<std::uint32_t>(Status::Ok)) << answer;
        std::uint32_t again = 99;
        EXPECT_EQ(expand(id, full, again), answer);
        EXPECT_EQ(again, static_cast<std::uint32_t>(Status::Ok));
    }
    EXPECT_EQ(texts_free, 1U);
    EXPECT_FALSE(kMacroReadsTexts[static_cast<std::uint32_t>(MacroId::RespanTo)]);
    const Bytes respanned = Wire()
                                .respanned(4, 3)
                                .respanned(5, 3)
                                .open(2, 3)
                                .respanned(7, 3)
                                .open(0, 3)
                                .respanned(9, 3)
                                .open(1, 3)
                                .respanned(11, 3)
                                .close()
                                .close()
                                .close()
                                .respanned(12, 3)
                                .respanned(13, 3)
                                .respanned(14, 3)
                                .respanned(15, 3)
                                .respanned(16, 3)
                                .bytes;
    std::uint32_t status = 99;
    EXPECT_EQ(expand(MacroId::RespanTo, bare, status), std::string(respanned.begin(), respanned.end()));
}

TEST(Wire, EveryPrefixAndByteFlipIsHandled) {
    // Whatever the damage, decoding ends with an error or with a stream that
    // encodes back to exactly the bytes read (nothing was skipped or
    // invented); under the sanitizers this also shows that no byte is read
    // out of bounds. A shown-token message is the one record that comes
    // back otherwise (as a plain literal); streams holding one must decode
    // to the same trees again.
    const Bytes good = every_kind().bytes;
    auto check = [](const Bytes& bytes, std::uint32_t spans = 14, Texts texts = Texts::Required) {
        test::Host host;
        TokenStream s;
        if (!decode_into(host, bytes, spans, s, texts).empty()) {
            return false;
        }
        const Bytes again = encode(host.arena(), s);
        bool shown = false;
        for (std::size_t pos = sizeof(WireHeader); pos < bytes.size();) {
            WireRecord r{};
            std::memcpy(&r, bytes.data() + pos, sizeof r);
            shown = shown || r.op == static_cast<std::uint8_t>(Op::ShownToken);
            pos += sizeof r + r.len + (r.op == static_cast<std::uint8_t>(Op::ShownToken) ? sizeof(WireShownToken) : 0);
        }
        if (shown) {
            TokenStream back;
            EXPECT_EQ(decode_into(host, again, spans, back, texts), "");
            EXPECT_EQ(dump(host, back), dump(host, s));
        } else {
            EXPECT_EQ(again, bytes);
        }
        return true;
    };
    std::size_t accepted = 0;
    for (std::size_t n = 0; n < good.size(); ++n) {
        accepted += check(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))) ? 1 : 0;
    }
    EXPECT_LT(accepted, 10U);  // only cuts between records at depth 0
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (const std::uint8_t value : {0x00, 0x07, 0x80, 0xff}) {
            Bytes damaged = good;
            damaged[i] = value;
            check(damaged);
        }
    }
    // A text-less input, read as for a macro that reads no texts: the short
    // way and the long way take the same records, and a damaged handle,
    // length or op is refused or read as the token its bytes now say.
    const Bytes bare = respan_call(false).bytes;
    EXPECT_TRUE(check(bare, 17, Texts::Optional));
    for (std::size_t i = 0; i < bare.size(); ++i) {
        for (const std::uint8_t value : {0x00, 0x01, 0x02, 0x07, 0x80, 0xff}) {
            Bytes damaged = bare;
            damaged[i] = value;
            check(damaged, 17, Texts::Optional);
        }
    }
}

TEST(Wire, DeepNestingNeedsNoStack) {
    constexpr std::uint32_t depth = 100000;
    Wire w;
    for (std::uint32_t i = 0; i < depth; ++i) {
        w.open(i % 4, 2);
    }
    w.ident("x", 3);
    for (std::uint32_t i = 0; i < depth; ++i) {
        w.close();
    }
    {
        test::Host host;
        const TokenStream stream = decoded(host, w.bytes, 4);
        EXPECT_EQ(stream.size(), 1U);
        EXPECT_EQ(stream.first().end(), depth + 1);
        EXPECT_EQ(encode(host.arena(), stream), w.bytes);
    }
    // The same depth left open.
    const Bytes unclosed(w.bytes.begin(),
                         w.bytes.begin() + static_cast<std::ptrdiff_t>(sizeof(WireHeader) + 12 * depth + 13));
    EXPECT_EQ(decode_error(unclosed, 4), "100000 group(s) left open at the end of the stream");
}

}  // namespace
}  // namespace quillet::wire
