// The lexer against the compiler's own verdicts: every accepted text below
// lexes in rustc (TokenStream::from_str) to the same trees and spacing, and
// every rejected one draws an error there. Two differences are deliberate:
// doc comments are skipped like other comments (rustc turns them into
// `#[doc]` attributes), and a carriage return is never taken as part of a
// line break (rustc first turns CRLF into LF in the text it reads).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lexer/lexer.hpp"
#include "tt/token.hpp"

namespace quillet::lexer {
namespace {

using namespace std::string_literals;

// Trees as words: `i:name` identifier, `r:name` raw identifier, `p:c` / `j:c`
// Alone / Joint punctuation, `l:text` literal, and the delimiters themselves
// around a group's contents.
std::string compact(const tt::TokenStream& top) {
    std::string out;
    struct Frame {
        const tt::TokenStream* stream;
        std::size_t next;
        const char* close;
    };
    std::vector<Frame> stack{{&top, 0, ""}};
    const auto word = [&out](std::string_view w) {
        if (!out.empty()) {
            out += ' ';
        }
        out += w;
    };
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.stream->size()) {
            if (*f.close != '\0') {
                word(f.close);
            }
            stack.pop_back();
            continue;
        }
        const tt::TokenTree& t = (*f.stream)[f.next++];
        if (const tt::Group* g = t.group()) {
            static constexpr const char* opens[] = {"(", "{", "[", "<"};
            static constexpr const char* closes[] = {")", "}", "]", ">"};
            const auto d = static_cast<std::size_t>(g->delimiter());
            word(opens[d]);
            stack.push_back({&g->stream(), 0, closes[d]});
        } else if (const tt::Ident* i = t.ident()) {
            word((i->is_raw() ? "r:" : "i:") + i->name());
        } else if (const tt::Punct* p = t.punct()) {
            word((p->spacing() == tt::Spacing::Joint ? "j:"s : "p:"s) + p->as_char());
        } else {
            word("l:" + t.literal()->to_string());
        }
    }
    return out;
}

std::string lexed(std::string_view text) {
    auto result = lex(text);
    if (const auto* e = std::get_if<LexError>(&result)) {
        return "error at " + std::to_string(e->pos) + ": " + e->message;
    }
    return compact(std::get<tt::TokenStream>(result));
}

struct Accept {
    std::string text;
    std::string tokens;
};

const std::vector<Accept>& accepted() {
    static const std::vector<Accept> rows = {
        // identifiers, keywords, raw identifiers, lifetimes
        {"foo _ _bar crate \u00e9 \u0394x a\u00b7b", "i:foo i:_ i:_bar i:crate i:\u00e9 i:\u0394x i:a\u00b7b"},
        {"b c r bc rb cr br", "i:b i:c i:r i:bc i:rb i:cr i:br"},
        {"r#fn r#match r#a r#r", "r:fn r:match r:a r:r"},
        {"'a '_ 'static 'r#fn", "j:' i:a j:' i:_ j:' i:static j:' r:fn"},
        {"&'a mut T", "p:& j:' i:a i:mut i:T"},
        {"T: 'a + 'b", "i:T p:: j:' i:a p:+ j:' i:b"},
        {"'\u0394", "j:' i:\u0394"},
        // punctuation: Joint exactly when another punctuation character follows
        {"+= -> :: => ..= ... <<= >>= && || != == <= >=",
         "j:+ p:= j:- p:> j:: p:: j:= p:> j:. j:. p:= j:. j:. p:. j:< j:< p:= j:> j:> p:= j:& p:& j:| p:| j:! p:= "
         "j:= p:= j:< p:= j:> p:="},
        {"a+b a + b a+ b a +b", "i:a p:+ i:b i:a p:+ i:b i:a p:+ i:b i:a p:+ i:b"},
        {"+/*c*/+ +\n+", "p:+ p:+ p:+ p:+"},
        {"+'a", "p:+ j:' i:a"},
        {"#[x] #![y] $x $crate ?~@%^", "p:# [ i:x ] j:# p:! [ i:y ] p:$ i:x p:$ i:crate j:? j:~ j:@ j:% p:^"},
        {"x.0.1 x.y", "i:x p:. l:0.1 i:x p:. i:y"},
        // integers and floats, with rustc's rule for a `.` after digits
        {"1 1_000 0x1F 0o17 0b1010 00 0_1", "l:1 l:1_000 l:0x1F l:0o17 l:0b1010 l:00 l:0_1"},
        {"1u8 0xffu32 1i128 1_u32 0b1f32 0x1e5", "l:1u8 l:0xffu32 l:1i128 l:1_u32 l:0b1f32 l:0x1e5"},
        {"1e3e3 1e3f32", "l:1e3e3 l:1e3f32"},
        {"1.0 1e10 1E-5f64 2.5E-3f32 1e+5 1e_5 0e5 1.0f32",
         "l:1.0 l:1e10 l:1E-5f64 l:2.5E-3f32 l:1e+5 l:1e_5 l:0e5 l:1.0f32"},
        {"1. +", "l:1. p:+"},
        {"1.x 1..2 1.e3 9.foo() 1.0.0", "l:1 p:. i:x l:1 j:. p:. l:2 l:1 p:. i:e3 l:9 p:. i:foo ( ) l:1.0 p:. l:0"},
        {"1._x", "l:1 p:. i:_x"},
        // cooked strings: escapes, line continuation, literal tab and newline
        {R"("" "a b" "\n\r\t\\\0\'\"" "\x7f" "\u{1F600}" "\u{10_FFFF}" "\u{1_}")",
         R"(l:"" l:"a b" l:"\n\r\t\\\0\'\"" l:"\x7f" l:"\u{1F600}" l:"\u{10_FFFF}" l:"\u{1_}")"},
        {"\"\u00e9\t\n\"", "l:\"\u00e9\t\n\""},
        {"\"a\\\n   b\" \"a\\\n\r b\"", "l:\"a\\\n   b\" l:\"a\\\n\r b\""},
        // suffixes on any literal; only `_` alone is refused
        {R"("a"foo r"y"z 'c'x b'x'_a "a"r#foo)", R"(l:"a"foo l:r"y"z l:'c'x l:b'x'_a l:"a"r p:# i:foo)"},
        // raw strings
        {R"##(r"a\" r#"a"b"# r##"a"#"## r#"a"##)##", R"##(l:r"a\" l:r#"a"b"# l:r##"a"#"## l:r#"a"# p:#)##"},
        {"r\"\t\n\u00e9\"", "l:r\"\t\n\u00e9\""},
        // bytes, byte strings, C strings
        {R"(b'x' b'\xff' b'\'' b'"' b"abc\x80\0" br"a\b" br#"a"#)",
         R"(l:b'x' l:b'\xff' l:b'\'' l:b'"' l:b"abc\x80\0" l:br"a\b" l:br#"a"#)"},
        {"c\"\u00e9\\xff\\u{e9}\" cr\"x\\0\" cr#\"a\"#", "l:c\"\u00e9\\xff\\u{e9}\" l:cr\"x\\0\" l:cr#\"a\"#"},
        // characters, told apart from lifetimes
        {R"('a' '\u{1F600}' '\'' '"' '\x7F' ' ' '0' '#' '\\')",
         R"(l:'a' l:'\u{1F600}' l:'\'' l:'"' l:'\x7F' l:' ' l:'0' l:'#' l:'\\')"},
        {"'\u00e9' '\u20ac'", "l:'\u00e9' l:'\u20ac'"},
        {"'a b'x'", "j:' i:a l:b'x'"},
        // comments, doc comments included, are skipped
        {"a /* x /* y */ z */ b // c\nd", "i:a i:b i:d"},
        {"/// doc\nx /** d */ y //! inner\n/*! i */ z /**/ /***/ //// w", "i:x i:y i:z"},
        {"x // a\rb", "i:x"},
        {"a//x", "i:a"},
        // groups
        {"f(x, [y; 3], {z})", "i:f ( i:x p:, [ i:y p:; l:3 ] p:, { i:z } )"},
        {"()[]{}", "( ) [ ] { }"},
        {"(({}))", "( ( { } ) )"},
        // whitespace of every kind; a leading byte order mark
        {"a\u0085b\u2028c\u200ed\u2029e\u200ff\x0b\x0cg", "i:a i:b i:c i:d i:e i:f i:g"},
        {"\xEF\xBB\xBFx", "i:x"},
        {"", ""},
    };
    return rows;
}

TEST(Lexer, AcceptsWhatTheCompilerAccepts) {
    for (const Accept& row : accepted()) {
        EXPECT_EQ(lexed(row.text), row.tokens) << row.text;
    }
}

TEST(Lexer, PrintedStreamLexesToTheSameTokens) {
    for (const Accept& row : accepted()) {
        auto first = lex(row.text);
        ASSERT_TRUE(std::holds_alternative<tt::TokenStream>(first)) << row.text;
        const std::string printed = std::get<tt::TokenStream>(first).to_string();
        EXPECT_EQ(lexed(printed), row.tokens) << row.text << " printed as " << printed;
    }
}

struct Reject {
    std::string text;
    std::size_t pos;
};

TEST(Lexer, RejectsWhatTheCompilerRejects) {
    const std::vector<Reject> rows = {
        // raw identifiers and lifetimes that cannot be raw
        {"r#_", 0},
        {"r#crate", 0},
        {"x r#self", 2},
        {"r#super", 0},
        {"r#Self", 0},
        {"'r#_", 0},
        {"'r#crate", 0},
        {"'r#a'", 0},
        // `r#` not followed by an identifier starts a raw string
        {"r#1", 0},
        {"r##a", 0},
        {"r#", 0},
        // reserved prefixes
        {"x 'ab#", 2},
        {"a'b'", 0},
        {"x\"y\"", 0},
        {"k#x", 0},
        {"f\"x\"", 0},
        {"rb\"x\"", 0},
        {"br'x'", 0},
        {"u8\"x\"", 0},
        {"\u00e9\"x\"", 0},
        // numbers
        {"1else", 0},
        {"1em", 0},
        {"1e_", 0},
        {"1.0e", 0},
        {"0x", 0},
        {"0b_", 0},
        {"0o", 0},
        {"0b102", 0},
        {"0o18", 0},
        {"0x1.5", 0},
        {"0b1e3", 0},
        {"0o7.0", 0},
        // an underscore suffix, at the suffix
        {"\"a\"_", 3},
        {"'a'_", 3},
        // characters and lifetimes
        {"'0", 0},
        {"'0a", 0},
        {"''", 0},
        {"'''", 0},
        {"'ab'", 0},
        {"'\t'", 0},
        {"'\n'", 0},
        {"'\r'", 0},
        {"'\\", 0},
        {"'", 0},
        {"'\\u{D800}'", 0},
        {"'\\u{110000}'", 0},
        {"'\\x80'", 0},
        {"'\\n", 0},
        {"'e\u0301'", 0},
        // escapes in strings
        {R"("\u{_1}")", 0},
        {R"("\u{0000001}")", 0},
        {R"("\u{00_0000_1}")", 0},
        {R"("\u{}")", 0},
        {R"("\u41")", 0},
        {R"("\u{41")", 0},
        {R"("\u{DFFF}")", 0},
        {R"("\x80")", 0},
        {R"("\x4")", 0},
        {R"("\xg0")", 0},
        {R"("\q")", 0},
        {"x \"a\r\"", 2},
        {"r\"a\r\"", 0},
        // bytes and byte strings: ASCII only, no `\u`
        {R"(b'\u{41}')", 0},
        {R"(b"\u{41}")", 0},
        {"b\"\u00e9\"", 0},
        {"br\"\u00e9\"", 0},
        {"br#\"\u00e9\"#", 0},
        {"b'\u00e9'", 0},
        {"b''", 0},
        {"b'ab'", 0},
        // C strings: no NUL, escaped or not
        {R"(c"a\0")", 0},
        {R"(c"\x00")", 0},
        {R"(c"\u{0}")", 0},
        {"c\"\0\""s, 0},
        {"cr\"\0\""s, 0},
        // unterminated literals and comments
        {"\"abc", 0},
        {"r#\"abc\"", 0},
        {"br##\"a\"#", 0},
        {"x /* a", 2},
        {"/* /* */", 0},
        {"/*/", 0},
        {"/// a\rb", 0},
        {"/** a\r */", 0},
        {"//! a\r", 0},
        // delimiters: the stray or mismatched closer, or the innermost unclosed opener
        {"(]", 1},
        {"(", 0},
        {")", 0},
        {"a }", 2},
        {"{[}]", 2},
        {"a (b [c)", 7},
        {"(x) [y", 4},
        {"(x \"a)", 3},
        // characters that start no token
        {"\\", 0},
        {"`", 0},
        {"a\0b"s, 1},
        {"\u20ac", 0},
        {"x\u00a0y", 1},
        {"x\u3000y", 1},
        {"\u0301", 0},
        // rustc reports identifiers with emoji once the crate is parsed
        {"a \U0001F600", 2},
        {"x\xEF\xBB\xBFy", 1},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", 3},
        // malformed UTF-8, wherever it is
        {"a\x80", 1},
        {"\xC0\x80", 0},
        {"\xC1\xBF", 0},
        {"\xED\xA0\x80", 0},
        {"\xE0\x80\xAF", 0},
        {"ab\xF4\x90\x80\x80", 2},
        {"\xF5\x80\x80\x80", 0},
        {"\xE2\x82", 0},
        {"\xFF", 0},
        {"\"\xff\"", 1},
        {"// \xC3", 3},
    };
    for (const Reject& row : rows) {
        auto result = lex(row.text);
        const auto* e = std::get_if<LexError>(&result);
        if (e == nullptr) {
            ADD_FAILURE() << "lexed: " << row.text << " as " << compact(std::get<tt::TokenStream>(result));
            continue;
        }
        EXPECT_EQ(e->pos, row.pos) << row.text << ": " << e->message;
        EXPECT_FALSE(e->message.empty()) << row.text;
    }
}

TEST(Lexer, RawStringMarksUpTo255) {
    const std::string marks(255, '#');
    EXPECT_EQ(lexed("r" + marks + "\"a\"#\"" + marks), "l:r" + marks + "\"a\"#\"" + marks);
    const std::string too_many(256, '#');
    EXPECT_EQ(lexed("r" + too_many + "\"a\"" + too_many), "error at 0: invalid raw string literal");
}

TEST(Lexer, SpansAreByteRangesOfTheText) {
    auto result = lex("f(x, 'a) \"s\"x r#fn", 7);
    ASSERT_TRUE(std::holds_alternative<tt::TokenStream>(result));
    EXPECT_EQ(tt::debug_string(std::get<tt::TokenStream>(result)),
              "Ident f @Lexed(7, 0..1)\n"
              "Group Parenthesis @Lexed(7, 1..8)\n"
              "  Ident x @Lexed(7, 2..3)\n"
              "  Punct ',' Alone @Lexed(7, 3..4)\n"
              "  Punct ''' Joint @Lexed(7, 5..6)\n"
              "  Ident a @Lexed(7, 6..7)\n"
              "Literal \"s\"x @Lexed(7, 9..13)\n"
              "Ident r#fn @Lexed(7, 14..18)\n");
    // Multi-byte characters count in bytes.
    auto wide = lex("\u00e9 [\u0394]");
    ASSERT_TRUE(std::holds_alternative<tt::TokenStream>(wide));
    EXPECT_EQ(tt::debug_string(std::get<tt::TokenStream>(wide)),
              "Ident \u00e9 @Lexed(1, 0..2)\n"
              "Group Bracket @Lexed(1, 3..7)\n"
              "  Ident \u0394 @Lexed(1, 4..6)\n");
}

TEST(Lexer, DeepNestingNeitherRecursesNorOverflows) {
    constexpr std::size_t depth = 100000;
    const std::string text = std::string(depth, '(') + "x" + std::string(depth, ')');
    {
        auto result = lex(text);
        ASSERT_TRUE(std::holds_alternative<tt::TokenStream>(result));
        const tt::TokenStream& stream = std::get<tt::TokenStream>(result);
        const tt::TokenStream* level = &stream;
        std::size_t seen = 0;
        while (level->size() == 1 && (*level)[0].group() != nullptr) {
            const tt::Group& g = *(*level)[0].group();
            EXPECT_EQ(g.span(), tt::Span::lexed(1, static_cast<std::uint32_t>(seen),
                                                static_cast<std::uint32_t>(text.size() - seen)));
            level = &g.stream();
            ++seen;
        }
        EXPECT_EQ(seen, depth);
        ASSERT_EQ(level->size(), 1u);
        EXPECT_NE((*level)[0].ident(), nullptr);
        EXPECT_EQ(stream.to_string(), text);
    }  // destroyed here, one level at a time
    const std::string unclosed(depth, '(');
    auto open = lex(unclosed);
    ASSERT_TRUE(std::holds_alternative<LexError>(open));
    EXPECT_EQ(std::get<LexError>(open).pos, depth - 1);
    // An error deep inside, with complete deep groups already built.
    auto bad = lex(text + std::string(depth, '[') + "`");
    ASSERT_TRUE(std::holds_alternative<LexError>(bad));
    EXPECT_EQ(std::get<LexError>(bad).pos, text.size() + depth);
}

TEST(Lexer, DeeplyNestedBlockComments) {
    constexpr std::size_t depth = 100000;
    std::string text = "a ";
    for (std::size_t i = 0; i < depth; ++i) {
        text += "/*";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        text += "*/";
    }
    EXPECT_EQ(lexed(text + " b"), "i:a i:b");
    EXPECT_EQ(lexed(text.substr(0, text.size() - 2)), "error at 2: unterminated block comment");
}

TEST(Lexer, IsLiteralMeansOneWholeLiteral) {
    const std::vector<std::string> literals = {
        R"("a")", "1u8",          R"(r#"x"#)", "'c'",    R"(b"x")", R"(c"x")",
        "1.0e3",  R"("a"suffix)", "1e_5",      "b'\\0'", "0.",      "'\\u{10FFFF}'",
    };
    for (const std::string& text : literals) {
        EXPECT_TRUE(is_literal(text)) << text;
    }
    const std::vector<std::string> not_literals = {
        "",    "-1",    " 1", "1 ", "/*c*/1", "1//c",  "1 2",    "a",    "(1)",
        "\"a", "1else", "''", "'a", "r#x",    "1.0.0", "\"a\"_", "\xff",
    };
    for (const std::string& text : not_literals) {
        EXPECT_FALSE(is_literal(text)) << text;
    }
}

}  // namespace
}  // namespace quillet::lexer
