// The answer as the writer writes it and a reader reads it: input trees that come back unchanged
// travel as references, literals carry the hints the compiler side relies
// on, and a reader of answers rebuilds exactly what the macro wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "entry/entry.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
#include "wire/wire.hpp"
#include "wire_test_helpers.h"

namespace quillet::wire {
namespace {

using entry::Expansion;
using entry::expected_answer;
using entry::Status;

using tt::Span;
using tt::TokenStream;

struct Record {
    Op op;
    std::uint8_t arg0;
    std::uint8_t arg1;
    std::uint32_t span;
    std::string text;
};

std::vector<Record> records(const std::uint8_t* data, std::size_t size) {
    std::vector<Record> out;
    std::size_t pos = sizeof(WireHeader);
    while (pos + sizeof(WireRecord) <= size) {
        WireRecord r{};
        std::memcpy(&r, data + pos, sizeof r);
        pos += sizeof r + (r.op == static_cast<std::uint8_t>(Op::ShownToken) ? sizeof(WireShownToken) : 0);
        out.push_back({static_cast<Op>(r.op), r.arg0, r.arg1, r.span,
                       std::string(reinterpret_cast<const char*>(data + pos), r.len)});
        pos += r.len;
    }
    return out;
}
std::vector<Record> records(const builder::Writer& w) {
    return records(w.data(), w.size());
}

// Every token of a stream with its span, in tape order.
std::string with_spans(test::Host& host, TokenStream s) {
    std::string out;
    for (std::uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        const tt::TokenTree t(s.tape(), i);
        out += (t.is_group() ? std::string("group") : test::to_string(host.arena(), t)) + "@" +
               host.describe(t.span()) + (t.is_group() ? "+" + std::to_string(t.end() - i - 1) : "") + " ";
    }
    return out;
}

// Runs a macro as the entry does, writing its answer with references to
// the input, and checks that reading it back gives exactly the trees the
// macro writes out token by token, spans included. Returns the records.
std::vector<Record> answer_of(MacroId id, std::string_view text) {
    test::Host host;
    const TokenStream input = host.lex(text);
    const InputTrees trees = host.last_input();
    builder::Writer referring(host.arena(), trees);
    builder::Writer plain(host.arena());
    Str abort;
    EXPECT_TRUE(run_macro(id, input, referring, abort)) << test::view(abort);
    EXPECT_TRUE(run_macro(id, input, plain, abort)) << test::view(abort);
    std::string error;
    const TokenStream back = test::read_answer(host, referring, trees, &error);
    EXPECT_EQ(error, "");
    const TokenStream expected = test::read_answer(host, plain, {}, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(with_spans(host, back), with_spans(host, expected));
    EXPECT_FALSE(back.empty());
    // The C entry writes the very same answer.
    builder::Writer encoder(host.arena());
    encoder.stream(input);
    Expansion out{};
    quillet_expand(&host.host(), id, encoder.data(), encoder.size(), host.next_handle(), &out);
    EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::Ok));
    EXPECT_EQ(Bytes(out.data, out.data + out.len), Bytes(referring.data(), referring.data() + referring.size()));
    quillet_free_expansion(&host.host(), &out);
    return records(referring);
}

TEST(Answer, UnchangedArgumentsTravelAsReferences) {
    // `(x + 1)` and the group `[a, b]` are spliced into the output as they
    // came; the format string is not.
    const std::vector<Record> rs = answer_of(MacroId::FormatcImpl, R"(("{} {}"), ((x + 1)), (([a, b])))");
    std::vector<std::uint32_t> referenced;
    for (const Record& r : rs) {
        if (r.op == Op::InputTree) {
            referenced.push_back(r.span);
        }
    }
    // Handles from 2, a group before its contents: the outer groups 2, 5, 6,
    // 11, 12, the literal 3, the commas 4 and 10, then x 7, + 8, 1 9 and the
    // bracket group 13, whose contents go with it.
    EXPECT_EQ(referenced, (std::vector<std::uint32_t>{7, 8, 9, 13}));
}

TEST(Answer, ChangedTreesAreWrittenOut) {
    // respan_to gives every further tree the anchor's span: none of them is
    // the input tree any more, though each keeps its text.
    for (const Record& r : answer_of(MacroId::RespanTo, "(a) b [c]")) {
        EXPECT_NE(r.op, Op::InputTree);
    }
}

TEST(Answer, LiteralHints) {
    struct Case {
        const char* text;
        std::uint8_t hint;
        std::uint8_t suffix;
    };
    const Case cases[] = {
        {R"("plain")", kLiteralPlainString, 0},
        {R"("")", kLiteralPlainString, 0},
        {R"("a\nb")", 0, 0},  // escapes: the compiler side unescapes itself
        {R"("a"b")", 0, 0},
        {"\"a\rb\"", 0, 0},
        {"\"", 0, 0},
        {"r\"raw\"", 0, 0},
        {"0usize", kLiteralInteger, 1},
        {"42", kLiteralInteger, 0},
        {"255u8", kLiteralInteger, 2},
        {"256u8", 0, 0},  // does not fit: left to the compiler's lexer
        {"65535u16", kLiteralInteger, 3},
        {"4294967295u32", kLiteralInteger, 4},
        {"18446744073709551615u64", 0, 0},  // 20 digits
        {"1u128", kLiteralInteger, 6},
        {"127i8", kLiteralInteger, 8},
        {"128i8", 0, 0},
        {"32767i16", kLiteralInteger, 9},
        {"2147483647i32", kLiteralInteger, 10},
        {"2147483648i32", 0, 0},
        {"9223372036854775807i64", kLiteralInteger, 11},
        {"9223372036854775808i64", 0, 0},
        {"9999999999999999999", kLiteralInteger, 0},  // 19 digits
        {"12345678901234567890", 0, 0},               // 20 digits
        {"1isize", kLiteralInteger, 7},
        {"1i128", kLiteralInteger, 12},
        {"1_000", 0, 0},
        {"0x1F", 0, 0},
        {"1.5", 0, 0},
        {"7foo", 0, 0},
        {"'c'", 0, 0},
    };
    test::Host host;
    const tt::Tape none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LiteralHint h = literal_hint(Str::from_cstr(c.text));
        EXPECT_EQ(h.hint, c.hint);
        EXPECT_EQ(h.suffix, c.suffix);
        // An answer's literal carries it...
        builder::Writer answer(host.arena(), InputTrees{&none, 2});
        answer.literal(Str::from_cstr(c.text), Span::host(2));
        const std::vector<Record> rs = records(answer);
        ASSERT_EQ(rs.size(), 1U);
        EXPECT_EQ(rs[0].arg0, c.hint);
        EXPECT_EQ(rs[0].arg1, c.suffix);
        // ...the same literal sent to the core does not.
        builder::Writer input(host.arena());
        input.literal(Str::from_cstr(c.text), Span::host(2));
        EXPECT_EQ(records(input)[0].arg0, 0);
        EXPECT_EQ(records(input)[0].arg1, 0);
    }
}

// Decodes `bytes` as an answer to `input` (or as a call's input without
// one); the tape's tokens with their spans, or "error: ...".
std::string read(test::Host& host, const Bytes& bytes, std::uint32_t span_count, const InputTrees* input) {
    const Str data(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    TokenStream out;
    std::string error;
    if (!test::decode_copy(host, data, span_count, out, error, input)) {
        return "error: " + error;
    }
    return with_spans(host, out);
}

TEST(Answer, ReaderRefusesWhatTheWriterNeverWrites) {
    test::Host host;
    host.lex("x");  // x has handle 2
    const InputTrees trees = host.last_input();
    EXPECT_EQ(read(host, Wire().rec(Op::InputTree, 0, 0, 2).bytes, 4, &trees), "x@1:0..1 ");
    EXPECT_EQ(read(host, Wire().respanned(2, 0).bytes, 4, &trees), "x@CallSite ");
    EXPECT_EQ(read(host, Wire().rec(Op::Literal, kLiteralInteger, 2, 2, "1u8").bytes, 4, &trees), "1u8@1:0..1 ");
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } bad[] = {
        {"reference to a handle with no input tree", Wire().rec(Op::InputTree, 0, 0, 3).bytes,
         "bad input-tree reference (record at byte 8)"},
        {"reference to the call site", Wire().rec(Op::InputTree, 0, 0, 0).bytes,
         "bad input-tree reference (record at byte 8)"},
        {"reference with arguments", Wire().rec(Op::InputTree, 1, 0, 2).bytes,
         "bad input-tree reference (record at byte 8)"},
        {"reference with text", Wire().rec(Op::InputTree, 0, 0, 2, "x").bytes,
         "text length on an op without text (record at byte 8)"},
        {"re-spanned reference to a handle with no input tree", Wire().respanned(3, 0).bytes,
         "bad re-spanned input-token reference (record at byte 8)"},
        {"re-spanned reference without its handle", Wire().rec(Op::RespannedToken, 0, 0, 0).bytes,
         "bad re-spanned input-token reference (record at byte 8)"},
        {"re-spanned reference with a handle too long", Wire().rec(Op::RespannedToken, 0, 0, 0, "\x02\0\0\0\0").bytes,
         "bad re-spanned input-token reference (record at byte 8)"},
        {"wrong hint", Wire().rec(Op::Literal, kLiteralInteger, 0, 2, "\"s\"").bytes, "bad literal (record at byte 8)"},
        {"wrong suffix", Wire().rec(Op::Literal, kLiteralInteger, 3, 2, "1u8").bytes, "bad literal (record at byte 8)"},
        {"unknown hint", Wire().rec(Op::Literal, 9, 0, 2, "1").bytes, "bad literal (record at byte 8)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(host, c.bytes, 4, &trees), std::string("error: ") + c.message);
    }
    // A stream sent to the core has neither.
    EXPECT_EQ(read(host, Wire().rec(Op::InputTree, 0, 0, 2).bytes, 4, nullptr),
              "error: bad input-tree reference (record at byte 8)");
    EXPECT_EQ(read(host, Wire().rec(Op::Literal, kLiteralPlainString, 0, 2, "\"s\"").bytes, 4, nullptr),
              "error: bad literal (record at byte 8)");
    EXPECT_EQ(read(host, Wire().respanned(2, 0).bytes, 4, nullptr),
              "error: bad re-spanned input-token reference (record at byte 8)");
}

TEST(Answer, ReferencesBecomeCopiesOfWholeTrees) {
    // A referenced group comes with everything inside it, at any place of
    // the answer, its end moved along.
    test::Host host;
    host.lex("(a [b] c) d");  // ( 2, a 3, [ 4, b 5, c 6, d 7
    const InputTrees trees = host.last_input();
    const Bytes b = Wire()
                        .rec(Op::GroupOpen, 1, 0, 0)
                        .rec(Op::InputTree, 0, 0, 2)
                        .rec(Op::InputTree, 0, 0, 4)
                        .rec(Op::GroupClose, 0, 0, 0)
                        .rec(Op::InputTree, 0, 0, 7)
                        .bytes;
    EXPECT_EQ(read(host, b, 8, &trees),
              "group@CallSite+7 group@1:0..9+4 a@1:1..2 group@1:3..6+1 b@1:4..5 c@1:7..8 group@1:3..6+1 b@1:4..5 "
              "d@1:10..11 ");
    // A re-spanned reference names a token, never a group.
    EXPECT_EQ(read(host, Wire().respanned(5, 7).bytes, 8, &trees), "b@1:10..11 ");
    EXPECT_EQ(read(host, Wire().respanned(4, 7).bytes, 8, &trees),
              "error: bad re-spanned input-token reference (record at byte 8)");
}

}  // namespace
}  // namespace quillet::wire
