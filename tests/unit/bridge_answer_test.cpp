// The answer side of the host bridge: input trees that come back unchanged
// travel as references, literals carry the hints the compiler side relies
// on, and a reader of answers rebuilds exactly what the macro returned.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/wire.hpp"
#include "lib.hpp"
#include "test_support.hpp"

namespace quillet::bridge {
namespace {

using tt::TokenStream;
using Bytes = std::vector<std::uint8_t>;

struct Record {
    Op op;
    std::uint8_t arg0;
    std::uint8_t arg1;
    std::uint32_t span;
    std::string text;
};

std::vector<Record> records(const Bytes& bytes) {
    std::vector<Record> out;
    std::size_t pos = sizeof(WireHeader);
    while (pos + sizeof(WireRecord) <= bytes.size()) {
        WireRecord r{};
        std::memcpy(&r, bytes.data() + pos, sizeof r);
        pos += sizeof r + (r.op == static_cast<std::uint8_t>(Op::ShownString) ? sizeof(WireShown) : 0);
        out.push_back({static_cast<Op>(r.op), r.arg0, r.arg1, r.span,
                       std::string(reinterpret_cast<const char*>(bytes.data() + pos), r.len)});
        pos += r.len;
    }
    return out;
}

std::size_t count_spans(const TokenStream& s) {
    return test::all_spans(s).size();
}

// Runs a macro as the entry does and checks that reading the answer back
// gives the very stream the macro returned, spans included.
Bytes answer_of(MacroId id, const TokenStream& input) {
    const auto span_count = static_cast<std::uint32_t>(count_spans(input) + 2);
    const InputTrees trees(input, span_count);
    auto out = run_macro(id, input);
    const TokenStream& answer = std::get<TokenStream>(out);
    Bytes bytes = encode_answer(answer, trees);
    auto back = decode_answer(bytes, span_count, trees);
    const auto* stream = std::get_if<TokenStream>(&back);
    EXPECT_NE(stream, nullptr) << std::get<DecodeError>(back).message;
    if (stream != nullptr) {
        EXPECT_EQ(tt::debug_string(*stream), tt::debug_string(answer));
    }
    return bytes;
}

TEST(BridgeAnswer, UnchangedArgumentsTravelAsReferences) {
    // `(x + 1)` and the group `[a, b]` are spliced into the output as they
    // came; the format string is not.
    const TokenStream input = test::host_tokens(R"(("{} {}"), ((x + 1)), (([a, b])))");
    const Bytes bytes = answer_of(MacroId::FormatcImpl, input);
    std::vector<std::uint32_t> referenced;
    for (const Record& r : records(bytes)) {
        if (r.op == Op::InputTree) {
            referenced.push_back(r.span);
        }
    }
    // Handles from 2, a group before its contents: the outer groups 2, 5, 6,
    // 11, 12, the literal 3, the commas 4 and 10, then x 7, + 8, 1 9 and the
    // bracket group 13, whose contents go with it.
    EXPECT_EQ(referenced, (std::vector<std::uint32_t>{7, 8, 9, 13}));
}

TEST(BridgeAnswer, ChangedTreesAreWrittenOut) {
    // respan_to gives every further tree the anchor's span: none of them is
    // the input tree any more, though each keeps its text.
    const TokenStream input = test::host_tokens("(a) b [c]");
    const Bytes bytes = answer_of(MacroId::RespanTo, input);
    for (const Record& r : records(bytes)) {
        EXPECT_NE(r.op, Op::InputTree);
    }
}

TEST(BridgeAnswer, LiteralHints) {
    struct Case {
        const char* text;
        std::uint8_t hint;
        std::uint8_t suffix;
    };
    const Case cases[] = {
        {R"("plain")", kLiteralPlainString, 0},
        {R"("")", kLiteralPlainString, 0},
        {R"("a\nb")", 0, 0},  // escapes: the compiler side unescapes itself
        {"r\"raw\"", 0, 0},
        {"0usize", kLiteralInteger, 1},
        {"42", kLiteralInteger, 0},
        {"255u8", kLiteralInteger, 2},
        {"256u8", 0, 0},  // does not fit: left to the compiler's lexer
        {"9223372036854775807i64", kLiteralInteger, 11},
        {"9223372036854775808i64", 0, 0},
        {"12345678901234567890", 0, 0},  // 20 digits
        {"1_000", 0, 0},
        {"0x1F", 0, 0},
        {"1.5", 0, 0},
        {"7foo", 0, 0},
        {"'c'", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TokenStream stream(std::vector<tt::TokenTree>{tt::Literal(c.text, tt::Span::host(2))});
        const InputTrees none(TokenStream(), 3);
        const Bytes bytes = encode_answer(stream, none);
        const std::vector<Record> rs = records(bytes);
        ASSERT_EQ(rs.size(), 1U);
        EXPECT_EQ(rs[0].arg0, c.hint);
        EXPECT_EQ(rs[0].arg1, c.suffix);
        // The same literal sent to the core carries no hint.
        EXPECT_EQ(records(encode(stream))[0].arg0, 0);
    }
}

TEST(BridgeAnswer, ReaderRefusesWhatTheEncoderNeverWrites) {
    const TokenStream input = test::host_tokens("x");  // x has handle 2
    const InputTrees trees(input, 4);
    auto with = [](Op op, std::uint8_t a0, std::uint8_t a1, std::uint32_t span, std::string_view text) {
        Bytes b(sizeof(WireHeader));
        const WireHeader h{kWireMagic, kWireVersion, 0};
        std::memcpy(b.data(), &h, sizeof h);
        const WireRecord r{static_cast<std::uint8_t>(op), a0, a1, 0, span, static_cast<std::uint32_t>(text.size())};
        const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
        b.insert(b.end(), p, p + sizeof r);
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    auto good = decode_answer(with(Op::InputTree, 0, 0, 2, ""), 4, trees);
    ASSERT_NE(std::get_if<TokenStream>(&good), nullptr);
    EXPECT_EQ(tt::debug_string(std::get<TokenStream>(good)), tt::debug_string(input));
    const struct {
        const char* name;
        Bytes bytes;
    } bad[] = {
        {"reference to a handle with no input tree", with(Op::InputTree, 0, 0, 3, "")},
        {"reference to the call site", with(Op::InputTree, 0, 0, 0, "")},
        {"wrong hint", with(Op::Literal, kLiteralInteger, 0, 2, "\"s\"")},
        {"wrong suffix", with(Op::Literal, kLiteralInteger, 3, 2, "1u8")},
        {"unknown hint", with(Op::Literal, 9, 0, 2, "1")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        auto d = decode_answer(c.bytes, 4, trees);
        EXPECT_NE(std::get_if<DecodeError>(&d), nullptr);
    }
    // A stream sent to the core has neither.
    auto plain = decode(with(Op::InputTree, 0, 0, 2, ""), 4);
    EXPECT_NE(std::get_if<DecodeError>(&plain), nullptr);
    auto hinted = decode(with(Op::Literal, kLiteralPlainString, 0, 2, "\"s\""), 4);
    EXPECT_NE(std::get_if<DecodeError>(&hinted), nullptr);
}

}  // namespace
}  // namespace quillet::bridge
