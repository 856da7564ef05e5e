// format_str/: the formatting flags as data, and the format-string parser:
// component lists, the first error and its position, and the error
// messages. The flags' names in the generated code are codegen's
// (pieces_test).
#include "format_str/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host.hpp"

namespace quillet {
namespace {

using test::str;
using test::view;
using tt::Span;

// Most tests here pass this one cooked rawness. The test of the components' rawness passes a raw
// one instead, so that a fixed cooked value could not satisfy it.
const StrRawness kCooked = StrRawness::cooked(Span::host(7));

TEST(FormattingFlags, OnlyRegularIsRegular) {
    EXPECT_TRUE(is_regular(NumberFormatting::Regular));
    EXPECT_FALSE(is_regular(NumberFormatting::Hex));
    EXPECT_FALSE(is_regular(NumberFormatting::LowHex));
    EXPECT_FALSE(is_regular(NumberFormatting::Bin));
}

TEST(FormattingFlags, DisplayHasNoBaseOfItsOwn) {
    // A display value whose kind was given a base has the regular one: only
    // Debug carries one.
    FormattingFlags odd = FormattingFlags::display(AlternateMode::Alternate);
    // kind.number holds Hex after this write, yet the value is still a display one. Only number(),
    // which takes the kind into account, gives the base in effect; reading the field directly
    // would not.
    odd.kind.number = NumberFormatting::Hex;
    EXPECT_EQ(odd.number(), NumberFormatting::Regular);
    EXPECT_EQ(FormattingFlags::debug(NumberFormatting::LowHex, AlternateMode::Plain).number(),
              NumberFormatting::LowHex);
}

std::string describe(const FormattingFlags& f) {
    std::string out = f.kind.is_debug ? "Debug" : "Display";
    if (f.kind.is_debug) {
        // Indexed by the enumerator's value, so the order must stay that of NumberFormatting. An
        // enumerator added or moved there without a matching change here would print the wrong
        // name or read past the array.
        const char* names[] = {"Regular", "Hex", "LowHex", "Bin"};
        out += std::string(" ") + names[static_cast<int>(f.kind.number)];
    }
    out += f.alternate == AlternateMode::Alternate ? " Alt" : " Plain";
    return out;
}

// `Str(a)`, `Pos(-)`, `Pos(7)`, `Id(x)`, a placeholder followed by its
// formatting in brackets; components separated by ` | `.
std::string describe(const FormatStr& f) {
    std::string out;
    for (const FmtStrComponent& c : f.list) {
        if (!out.empty()) {
            out += " | ";
        }
        // text() is null for a placeholder, so below this branch the component holds an argument
        // and arg() can be dereferenced.
        if (const FmtStrComponent::Text* s = c.text()) {
            out += "Str(" + std::string(view(s->text)) + ")";
            continue;
        }
        const FmtArg& a = *c.arg();
        if (a.which_arg.kind == WhichArg::Kind::Ident) {
            out += "Id(" + std::string(view(a.which_arg.name)) + ")";
        } else {
            // A placeholder without an index prints as `-`, which keeps `{}` (`Pos(-)`) apart from
            // `{0}` (`Pos(0)`).
            out += "Pos(" + (a.which_arg.has_index ? std::to_string(a.which_arg.index) : std::string("-")) + ")";
        }
        out += "[" + describe(a.formatting) + "]";
    }
    return out;
}

// The text is built in the host's arena and then copied, so the returned string does not depend on
// the arena's lifetime.
std::string kind_text(test::Host& host, const ParseErrorKind& kind) {
    StrBuf out(host.arena());
    kind.write_to(out);
    return std::string(view(out.str()));
}

std::string parse_ok(test::Host& host, std::string_view text) {
    const FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), str(text), kCooked);
    if (!parsed.ok()) {
        // The failure has to be recorded here: the empty string returned next is also the expected
        // description of an empty format string, so the caller's comparison alone could miss it.
        ADD_FAILURE() << "fails at " << parsed.error().pos << ": " << kind_text(host, parsed.error().kind);
        return {};
    }
    return describe(parsed.value());
}

struct OkCase {
    const char* text;
    const char* components;
};

TEST(FormatStr, ComponentLists) {
    // The two escapes split text differently. `{{` ends the stretch before it and becomes a
    // component of its own, so `a{{b` gives three components; `}}` is resolved inside its stretch,
    // so `a}}b` gives the single text `a}b`. An index may have leading zeros (`{007}` is 7) and
    // may be as large as 18446744073709551615, the 64-bit maximum; one more is rejected in the
    // error table below.
    const OkCase cases[] = {
        {"", ""},
        {"abc", "Str(abc)"},
        {"{{}}", "Str({) | Str(})"},
        {"a{{b", "Str(a) | Str({) | Str(b)"},
        {"a}}b", "Str(a}b)"},
        {"}}}}x", "Str(}}x)"},
        {"{}{}", "Pos(-)[Display Plain] | Pos(-)[Display Plain]"},
        {"x{}y", "Str(x) | Pos(-)[Display Plain] | Str(y)"},
        {"{:}", "Pos(-)[Display Plain]"},
        {"{0:#?}", "Pos(0)[Debug Regular Alt]"},
        {"{007}", "Pos(7)[Display Plain]"},
        {"{18446744073709551615}", "Pos(18446744073709551615)[Display Plain]"},
        {"{:x}", "Pos(-)[Debug LowHex Plain]"},
        {"{:##}", "Pos(-)[Debug Regular Alt]"},
        {"{:#}", "Pos(-)[Display Alt]"},
        {"{_x}", "Id(_x)[Display Plain]"},
        {"{name:?}", "Id(name)[Debug Regular Plain]"},
        {"é{é}", "Str(é) | Id(é)[Display Plain]"},
        {"\\n{}\\\\", "Str(\\n) | Pos(-)[Display Plain] | Str(\\\\)"},
        // Longer than a word, braces on and across word edges.
        {"0123456{{89abcdef}}ghijklm}}{x}", "Str(0123456) | Str({) | Str(89abcdef}ghijklm}) | Id(x)[Display Plain]"},
        {"0123456789abcdef{}0123456}}9abcdef{{",
         "Str(0123456789abcdef) | Pos(-)[Display Plain] | Str(0123456}9abcdef) | Str({)"},
        {"}}0123456789}}abcdef}}", "Str(}0123456789}abcdef})"},
    };
    test::Host host;
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ok(host, c.text), c.components);
    }
}

TEST(FormatStr, TextWithoutBraceEscapesIsTheValuesOwnBytes) {
    test::Host host;
    // Splits into `ab`, the placeholder `x` and `c}}d`. Kept as a named value because the checks
    // below compare component pointers with its address.
    const Str value("ab{x}c}}d");
    const FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), value, kCooked);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed.value().list.size(), 3U);
    EXPECT_EQ(parsed.value().list[0].text()->text.ptr, value.ptr);
    EXPECT_EQ(view(parsed.value().list[1].arg()->which_arg.name), "x");
    // The name begins at byte 3, after `a`, `b` and `{`. Comparing pointers and not just text
    // shows that it is a view into the value, so the value's bytes must outlive the parsed
    // components.
    EXPECT_EQ(parsed.value().list[1].arg()->which_arg.name.ptr, value.ptr + 3);
    EXPECT_EQ(view(parsed.value().list[2].text()->text), "c}d");  // resolved, so built anew

    // A stretch whose only `}}` ends it is the value's bytes less the last `}`.
    const Str ending("ab}}{x}");
    const FormatStrResult<FormatStr> ends = parse_format_str(host.arena(), ending, kCooked);
    ASSERT_TRUE(ends.ok());
    EXPECT_EQ(view(ends.value().list[0].text()->text), "ab}");
    // `ab}` is simply the first three bytes of `ab}}{x}`, so this escape can be resolved by
    // shortening the view, with no new text built.
    EXPECT_EQ(ends.value().list[0].text()->text.ptr, ending.ptr);
}

TEST(FormatStr, FormattingAfterTheColon) {
    // `#` may be repeated and may stand before or after a base letter. A base makes the value
    // Debug even without `?`, so `x` and `x?` give the same flags.
    const OkCase cases[] = {
        {"", "Display Plain"},       {"#", "Display Alt"},         {"?", "Debug Regular Plain"},
        {"#?", "Debug Regular Alt"}, {"##", "Debug Regular Alt"},  {"##?", "Debug Regular Alt"},
        {"x", "Debug LowHex Plain"}, {"x?", "Debug LowHex Plain"}, {"X", "Debug Hex Plain"},
        {"X?", "Debug Hex Plain"},   {"b", "Debug Bin Plain"},     {"b?", "Debug Bin Plain"},
        {"#x", "Debug LowHex Alt"},  {"x#", "Debug LowHex Alt"},   {"#X?", "Debug Hex Alt"},
        {"b#?", "Debug Bin Alt"},    {"#b#", "Debug Bin Alt"},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.text);
        const FormatStrResult<FormattingFlags> flags = parse_formatting(Str::from_cstr(c.text), 0);
        ASSERT_TRUE(flags.ok());
        EXPECT_EQ(describe(flags.value()), c.components);
    }
    // A base letter may appear once and `?` must come last, so `xx`, `xb`, `?x` and `#?#?` all
    // fail, although `##` passes above. Fill, width and precision as in `>5`, `08` and `.2` are
    // not accepted either.
    for (const char* bad : {"??", "xx", "xb", "?x", ">5", "08", ".2", "e", "a:b", "x??", "#?#?"}) {
        SCOPED_TRACE(bad);
        const FormatStrResult<FormattingFlags> flags = parse_formatting(Str::from_cstr(bad), 4);
        ASSERT_FALSE(flags.ok());
        EXPECT_EQ(flags.error(), (ParseError{ParseErrorKind::unknown_formatting(Str::from_cstr(bad)), 4}));
    }
}

// pos is a byte offset, not a character number: in `é{` the brace is at 2 because `é` takes two
// bytes. what is the quoted source text, empty for the two brace errors.
struct ErrCase {
    const char* text;
    ParseErrorKind::Variant variant;
    uint32_t pos;
    const char* what;
};

TEST(FormatStr, FirstErrorKindPositionAndText) {
    using T = ParseErrorKind::Variant;
    // An unclosed argument is placed at its `{`, while a bad selector is placed just after it, and
    // bad formatting just after the first colon. In `xy{}{:x?}{é:e}` the last `{` is byte 9, `é`
    // fills 10 and 11, the colon is 12, so `e` is at 13. Closing braces pair from the left: in
    // `a}}}` bytes 1 and 2 are the escape and byte 3 is the lone one.
    const ErrCase cases[] = {
        {"{", T::UnclosedArg, 0, ""},
        {"ab{c", T::UnclosedArg, 2, ""},
        {"é{", T::UnclosedArg, 2, ""},
        {"{{}", T::InvalidClosedArg, 2, ""},
        {"a}", T::InvalidClosedArg, 1, ""},
        {"a}}}", T::InvalidClosedArg, 3, ""},
        {"{}}", T::InvalidClosedArg, 2, ""},
        {"{}a}", T::InvalidClosedArg, 3, ""},
        {"{_}", T::NotAnIdent, 1, "_"},
        {"{ x}", T::NotAnIdent, 1, " x"},
        {"{x }", T::NotAnIdent, 1, "x "},
        {"{ 0 }", T::NotAnIdent, 1, " 0 "},
        {"{r#x}", T::NotAnIdent, 1, "r#x"},
        {"{a-b}", T::NotAnIdent, 1, "a-b"},
        {"{+1}", T::NotAnIdent, 1, "+1"},
        {"{a{b}", T::NotAnIdent, 1, "a{b"},
        {"{1a}", T::NotANumber, 1, "1a"},
        {"{0x10}", T::NotANumber, 1, "0x10"},
        {"{18446744073709551616}", T::NotANumber, 1, "18446744073709551616"},
        {"{a:b:c}", T::UnknownFormatting, 3, "b:c"},
        {"{:?x}", T::UnknownFormatting, 2, "?x"},
        {"xy{}{:x?}{é:e}", T::UnknownFormatting, 13, "e"},
        // Text order: the lone brace before the bad placeholder wins, and
        // the selector is checked before the formatting.
        {"}{ x}", T::InvalidClosedArg, 0, ""},
        {"{ x:e}", T::NotAnIdent, 1, " x"},
        {"0123456789abcdef}0", T::InvalidClosedArg, 16, ""},
        {"0123456789}}cdef{0123456789", T::UnclosedArg, 16, ""},
        {"01234567{}9abcdef}", T::InvalidClosedArg, 17, ""},
    };
    test::Host host;
    for (const ErrCase& c : cases) {
        SCOPED_TRACE(c.text);
        const FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), Str::from_cstr(c.text), kCooked);
        // The streamed message is evaluated only when the assertion fails, that is when parsing
        // succeeded and value() exists.
        ASSERT_FALSE(parsed.ok()) << describe(parsed.value());
        const ParseError& e = parsed.error();
        EXPECT_EQ(e.kind.variant, c.variant);
        EXPECT_EQ(e.pos, c.pos);
        EXPECT_EQ(view(e.kind.what), c.what);
    }
}

TEST(FormatStr, EveryComponentCarriesTheLiteralsRawness) {
    test::Host host;
    const StrRawness raw = StrRawness::raw(3, Span::host(42));
    // Braces pair from the left, so in `{{{}` the first two are the escape and the third opens a
    // placeholder. The five components are `a`, `{`, `{}`, `b` and `{x:#x}`, which covers plain
    // text, escaped text and both selector kinds.
    const FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), "a{{{}b{x:#x}", raw);
    ASSERT_TRUE(parsed.ok());
    const FormatStr& f = parsed.value();
    ASSERT_EQ(f.list.size(), 5U);
    for (const FmtStrComponent& c : f.list) {
        EXPECT_EQ(c.text() != nullptr ? c.text()->rawness : c.arg()->rawness, raw);
    }
}

TEST(FormatStr, IdentifierTest) {
    // Keywords such as `fn` count as identifiers here, and `_` is fine as long as something
    // follows it.
    for (const char* yes : {"a", "_x", "x_1", "é", "日本", "ß", "_0", "fn"}) {
        EXPECT_TRUE(is_ident(Str::from_cstr(yes))) << yes;
    }
    // A raw identifier is refused, as is `_` alone. The byte strings are cut-off UTF-8 sequences,
    // one at the start and one after a valid `a`, and must be refused instead of read past the
    // end.
    for (const char* no : {"", "_", "1a", "r#x", "a-b", "a b", "\xC3", "a\xE6\x97", "😀"}) {
        EXPECT_FALSE(is_ident(Str::from_cstr(no))) << no;
    }
}

TEST(FormatStr, FindFromCountsFromTheStartAndPushNeverMerges) {
    EXPECT_EQ(find_byte("a{b{", '{', 0), 1U);
    // The result is an offset from the start of the text, not from where the search began:
    // starting at 2 finds the brace at 3. A start equal to the length, as in the next check, finds
    // nothing.
    EXPECT_EQ(find_byte("a{b{", '{', 2), 3U);
    EXPECT_EQ(find_byte("a{b{", '{', 4), kNone);

    test::Host host;
    Vec<FmtStrComponent> list;
    push_arg_str(host.arena(), list, "", kCooked);
    push_arg_str(host.arena(), list, "a", kCooked);
    push_arg_str(host.arena(), list, "b", kCooked);
    // Three pushes leave two components: the empty text is dropped, while `a` and `b` stay apart
    // although they are neighbours.
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(view(list[1].text()->text), "b");
}

TEST(FormatStr, ComponentsCompareByTheirKindsMember) {
    const FmtArg arg = FmtArg{WhichArg::positional(1), FormattingFlags::display(AlternateMode::Plain), kCooked};
    const FmtStrComponent a(arg);
    const FmtStrComponent s(FmtStrComponent::Text{"x", kCooked});
    EXPECT_EQ(a.kind(), FmtStrComponent::Kind::Arg);
    EXPECT_EQ(a.text(), nullptr);
    EXPECT_EQ(s.arg(), nullptr);
    EXPECT_EQ(a, FmtStrComponent(arg));
    EXPECT_FALSE(a == s);
    // Both sides are positional and share formatting and rawness; having no index is enough to
    // make them unequal to index 1.
    EXPECT_FALSE(a == FmtStrComponent(FmtArg{WhichArg::positional(), arg.formatting, kCooked}));
    EXPECT_EQ(s, FmtStrComponent(FmtStrComponent::Text{"x", kCooked}));
}

struct MsgCase {
    const char* text;
    const char* message;
};

TEST(ParseErrorMessage, ExactTextWithCharacterNumbers) {
    // Messages count characters while the parser reports bytes. In `日本😀{ x}` the text before the
    // brace takes 3 + 3 + 4 = 10 bytes, so the error is at byte 11, but only four characters
    // precede it, hence number 4. Kinds that quote text also end with a newline; the two brace
    // errors do not.
    const MsgCase cases[] = {
        {"}",
         "failed to parse the format string at the character number 0, \n"
         "`}` closing a nonexistent argument"},
        {"ab{c", "failed to parse the format string at the character number 2, \nunclosed argument"},
        {"é{", "failed to parse the format string at the character number 1, \nunclosed argument"},
        {"日本😀{ x}",
         "failed to parse the format string at the character number 4, \n"
         "not a valid identifier: \" x\"\n"},
        {"{1a}", "failed to parse the format string at the character number 1, \nnot a number: \"1a\"\n"},
        {"{x:?y}",
         "failed to parse the format string at the character number 3, \n"
         "unknown formatting: \"?y\"\n"},
        // `what` goes in unescaped.
        {"{a\"b}",
         "failed to parse the format string at the character number 1, \n"
         "not a valid identifier: \"a\"b\"\n"},
    };
    test::Host host;
    const Span span = Span::host(9);
    for (const MsgCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Str text = Str::from_cstr(c.text);
        const FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), text, kCooked);
        ASSERT_FALSE(parsed.ok());
        // The parsed text is passed in again because a ParseError has only its kind and a byte
        // position, and the characters before that position must be counted. It has to be the same
        // text that was parsed.
        const Error e = parsed.error().to_error(host.arena(), span, text);
        ASSERT_EQ(e.count(), 1U);
        EXPECT_EQ(view(e[0].basic.msg), c.message);
        EXPECT_EQ(e[0].basic.start_span, span);
        EXPECT_EQ(e[0].basic.end_span, span);
        EXPECT_FALSE(e[0].basic.has_shown_token);
    }
}

TEST(ParseErrorMessage, RawLiteralCountsWithinItsValue) {
    test::Host host;
    const tt::TokenStream literal = host.lex("r###\"é#\"{\"###");
    ASSERT_EQ(literal.size(), 1U);
    Result<LitStr> lit = LitStr::parse_from_literal(host.arena(), literal.first());
    ASSERT_TRUE(lit.ok());
    const FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), lit->value(), lit->rawness());
    ASSERT_FALSE(parsed.ok());
    // The literal's value is `é#"{`: `é` fills bytes 0 and 1, then `#`, `"` and `{` follow at 2, 3
    // and 4. The `r###"` prefix does not count, and as characters the brace is number 3.
    EXPECT_EQ(parsed.error().pos, 4U);
    const Error e = parsed.error().to_error(host.arena(), lit->span(), lit->value());
    EXPECT_EQ(view(e[0].basic.msg), "failed to parse the format string at the character number 3, \nunclosed argument");
    EXPECT_EQ(e[0].basic.start_span, literal.first().span());
}

TEST(ParseErrorMessage, ErrorSpanCoversTheOffendingText) {
    using Range = ParseError::Range;
    // Ranges are half-open and in bytes: ` x` at 1 gives 1 to 3, and the single character `é` at 4
    // gives 4 to 6. The brace errors quote no text, so their range is empty at the position.
    EXPECT_EQ((ParseError{ParseErrorKind::not_an_ident(" x"), 1}.error_span()), (Range{1, 3}));
    EXPECT_EQ((ParseError{ParseErrorKind::unknown_formatting("é"), 4}.error_span()), (Range{4, 6}));
    EXPECT_EQ((ParseError{ParseErrorKind::unclosed_arg(), 2}.error_span()), (Range{2, 2}));
    EXPECT_EQ((ParseError{ParseErrorKind::invalid_closed_arg(), 0}.error_span()), (Range{0, 0}));
}

TEST(ParseErrorMessage, KindTextsAlone) {
    test::Host host;
    EXPECT_EQ(kind_text(host, ParseErrorKind::unclosed_arg()), "unclosed argument");
    EXPECT_EQ(kind_text(host, ParseErrorKind::invalid_closed_arg()), "`}` closing a nonexistent argument");
    EXPECT_EQ(kind_text(host, ParseErrorKind::not_a_number("1a")), "not a number: \"1a\"\n");
    EXPECT_EQ(kind_text(host, ParseErrorKind::not_an_ident("a b")), "not a valid identifier: \"a b\"\n");
    EXPECT_EQ(kind_text(host, ParseErrorKind::unknown_formatting("?x")), "unknown formatting: \"?x\"\n");
    // A position past the end of the value counts every character.
    StrBuf out(host.arena());
    DisplayParseError{ParseErrorKind::unclosed_arg(), "é1", ParseError::Range{9, 9}}.write_to(out);
    // `é1` is three bytes but two characters, so the count ends at 2 although the range says 9.
    EXPECT_EQ(view(out.str()), "failed to parse the format string at the character number 2, \nunclosed argument");
}

}  // namespace
}  // namespace quillet
