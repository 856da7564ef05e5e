// The lexer against the compiler's own verdicts: every accepted text below
// lexes in rustc (TokenStream::from_str) to the same trees and spacing, and
// every rejected one draws an error there. Two differences are deliberate:
// doc comments are skipped like other comments (rustc turns them into
// `#[doc]` attributes), and a carriage return is never taken as part of a
// line break (rustc first turns CRLF into LF in the text it reads).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.hpp"

namespace quillet::lexer {
namespace {

using namespace std::string_literals;
using test::str;
using test::view;

// Trees as words: `i:name` identifier, `r:name` raw identifier, `p:c` / `j:c`
// Alone / Joint punctuation, `l:text` literal, and the delimiters themselves
// around a group's contents (`<` `>` for an invisible group). The tape is
// flat, so this is one pass with a stack of the open groups' ends.
std::string compact(tt::TokenStream top) {
    std::string out;
    std::vector<std::pair<uint32_t, char>> open;  // a group's end and its closing word
    const auto word = [&out](std::string_view w) {
        if (!out.empty()) {
            out += ' ';
        }
        out += w;
    };
    for (uint32_t i = top.begin_index(); i <= top.end_index(); ++i) {
        while (!open.empty() && open.back().first == i) {
            word(std::string(1, open.back().second));
            open.pop_back();
        }
        if (i == top.end_index()) {
            break;
        }
        const tt::TokenTree t(top.tape(), i);
        switch (t.kind()) {
            case tt::Kind::Group: {
                const auto d = static_cast<std::size_t>(t.delimiter());
                word(std::string(1, "({[<"[d]));
                open.emplace_back(t.end(), ")}]>"[d]);
                break;
            }
            case tt::Kind::Ident:
                word((t.is_raw() ? "r:" : "i:") + std::string(view(t.text())));
                break;
            case tt::Kind::Punct:
                word((t.spacing() == tt::Spacing::Joint ? "j:"s : "p:"s) + t.as_char());
                break;
            case tt::Kind::Literal:
                word("l:" + std::string(view(t.text())));
                break;
        }
    }
    return out;
}

// The tokens as words, or the error as `error at POS: message`.
std::string lexed(test::Host& host, std::string_view text) {
    std::string error;
    const tt::TokenStream s = host.lex(text, &error);
    return error.empty() ? compact(s) : "error " + error;
}

std::string lexed(std::string_view text) {
    test::Host host;
    return lexed(host, text);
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
    test::Host host;
    for (const Accept& row : accepted()) {
        EXPECT_EQ(lexed(host, row.text), row.tokens) << row.text;
    }
}

TEST(Lexer, PrintedStreamLexesToTheSameTokens) {
    test::Host host;
    for (const Accept& row : accepted()) {
        std::string error;
        const tt::TokenStream first = host.lex(row.text, &error);
        ASSERT_EQ(error, "") << row.text;
        const std::string printed = test::to_string(host.arena(), first);
        EXPECT_EQ(lexed(host, printed), row.tokens) << row.text << " printed as " << printed;
    }
}

struct Reject {
    std::string text;
    uint32_t pos;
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
    test::Host host;
    for (const Reject& row : rows) {
        tt::Tape tape;
        LexError e;
        if (lex(host.arena(), str(row.text), tt::kFirstInputHandle, tape, nullptr, e)) {
            ADD_FAILURE() << "lexed: " << row.text << " as " << compact(tt::TokenStream(tape));
            continue;
        }
        EXPECT_EQ(e.pos, row.pos) << row.text << ": " << view(e.message);
        EXPECT_FALSE(e.message.empty()) << row.text;
    }
}

// Every message, each at the start of what failed to lex (at the suffix for
// an underscore suffix, at the innermost opener for an unclosed group).
TEST(Lexer, ErrorMessages) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"x \\", "error at 2: unknown start of token"},
        {"a\x80", "error at 1: invalid UTF-8"},
        {"( (", "error at 2: unclosed delimiter"},
        {")", "error at 0: unexpected closing delimiter"},
        {"(]", "error at 1: mismatched closing delimiter"},
        {"x /* a", "error at 2: unterminated block comment"},
        {"/// a\rb", "error at 0: bare CR in doc comment"},
        {"r#crate", "error at 0: invalid raw identifier"},
        {"k#x", "error at 0: reserved prefix"},
        {"'ab'", "error at 0: invalid character literal or lifetime"},
        {"\"a\"_", "error at 3: underscore literal suffix is not allowed"},
        {R"("\q")", "error at 0: invalid string literal"},
        {"r#\"a", "error at 0: invalid raw string literal"},
        {"b'ab'", "error at 0: invalid byte literal"},
        {R"(b"\u{41}")", "error at 0: invalid byte string literal"},
        {"br\"\u00e9\"", "error at 0: invalid raw byte string literal"},
        {R"(c"\0")", "error at 0: invalid C string literal"},
        {"cr\"a", "error at 0: invalid raw C string literal"},
        {"0x", "error at 0: invalid number literal"},
    };
    for (const auto& [text, want] : rows) {
        EXPECT_EQ(lexed(text), want) << text;
    }
}

TEST(Lexer, RawStringMarksUpTo255) {
    const std::string marks(255, '#');
    EXPECT_EQ(lexed("r" + marks + "\"a\"#\"" + marks), "l:r" + marks + "\"a\"#\"" + marks);
    const std::string too_many(256, '#');
    EXPECT_EQ(lexed("r" + too_many + "\"a\"" + too_many), "error at 0: invalid raw string literal");
}

// Each tree with the bytes it covers (`source:lo..hi`), nested ones indented.
std::string with_places(const test::Host& host, tt::TokenStream s) {
    std::string out;
    std::vector<uint32_t> ends;
    for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        while (!ends.empty() && ends.back() == i) {
            ends.pop_back();
        }
        const tt::TokenTree t(s.tape(), i);
        out.append(2 * ends.size(), ' ');
        switch (t.kind()) {
            case tt::Kind::Group:
                out += "Group "s + "({[<"[static_cast<int>(t.delimiter())];
                ends.push_back(t.end());
                break;
            case tt::Kind::Ident:
                out += "Ident " + std::string(t.is_raw() ? "r#" : "") + std::string(view(t.text()));
                break;
            case tt::Kind::Punct:
                out += "Punct '"s + t.as_char() + (t.spacing() == tt::Spacing::Joint ? "' Joint" : "' Alone");
                break;
            case tt::Kind::Literal:
                out += "Literal " + std::string(view(t.text()));
                break;
        }
        out += " @" + host.describe(t.span()) + "\n";
    }
    return out;
}

TEST(Lexer, SpansAreByteRangesOfTheText) {
    test::Host host;
    std::string error;
    const tt::TokenStream s = host.lex("f(x, 'a) \"s\"x r#fn", &error, 7);
    ASSERT_EQ(error, "");
    EXPECT_EQ(with_places(host, s),
              "Ident f @7:0..1\n"
              "Group ( @7:1..8\n"
              "  Ident x @7:2..3\n"
              "  Punct ',' Alone @7:3..4\n"
              "  Punct ''' Joint @7:5..6\n"
              "  Ident a @7:6..7\n"
              "Literal \"s\"x @7:9..13\n"
              "Ident r#fn @7:14..18\n");
    // Multi-byte characters count in bytes; a raw lifetime's name covers its `r#`.
    const tt::TokenStream wide = host.lex("\u00e9 [\u0394] 'r#a", &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(with_places(host, wide),
              "Ident \u00e9 @1:0..2\n"
              "Group [ @1:3..7\n"
              "  Ident \u0394 @1:4..6\n"
              "Punct ''' Joint @1:8..9\n"
              "Ident r#a @1:9..12\n");
}

// Token i gets handle first + i in tape order (a group before its
// contents); the ranges are appended after any already there, one per token.
TEST(Lexer, HandlesAndRangesFollowTheTape) {
    test::Host host;
    tt::Tape tape;
    Vec<ByteRange> ranges;
    ranges.push(host.arena(), ByteRange{7, 7});
    LexError e;
    const std::string text = "a (b [c]) d";
    ASSERT_TRUE(lex(host.arena(), str(text), 40, tape, &ranges, e));
    ASSERT_EQ(tape.tokens.size(), 6U);
    ASSERT_EQ(ranges.size(), 7U);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 1}, {2, 9}, {3, 4}, {5, 8}, {6, 7}, {10, 11}};
    for (uint32_t i = 0; i < tape.tokens.size(); ++i) {
        EXPECT_EQ(tape.tokens[i].span.handle(), 40 + i) << i;
        EXPECT_EQ(ranges[i + 1].lo, want[i].first) << i;
        EXPECT_EQ(ranges[i + 1].hi, want[i].second) << i;
    }
    EXPECT_EQ(ranges[0].lo, 7U);
    // Texts are located in the input, not copied.
    EXPECT_EQ(tape.tokens[0].text, text.data());
    EXPECT_EQ(tape.tokens[5].text, text.data() + 10);
    // Without ranges, the same tape.
    tt::Tape bare;
    ASSERT_TRUE(lex(host.arena(), str(text), 40, bare, nullptr, e));
    EXPECT_EQ(compact(tt::TokenStream(bare)), compact(tt::TokenStream(tape)));
}

TEST(Lexer, DeepNestingNeitherRecursesNorOverflows) {
    constexpr uint32_t depth = 100000;
    const std::string text = std::string(depth, '(') + "x" + std::string(depth, ')');
    test::Host host;
    std::string error;
    const tt::TokenStream stream = host.lex(text, &error);
    ASSERT_EQ(error, "");
    tt::TokenStream level = stream;
    uint32_t seen = 0;
    while (level.size() == 1 && level.first().is_group()) {
        const tt::TokenTree g = level.first();
        EXPECT_EQ(host.place(g.span()), (test::Place{1, seen, static_cast<uint32_t>(text.size()) - seen}));
        level = g.stream();
        ++seen;
    }
    EXPECT_EQ(seen, depth);
    ASSERT_EQ(level.size(), 1U);
    EXPECT_TRUE(level.first().is_ident());
    EXPECT_EQ(test::to_string(host.arena(), stream), text);

    EXPECT_EQ(lexed(host, std::string(depth, '(')), "error at " + std::to_string(depth - 1) + ": unclosed delimiter");
    // An error deep inside, with complete deep groups already built.
    EXPECT_EQ(lexed(host, text + std::string(depth, '[') + "`"),
              "error at " + std::to_string(text.size() + depth) + ": unknown start of token");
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
        EXPECT_TRUE(is_literal(str(text))) << text;
    }
    const std::vector<std::string> not_literals = {
        "",
        "-1",
        " 1",
        "1 ",
        "/*c*/1",
        "1//c",
        "1 2",
        "a",
        "(1)",
        "\"a",
        "1else",
        "''",
        "'a",
        "r#x",
        "1.0.0",
        "\"a\"_",
        "\xff",
        "\xEF\xBB\xBF"
        "1",
        "'a'_",
        "1+",
    };
    for (const std::string& text : not_literals) {
        EXPECT_FALSE(is_literal(str(text))) << text;
    }
}

TEST(Lexer, InvalidUtf8IsAtTheFirstBadSequence) {
    EXPECT_EQ(invalid_utf8(str("a\u00e9\u20ac\U0001F600")), UINT32_MAX);
    EXPECT_EQ(invalid_utf8(str("")), UINT32_MAX);
    EXPECT_EQ(invalid_utf8(str("ab\xED\xA0\x80")), 2U);
    EXPECT_EQ(invalid_utf8(str("\u00e9\xF4\x90\x80\x80")), 2U);
}

}  // namespace
}  // namespace quillet::lexer
