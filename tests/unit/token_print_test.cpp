// How a stream built token by token prints. Every expected text below is
// what the compiler's own proc_macro printed for the same tokens, built with
// its constructors (Ident::new, Ident::new_raw, Punct::new, Group::new,
// Literal::from_str, Literal::string) and shown with `to_string()`.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host.hpp"

namespace quillet::tt {
namespace {

using test::str;
using test::view;

// Tokens written as words: `i:name` identifier, `r:name` raw identifier,
// `p:c` Alone punctuation, `j:c` Joint punctuation, `l:text` literal as
// written, `s:N` Literal::string of kStrings[N]; `(` `[` `{` `<` open a
// parenthesis, bracket, brace or invisible group, `)` `]` `}` `>` close it.
const std::vector<std::string> kStrings = {
    "plain", "say \"hi\"",   "back\\slash", "line\nbreak", "tab\tcr\r", std::string("nul\0", 4),
    "it's",  "\x01\x1f\x7f", "{}",
};

// The words built into a tape of `arena` (texts copied into it).
TokenStream build(Arena& arena, std::string_view words) {
    // Turns each word into one call on the builder, so nesting in the text becomes nesting in the
    // tape.
    TapeBuilder b(arena);
    // Words are split at whitespace, so no word can hold a space. Texts that need one are kept in
    // kStrings and named by index.
    std::istringstream in{std::string(words)};
    std::string w;
    while (in >> w) {
        // The position of an opener here is its index into `ds` below, so both must keep the same
        // order; `<` is at 3 and gives the invisible delimiter.
        const std::string_view opens = "([{<";
        const std::string_view closes = ")]}>";
        // The length test keeps longer words, such as a literal whose text has a bracket in it,
        // from being taken for an opener.
        if (w.size() == 1 && opens.find(w[0]) != std::string_view::npos) {
            static constexpr Delimiter ds[] = {Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::Brace,
                                               Delimiter::None};
            b.open(ds[opens.find(w[0])], Span::call_site());
        } else if (w.size() == 1 && closes.find(w[0]) != std::string_view::npos) {
            // `close` takes no delimiter: it ends the innermost open group, whose kind was settled
            // by its opener.
            b.close();
        } else {
            // Drops the kind letter and the colon, so `j::` leaves `:` as the character. The text
            // is copied into the arena because `w` is overwritten by the next word while the tape
            // is still in use. A single character that is no bracket makes `substr` throw.
            const Str v = arena.copy(str(std::string_view(w).substr(2)));
            switch (w[0]) {
                case 'i':
                    b.ident(v, false, Span::call_site());
                    break;
                case 'r':
                    b.ident(v, true, Span::call_site());
                    break;
                case 'p':
                    b.punct(v[0], Spacing::Alone, Span::call_site());
                    break;
                case 'j':
                    b.punct(v[0], Spacing::Joint, Span::call_site());
                    break;
                case 'l':
                    b.literal(v, Span::call_site());
                    break;
                case 's': {
                    // The stored text is quoted and escaped first, and the result goes in as an
                    // ordinary literal: `s:1` becomes `"say \"hi\""`. An index outside kStrings
                    // throws from `at`.
                    StrBuf text(arena);
                    quote_string(text, str(kStrings.at(std::stoul(w.substr(2)))));
                    b.literal(text.str(), Span::call_site());
                    break;
                }
                default:
                    ADD_FAILURE() << "bad word " << w;
            }
        }
    }
    // Catches a row with an opener left unclosed, and shows the row's words.
    EXPECT_EQ(b.depth(), 0U) << words;
    // The builder is local to this function, so the tape goes into the arena, where it outlives
    // the call for the stream that reads it.
    return TokenStream(*make<Tape>(arena, b.tape()));
}

// The words handed to `build` and the exact text expected from printing them.
struct Row {
    const char* tokens;
    const char* printed;
};

// One host serves the whole table. The check does not stop at a mismatch, so a single run lists
// each failing row with its words.
void check(const std::vector<Row>& rows) {
    test::Host host;
    for (const Row& row : rows) {
        EXPECT_EQ(test::to_string(host.arena(), build(host.arena(), row.tokens)), row.printed) << row.tokens;
    }
}

// One tree prints as the stream of only that tree: a leaf as its text, a
// group with its contents; a stream inside a group prints on its own.
TEST(TokenPrint, TreesAndInnerStreams) {
    test::Host host;
    // Four trees at the top: `a`, the brace group, `"x"` and `+`. Inside the braces the
    // parenthesis has index 2, after `b` and the comma.
    const TokenStream s = build(host.arena(), "i:a { i:b p:, ( r:c j:' i:d ) } l:\"x\" j:+");
    const std::vector<std::string> trees = {"a", "{ b, (r#c 'd) }", "\"x\"", "+"};
    ASSERT_EQ(s.size(), trees.size());
    for (uint32_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(test::to_string(host.arena(), s[i]), trees[i]) << i;
    }
    EXPECT_EQ(test::to_string(host.arena(), s[1].stream()), "b, (r#c 'd)");
    EXPECT_EQ(test::to_string(host.arena(), s[1].stream()[2]), "(r#c 'd)");
    // `rest()` leaves out the first tree, and the remaining text starts without a leading space.
    EXPECT_EQ(test::to_string(host.arena(), s.rest()), "{ b, (r#c 'd) } \"x\" +");
    EXPECT_EQ(test::to_string(host.arena(), TokenStream()), "");
    // Printing appends to what the buffer holds.
    StrBuf out(host.arena());
    // Spaces belong to the printing of a stream, which sees neighbours. Two separate calls on
    // single trees add none, so the result is `a+` where the stream would print `a +`.
    out << Str("> ");
    print(out, s[0]);
    print(out, s[3]);
    EXPECT_EQ(view(out.str()), "> a+");
}

TEST(TokenPrint, QuoteStringAppends) {
    test::Host host;
    StrBuf out(host.arena());
    out << Str("x=");
    quote_string(out, Str("a\x1b"));
    quote_string(out, Str());
    EXPECT_EQ(view(out.str()), "x=\"a\\u{1b}\"\"\"");
}

// The basic rule is one space between neighbours, with a Joint punctuation token dropping the
// space after it. So `-` Joint, `>` Alone gives `->` and then a space. Spacing says nothing about
// the space before a token: `a` and a Joint `+` print as `a +`.
TEST(TokenPrint, SpacingOfPunctuation) {
    check({
        {"i:a i:b i:c", "a b c"},
        {"i:x p:= l:3 p:;", "x = 3;"},
        {"j:: p:: i:std j:: p:: i:fmt", ":: std :: fmt"},
        {"i:a j:- p:> i:b", "a -> b"},
        {"i:a j:= p:> i:b", "a => b"},
        {"j:& p:& i:x", "&& x"},
        {"p:! p:= p:+", "! = +"},
        {"j:! j:= p:+", "!=+"},
        {"j:+ i:a", "+a"},
        {"i:a j:+", "a +"},
        {"i:a j:+ ( )", "a +()"},
        {"p:- l:1", "- 1"},
        {"j:- l:1", "-1"},
        {"p:@ i:a", "@ a"},
        {"p:? i:x", "? x"},
        {"i:a p:?", "a ?"},
        {"( i:a ) p:?", "(a) ?"},
        {"p:' i:a", "' a"},
        {"j:, i:a", ",a"},
        {"i:a j:, i:b", "a,b"},
    });
}

// These three attach to what stands before them, unless that is punctuation. The dot also attaches
// to what follows, again unless that is punctuation: `a . b` gives `a.b`, but `a . .` gives `a.
// .`.
TEST(TokenPrint, CommaSemicolonAndDot) {
    check({
        {"i:a p:, i:b p:; i:c p:.", "a, b; c."},
        {"l:1 p:, l:2 p:; ( i:x ) p:,", "1, 2; (x),"},
        {"i:a p:. i:b", "a.b"},
        {"i:a p:. l:0", "a.0"},
        {"( i:x ) p:. i:y", "(x).y"},
        {"p:. ( i:x )", ".(x)"},
        {"p:. [ ]", ".[]"},
        {"j:. i:a", ".a"},
        // Punctuation on both sides keeps the space.
        {"i:a p:. p:.", "a. ."},
        {"p:, p:,", ", ,"},
        {"p:; p:;", "; ;"},
        {"p:. p:.", ". ."},
        {"i:a p:; p:;", "a; ;"},
        {"p:, i:a", ", a"},
        {"p:? p:.", "? ."},
        {"{ i:a } p:;", "{ a };"},
        {"{ } p:,", "{},"},
    });
}

// A call reads as `f(x)`, while a keyword keeps its distance as in `if (x)`. Words with a special
// meaning in few places, such as `union` and `macro_rules`, count as plain names, whereas `_` is
// treated like a reserved word.
TEST(TokenPrint, IdentifierBeforeParenthesis) {
    check({
        {"i:f ( i:x p:, i:y )", "f(x, y)"},
        {"i:f ( )", "f()"},
        {"i:macro_rules ( )", "macro_rules()"},
        {"i:union ( )", "union()"},
        {"i:gen ( )", "gen()"},
        {"i:raw ( )", "raw()"},
        // Reserved words keep their space, except `fn`, `Self` and `pub`.
        {"i:if ( i:x )", "if (x)"},
        {"i:let ( i:a p:, i:b )", "let (a, b)"},
        {"i:match ( )", "match ()"},
        {"i:_ ( )", "_ ()"},
        {"i:self ( )", "self ()"},
        {"i:super ( )", "super ()"},
        {"i:crate ( )", "crate ()"},
        {"i:async ( )", "async ()"},
        {"i:await ( )", "await ()"},
        {"i:dyn ( )", "dyn ()"},
        {"i:try ( )", "try ()"},
        {"i:yield ( )", "yield ()"},
        {"i:typeof ( )", "typeof ()"},
        {"i:fn ( )", "fn()"},
        {"i:Self ( )", "Self()"},
        {"i:pub ( i:crate )", "pub(crate)"},
        // A raw identifier is never a reserved word.
        {"r:if ( )", "r#if()"},
        {"r:match ( i:x )", "r#match(x)"},
        {"r:x ( )", "r#x()"},
        // Only identifiers join a parenthesis, and only a parenthesis.
        {"i:assert p:! ( i:a )", "assert! (a)"},
        {"l:1 ( )", "1 ()"},
        {"i:x [ l:0 ]", "x [0]"},
        {"i:x { i:y }", "x { y }"},
        {"( i:a ) ( i:b )", "(a) (b)"},
    });
}

// Similar to the parenthesis rule but without its exceptions: `fn`, `Self` and `pub` join a `(`
// yet stay apart from `!`. A name inside an invisible group does not join either, since the
// neighbour is then a group.
TEST(TokenPrint, IdentifierBeforeBang) {
    check({
        {"i:a p:! i:b", "a! b"},
        {"i:a p:! p:=", "a! ="},
        {"r:if p:!", "r#if!"},
        {"p:$ i:a p:!", "$a!"},
        {"i:if p:!", "if !"},
        {"i:self p:!", "self !"},
        {"i:fn p:!", "fn !"},
        {"i:Self p:!", "Self !"},
        {"i:pub p:!", "pub !"},
        {"i:_ p:!", "_ !"},
        {"l:1 p:!", "1 !"},
        {"( ) p:!", "() !"},
        {"< i:a > p:!", "a !"},
        {"p:! i:a", "! a"},
    });
}

// `#` joins a bracket that follows it directly, so in `#! [inner]` the `!` in between keeps the
// space. `$` joins any identifier, reserved or raw. That does not alter what comes after: `$x()`
// closes up, while `$if ()` keeps its space.
TEST(TokenPrint, PoundBeforeBracketAndDollarBeforeIdentifier) {
    check({
        {"p:# [ i:attr ]", "#[attr]"},
        {"p:# [ ]", "#[]"},
        {"p:# ( i:x )", "# (x)"},
        {"p:# { }", "# {}"},
        {"j:# p:! [ i:inner ]", "#! [inner]"},
        {"p:# p:! [ i:inner ]", "# ! [inner]"},
        {"p:$ i:x", "$x"},
        {"p:$ r:x", "$r#x"},
        {"p:$ i:crate j:: p:: i:x", "$crate :: x"},
        {"p:$ i:fn", "$fn"},
        {"p:$ l:1", "$ 1"},
        {"p:$ ( i:x )", "$ (x)"},
        {"p:$ p:$", "$ $"},
        {"p:$ j:' i:a", "$ 'a"},
        {"i:x p:$", "x $"},
        {"p:. p:$ i:x", ". $x"},
        {"p:$ i:x ( )", "$x()"},
        {"p:$ i:if ( )", "$if ()"},
        {"p:$ i:x p:,", "$x,"},
        {"p:$ < i:y >", "$ y"},
    });
}

// A Joint `'` and the identifier behind it form a lifetime. This shows after a dot: `.'a` closes
// up, although a dot keeps its space before punctuation, and with an Alone `'` the same words
// print as `. ' a`.
TEST(TokenPrint, LifetimesAndRawIdentifiers) {
    check({
        {"j:' i:a", "'a"},
        {"j:' i:static i:str", "'static str"},
        {"p:& j:' i:a i:mut i:T", "& 'a mut T"},
        {"i:T p:: j:' i:a p:+ j:' i:b", "T : 'a + 'b"},
        {"j:' r:fn", "'r#fn"},
        // A lifetime is one token to the printer: not punctuation, and not an
        // identifier that joins a `(` or `!`.
        {"p:. j:' i:a", ".'a"},
        {"p:, j:' i:a", ", 'a"},
        {"j:' i:a p:,", "'a,"},
        {"j:' i:a p:.", "'a."},
        {"j:' i:a ( )", "'a ()"},
        {"j:' r:a ( )", "'r#a ()"},
        {"j:' i:a p:!", "'a !"},
        {"j:' i:a j:' i:b", "'a 'b"},
        {"i:a j:' i:b", "a 'b"},
        // An Alone `'` is plain punctuation.
        {"p:' i:a ( )", "' a()"},
        {"p:. p:' i:a", ". ' a"},
        {"r:type", "r#type"},
        {"r:fn i:x", "r#fn x"},
    });
}

// Braces put a space inside each end when they have contents; parentheses and brackets do not, and
// an empty group of any kind closes up. `([{ a }])` shows all three nested.
TEST(TokenPrint, Groups) {
    check({
        {"{ }", "{}"},
        {"{ i:a }", "{ a }"},
        {"{ i:a p:; i:b }", "{ a; b }"},
        {"{ { } }", "{ {} }"},
        {"{ i:a } { i:b }", "{ a } { b }"},
        {"i:m p:! { i:x }", "m! { x }"},
        {"[ ]", "[]"},
        {"( )", "()"},
        {"[ i:a p:, i:b ]", "[a, b]"},
        {"[ i:a ] [ i:b ]", "[a] [b]"},
        {"i:vec p:! [ l:1 ]", "vec! [1]"},
        {"i:f ( ( i:x ) )", "f((x))"},
        {"( [ { i:a } ] )", "([{ a }])"},
    });
}

// The spacing rules look at the group as a tree and not at the text it prints. `f` before an
// invisible group around `(x)` gives `f (x)`, where the bare parenthesis would give `f(x)`. A
// Joint `+` as the last token inside such a group does not reach past its end, hence `+ =`, while
// one in front of the group still joins its contents. An empty group prints nothing but is still
// spaced, which leaves `a` with a trailing space.
TEST(TokenPrint, InvisibleGroups) {
    // An invisible group prints its contents and spaces like any other
    // non-punctuation tree on the outside.
    check({
        {"< i:a p:+ i:b >", "a + b"},
        {"< >", ""},
        {"i:a < >", "a "},
        {"( < > )", "()"},
        {"i:x < i:a > i:y", "x a y"},
        {"< i:a > p:. i:b", "a.b"},
        {"< i:a > p:,", "a,"},
        {"< p:, > i:a", ", a"},
        {"i:x < p:. > i:y", "x . y"},
        {"< i:a > ( )", "a ()"},
        {"i:f < ( i:x ) >", "f (x)"},
        {"p:# < [ i:x ] >", "# [x]"},
        {"< p:# > [ i:x ]", "# [x]"},
        {"p:$ < i:y >", "$ y"},
        {"< j:+ > p:=", "+ ="},
        {"j:+ < p:= >", "+="},
        {"< i:a > < i:b >", "a b"},
        {"{ < { } > }", "{ {} }"},
    });
}

// Prefixes, raw hashes, suffixes and number spelling come out exactly as they went in; the printer
// does not normalize literals.
TEST(TokenPrint, LiteralsAsWritten) {
    check({
        {"l:\"a\" l:b'x' l:r#\"raw\"# l:1u8 l:1.0e3 l:'c' l:c\"c\" l:br\"b\"",
         "\"a\" b'x' r#\"raw\"# 1u8 1.0e3 'c' c\"c\" br\"b\""},
        {"l:\"a\"suffix p:,", "\"a\"suffix,"},
    });
}

TEST(TokenPrint, StringLiteralEscapes) {
    check({
        {"s:0", R"("plain")"},
        {"s:1", R"("say \"hi\"")"},
        {"s:2", R"("back\\slash")"},
        {"s:3", R"("line\nbreak")"},
        {"s:4", R"("tab\tcr\r")"},
        {"s:5", R"("nul\0")"},
        {"s:6", R"("it's")"},
        {"s:7", R"("\u{1}\u{1f}\u{7f}")"},
        {"s:8", R"("{}")"},
        {"i:f ( s:0 p:, s:1 )", R"(f("plain", "say \"hi\""))"},
    });
}

}  // namespace
}  // namespace quillet::tt
