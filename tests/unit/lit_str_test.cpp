// String literals: what their contents are, which literals are refused, and
// pieces rebuilt as literal tokens that lex and mean what the user wrote.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "format_str.hpp"
#include "lexer/lexer.hpp"
#include "parse_utils.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using tt::Span;

const Span kSpan = Span::host(31);

struct OkCase {
    const char* text;
    const char* value;
    int hashes;  // -1 for cooked
};

TEST(LitStr, ContentsAndForm) {
    const OkCase cases[] = {
        {R"("a{}b")", "a{}b", -1},
        {R"("")", "", -1},
        {R"(r#"x"y"#)", R"(x"y)", 1},
        {R"(r"x")", "x", 0},
        {R"(r##"a"#b"##)", R"(a"#b)", 2},
        {R"(r"\u{7b}")", R"(\u{7b})", 0},
        {R"("a\u{7b}b")", "a{b", -1},
        {R"("\u{1F600}")", "\U0001F600", -1},
        {R"("\u{1_F600}")", "\U0001F600", -1},
        {R"("\u{e9}\u{00_7D}")", "é}", -1},
        {R"("C:\\users\\{}")", R"(C:\\users\\{})", -1},
        {R"("\\u{41}")", R"(\\u{41})", -1},
        {R"("a\nb")", R"(a\nb)", -1},
        {R"("\x7b\"\'\0")", R"(\x7b\"\'\0)", -1},
        // Decoded characters that cannot stand bare keep a short escape.
        {R"("\u{22}")", R"(\")", -1},
        {R"("\u{5c}u{7b}")", R"(\\u{7b})", -1},
        {R"("\u{D}")", R"(\r)", -1},
        // Character literals.
        {"'x'", "x", -1},
        {R"('\'')", R"(\')", -1},
        {R"('"')", R"(\")", -1},
        {R"('\"')", R"(\")", -1},
        {R"('\u{22}')", R"(\")", -1},
        {R"('\u{7b}')", "{", -1},
        {"'é'", "é", -1},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.text);
        Result<LitStr> lit = LitStr::parse_from_literal(tt::Literal(c.text, kSpan));
        ASSERT_TRUE(lit.ok()) << lit.error().debug();
        EXPECT_EQ(lit->value(), c.value);
        EXPECT_EQ(lit->span(), kSpan);
        EXPECT_EQ(lit->rawness().span(), kSpan);
        if (c.hashes < 0) {
            EXPECT_EQ(lit->rawness(), StrRawness::cooked(kSpan));
        } else {
            EXPECT_EQ(lit->rawness(), StrRawness::raw(static_cast<std::uint32_t>(c.hashes), kSpan));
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
        "r#x",
        "r",
        R"(")",
        "''",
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
        R"("\u{4g}")",
        R"('\u{d800}')",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        Result<LitStr> lit = LitStr::parse_from_literal(tt::Literal(text, kSpan));
        ASSERT_FALSE(lit.ok());
        ASSERT_EQ(lit.error().messages().size(), 1U);
        const CompileError::Basic& m = lit.error().messages()[0].basic;
        EXPECT_EQ(m.msg, std::string("Expected a string literal, found: ") + text);
        EXPECT_EQ(m.start_span, kSpan);
        EXPECT_EQ(m.end_span, kSpan);
    }
}

TEST(TokenizeSub, SameFormAtTheLiteralsSpan) {
    struct Case {
        StrRawness rawness;
        const char* piece;
        const char* token;
    };
    const Case cases[] = {
        {StrRawness::raw(2, kSpan), "ab", R"(r##"ab"##)"},
        {StrRawness::raw(0, kSpan), R"(a\u{7b})", R"(r"a\u{7b}")"},
        {StrRawness::cooked(kSpan), "ab", R"("ab")"},
        {StrRawness::cooked(kSpan), "", R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const tt::TokenStream out = c.rawness.tokenize_sub(c.piece);
        ASSERT_EQ(out.size(), 1U);
        ASSERT_NE(out[0].literal(), nullptr);
        EXPECT_EQ(out[0].literal()->to_string(), c.token);
        EXPECT_EQ(out[0].span(), kSpan);
    }
}

// What a cooked string literal's text denotes, for the escapes the cases
// below use.
std::string denoted(std::string_view token) {
    std::string out;
    for (std::size_t i = 1; i + 1 < token.size(); ++i) {
        if (token[i] != '\\') {
            out.push_back(token[i]);
            continue;
        }
        const char e = token[++i];
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case '0':
                out.push_back('\0');
                break;
            case 'x':
                out.push_back(static_cast<char>(std::stoi(std::string(token.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
                break;
            default:  // `\\`, `\'`, `\"`
                out.push_back(e);
                break;
        }
    }
    return out;
}

// Each literal piece of a parsed format string is rebuilt, lexed again by
// the core's lexer, and must denote the user's characters.
TEST(TokenizeSub, PiecesLexAndDenoteTheUsersCharacters) {
    struct Case {
        const char* literal;
        std::vector<std::string> pieces;  // denoted values of the Str components
    };
    const std::vector<Case> cases = {
        {R"("a\u{22}b{}c\u{5c}")", {"a\"b", "c\\"}},
        {R"("\u{d}{x}\u{D}\r")", {"\r", "\r\r"}},
        {R"("\u{5c}u{{7b}}")", {"\\u", "{", "7b}"}},
        {R"('"')", {"\""}},
        {R"('\'')", {"'"}},
        {R"('\u{22}')", {"\""}},
        {R"('\u{27}')", {"'"}},
        {R"("\\{}\n\x41\"")", {"\\", "\nA\""}},
        {R"("é\u{1F600}{}}}")", {"é\U0001F600", "}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        Result<LitStr> lit = LitStr::parse_from_literal(tt::Literal(c.literal, kSpan));
        ASSERT_TRUE(lit.ok());
        auto parsed = FormatStr::parse(lit->value(), lit->rawness());
        ASSERT_TRUE(std::holds_alternative<FormatStr>(parsed));
        std::vector<std::string> got;
        for (const FmtStrComponent& comp : std::get<FormatStr>(parsed).list) {
            if (const FmtStrComponent::Str* s = comp.str()) {
                const tt::TokenStream out = s->rawness.tokenize_sub(s->text);
                ASSERT_EQ(out.size(), 1U);
                const std::string& token = out[0].literal()->to_string();
                ASSERT_TRUE(lexer::is_literal(token)) << token;
                const tt::TokenStream relexed = test::lex(token);
                ASSERT_EQ(relexed.size(), 1U);
                got.push_back(denoted(relexed[0].literal()->to_string()));
            }
        }
        EXPECT_EQ(got, c.pieces);
    }
}

}  // namespace
}  // namespace quillet
