// The format-string parser: component lists, the first error and its
// position, and the error messages.
#include "format_str.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace quillet {
namespace {

using tt::Span;

const StrRawness kCooked = StrRawness::cooked(Span::host(7));

std::string describe(const FormattingFlags& f) {
    std::string out = f.kind.is_debug ? "Debug" : "Display";
    if (f.kind.is_debug) {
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
        if (const FmtStrComponent::Str* s = c.str()) {
            out += "Str(" + s->text + ")";
            continue;
        }
        const FmtArg& a = *c.arg();
        if (a.which_arg.kind == WhichArg::Kind::Ident) {
            out += "Id(" + a.which_arg.name + ")";
        } else {
            out += "Pos(" + (a.which_arg.index ? std::to_string(*a.which_arg.index) : std::string("-")) + ")";
        }
        out += "[" + describe(a.formatting) + "]";
    }
    return out;
}

std::string parse_ok(std::string_view text) {
    auto parsed = FormatStr::parse(text, kCooked);
    if (auto* error = std::get_if<ParseError>(&parsed)) {
        ADD_FAILURE() << "fails at " << error->pos << ": " << error->kind.to_string();
        return {};
    }
    return describe(std::get<FormatStr>(parsed));
}

struct OkCase {
    const char* text;
    const char* components;
};

TEST(FormatStr, ComponentLists) {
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
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ok(c.text), c.components);
    }
}

TEST(FormatStr, FormattingAfterTheColon) {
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
        auto flags = parse_formatting(c.text, 0);
        ASSERT_TRUE(std::holds_alternative<FormattingFlags>(flags));
        EXPECT_EQ(describe(std::get<FormattingFlags>(flags)), c.components);
    }
    for (const char* bad : {"??", "xx", "xb", "?x", ">5", "08", ".2", "e", "a:b", "x??", "#?#?"}) {
        SCOPED_TRACE(bad);
        auto flags = parse_formatting(bad, 4);
        ASSERT_TRUE(std::holds_alternative<ParseError>(flags));
        EXPECT_EQ(std::get<ParseError>(flags), (ParseError{ParseErrorKind::unknown_formatting(bad), 4}));
    }
}

struct ErrCase {
    const char* text;
    ParseErrorKindTag tag;
    std::size_t pos;
    const char* what;
};

TEST(FormatStr, FirstErrorKindPositionAndText) {
    using T = ParseErrorKindTag;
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
    };
    for (const ErrCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = FormatStr::parse(c.text, kCooked);
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << describe(std::get<FormatStr>(parsed));
        const ParseError& e = std::get<ParseError>(parsed);
        EXPECT_EQ(e.kind.tag, c.tag);
        EXPECT_EQ(e.pos, c.pos);
        EXPECT_EQ(e.kind.what, c.what);
    }
}

TEST(FormatStr, EveryComponentCarriesTheLiteralsRawness) {
    const StrRawness raw = StrRawness::raw(3, Span::host(42));
    auto parsed = FormatStr::parse("a{{{}b{x:#x}", raw);
    ASSERT_TRUE(std::holds_alternative<FormatStr>(parsed));
    const FormatStr& f = std::get<FormatStr>(parsed);
    ASSERT_EQ(f.list.size(), 5U);
    for (const FmtStrComponent& c : f.list) {
        EXPECT_EQ(c.str() != nullptr ? c.str()->rawness : c.arg()->rawness, raw);
    }
}

TEST(FormatStr, IdentifierTest) {
    for (const char* yes : {"a", "_x", "x_1", "é", "日本", "ß", "_0", "fn"}) {
        EXPECT_TRUE(is_ident(yes)) << yes;
    }
    for (const char* no : {"", "_", "1a", "r#x", "a-b", "a b", "\xC3", "a\xE6\x97", "😀"}) {
        EXPECT_FALSE(is_ident(no)) << no;
    }
}

TEST(FormatStr, FindFromCountsFromTheStartAndPushNeverMerges) {
    EXPECT_EQ(find_from("a{b{", '{', 0), 1U);
    EXPECT_EQ(find_from("a{b{", '{', 2), 3U);
    EXPECT_EQ(find_from("a{b{", '{', 4), std::nullopt);

    std::vector<FmtStrComponent> list;
    push_arg_str(list, "", kCooked);
    push_arg_str(list, "a", kCooked);
    push_arg_str(list, "b", kCooked);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[1].str()->text, "b");
}

struct MsgCase {
    const char* text;
    const char* message;
};

TEST(ParseErrorMessage, ExactTextWithCharacterNumbers) {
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
    const Span span = Span::host(9);
    for (const MsgCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = FormatStr::parse(c.text, kCooked);
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
        const Error e = std::get<ParseError>(std::move(parsed)).into_crate_err(span, c.text);
        ASSERT_EQ(e.messages().size(), 1U);
        EXPECT_EQ(e.messages()[0].basic.msg, c.message);
        EXPECT_EQ(e.messages()[0].basic.start_span, span);
        EXPECT_EQ(e.messages()[0].basic.end_span, span);
    }
}

TEST(ParseErrorMessage, RawLiteralCountsWithinItsValue) {
    const tt::Literal literal("r###\"é#\"{\"###", Span::host(5));
    Result<LitStr> lit = LitStr::parse_from_literal(literal);
    ASSERT_TRUE(lit.ok());
    auto parsed = FormatStr::parse(lit->value(), lit->rawness());
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
    EXPECT_EQ(std::get<ParseError>(parsed).pos, 4U);
    const Error e = std::get<ParseError>(std::move(parsed)).into_crate_err(lit->span(), lit->value());
    EXPECT_EQ(e.messages()[0].basic.msg,
              "failed to parse the format string at the character number 3, \nunclosed argument");
    EXPECT_EQ(e.messages()[0].basic.start_span, Span::host(5));
}

TEST(ParseErrorMessage, ErrorSpanCoversTheOffendingText) {
    EXPECT_EQ((ParseError{ParseErrorKind::not_an_ident(" x"), 1}.error_span()),
              (std::pair<std::size_t, std::size_t>{1, 3}));
    EXPECT_EQ((ParseError{ParseErrorKind::unknown_formatting("é"), 4}.error_span()),
              (std::pair<std::size_t, std::size_t>{4, 6}));
    EXPECT_EQ((ParseError{ParseErrorKind::unclosed_arg(), 2}.error_span()),
              (std::pair<std::size_t, std::size_t>{2, 2}));
    EXPECT_EQ((ParseError{ParseErrorKind::invalid_closed_arg(), 0}.error_span()),
              (std::pair<std::size_t, std::size_t>{0, 0}));
}

}  // namespace
}  // namespace quillet
