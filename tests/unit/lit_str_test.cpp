// parse/literals: what a string literal's contents are and which literals
// are refused. Pieces rebuilt as literal tokens are codegen's (pieces_test).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host.hpp"
#include "parse/parse.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using test::view;
using tt::Span;
using tt::TokenTree;

// One span marks each literal built here, so the positions of values, rawness and errors can be
// checked against a single constant.
const Span kSpan = Span::host(31);

// A literal token of exactly `text` at kSpan, unlexed.
TokenTree literal(test::Host& host, std::string_view text) {
    // Going round the lexer lets the refusal table hand the parser a lone quote, or no text at
    // all, exactly as written.
    return test::literal_token(host, text, kSpan);
}

struct OkCase {
    const char* text;
    const char* value;
    int hashes;    // -1 for cooked
    bool located;  // the value lies in the token's own text
};

TEST(LitStr, ContentsAndForm) {
    const OkCase cases[] = {
        {R"("a{}b")", "a{}b", -1, true},
        {R"("")", "", -1, true},
        {R"(r#"x"y"#)", R"(x"y)", 1, true},
        {R"(r"x")", "x", 0, true},
        {R"(r##"a"#b"##)", R"(a"#b)", 2, true},
        {R"(r"\u{7b}")", R"(\u{7b})", 0, true},
        {R"("a\u{7b}b")", "a{b", -1, false},
        {R"("\u{1F600}")", "\U0001F600", -1, false},
        {R"("\u{1_F600}")", "\U0001F600", -1, false},
        {R"("\u{e9}\u{00_7D}")", "é}", -1, false},
        {R"("\u{7FF}\u{800}\u{FFFF}\u{10000}\u{10FFFF}")", "\u07FF\u0800\uFFFF\U00010000\U0010FFFF", -1, false},
        {R"("C:\\users\\{}")", R"(C:\\users\\{})", -1, true},
        {R"("\\u{41}")", R"(\\u{41})", -1, true},
        {R"("a\nb")", R"(a\nb)", -1, true},
        {R"("\x7b\"\'\0")", R"(\x7b\"\'\0)", -1, true},
        // Decoded characters that cannot stand bare keep a short escape.
        {R"("\u{22}")", R"(\")", -1, false},
        {R"("\u{5c}u{7b}")", R"(\\u{7b})", -1, false},
        {R"("\u{D}")", R"(\r)", -1, false},
        // Character literals.
        {"'x'", "x", -1, true},
        {R"('\'')", R"(\')", -1, true},
        {R"('"')", R"(\")", -1, false},
        {R"('\"')", R"(\")", -1, true},
        {R"('\u{22}')", R"(\")", -1, false},
        {R"('\u{7b}')", "{", -1, false},
        {"'é'", "é", -1, true},
        // Longer than a word: escapes kept and decoded across word edges.
        {R"("0123456789\u{7b}abcdef\n0123\u{22}x\\u{41}")", R"(0123456789{abcdef\n0123\"x\\u{41})", -1, false},
        {R"("0123456789abcdef\n\"\\0123456789")", R"(0123456789abcdef\n\"\\0123456789)", -1, true},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.text);
        test::Host host;
        const TokenTree token = literal(host, c.text);
        Result<LitStr> lit = LitStr::parse_from_literal(host.arena(), token);
        // The error text is streamed only on failure, so error()[0] is not read from a successful
        // result.
        ASSERT_TRUE(lit.ok()) << view(lit.error()[0].basic.msg);
        EXPECT_EQ(view(lit->value()), c.value);
        EXPECT_EQ(lit->span(), kSpan);
        EXPECT_EQ(lit->rawness().span(), kSpan);
        // r"x" is raw with zero hashes, so cooked needs a value outside the range of counts. The
        // casts in the other branch are reached only with zero or more.
        if (c.hashes < 0) {
            EXPECT_EQ(lit->rawness(), StrRawness::cooked(kSpan));
            EXPECT_EQ(lit->rawness().form(), StrRawness::Form::Cooked);
        } else {
            EXPECT_EQ(lit->rawness(), StrRawness::raw(static_cast<uint32_t>(c.hashes), kSpan));
            EXPECT_EQ(lit->rawness().hashes(), static_cast<uint32_t>(c.hashes));
        }
        // The whole text: the token's own, or its decoded form in the arena.
        const Str text = token.text();
        // Comparing addresses, not characters, tells a view into the token from a decoded copy.
        // Both bounds are inclusive, so the empty value of "" still counts as inside.
        const bool in_token = lit->value().ptr >= text.begin() && lit->value().end() <= text.end();
        EXPECT_EQ(in_token, c.located);
        if (c.located) {
            EXPECT_EQ(lit->text().ptr, text.ptr);
            EXPECT_EQ(lit->text().len, text.len);
        } else {
            // The decoded cases in the table open with a bare quote, so the first character is the
            // delimiter: '"' has the value \" and the text '\"'. A raw case would supply an r here
            // instead.
            const std::string quote(1, c.text[0]);
            EXPECT_EQ(view(lit->text()), quote + c.value + quote);
        }
    }
}

TEST(LitStr, RefusesEverythingButStringAndCharLiterals) {
    const char* refused[] = {
        "1",
        "12",
        "1.5",
        "1u8",
        "0x7b",
        R"(b"ab")",
        "b'a'",
        R"(c"ab")",
        R"(br"ab")",
        R"(cr"ab")",
        R"("ab"suffix)",
        R"("ab"_)",
        "'a'suf",
        R"(r"ab"suf)",
        R"(r#"ab"#suf)",
        R"(r#"ab"##)",
        R"(r##"ab"#)",
        "r#x",
        "r",
        "r#",
        R"(r#")",
        R"(")",
        "''",
        "'",
        "",
        // Unicode escapes that give no character.
        R"("\u{d800}")",
        R"("\u{DFFF}")",
        R"("\u{110000}")",
        R"("\u{1234567}")",
        R"("\u{0000001}")",
        R"("\u{}")",
        R"("\u{_}")",
        R"("\u{41")",
        R"("\u41")",
        R"("\u")",
        R"("\u{4g}")",
        R"('\u{d800}')",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        test::Host host;
        Result<LitStr> lit = LitStr::parse_from_literal(host.arena(), literal(host, text));
        ASSERT_FALSE(lit.ok());
        ASSERT_EQ(lit.error().count(), 1U);
        const CompileError::Basic& m = lit.error()[0].basic;
        // The literal is repeated in full, so the empty text gives a message that ends right after
        // the colon and space.
        EXPECT_EQ(view(m.msg), std::string("Expected a string literal, found: ") + text);
        EXPECT_EQ(m.start_span, kSpan);
        EXPECT_EQ(m.end_span, kSpan);
        EXPECT_FALSE(m.has_shown_token);
    }
}

TEST(LitStr, ATokenThatIsNoLiteralIsShown) {
    test::Host host;
    const tt::TokenStream tokens = host.lex("FMT [a]");
    for (const TokenTree t : tokens) {
        Result<LitStr> lit = LitStr::parse_from_literal(host.arena(), t);
        ASSERT_FALSE(lit.ok());
        const CompileError::Basic& m = lit.error()[0].basic;
        EXPECT_EQ(view(m.msg), "Expected a string literal, found: " + test::to_string(host.arena(), t));
        EXPECT_EQ(m.start_span, t.span());
        // FMT leaves the flag unset and [a] sets it; the message spells out the tree in both
        // cases.
        EXPECT_EQ(m.has_shown_token, t.is_group());
    }
}

}  // namespace
}  // namespace quillet
