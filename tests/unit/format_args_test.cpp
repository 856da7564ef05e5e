// Reading the formatting macros' input and binding placeholders to
// arguments: the bound plan, or every error in its order.
#include "format_args/format_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using test::view;
using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// Every record is plain data, kept in arena vectors and copied as words.
static_assert(std::is_trivially_copyable_v<UncheckedFormatArg>);
static_assert(std::is_trivially_copyable_v<UncheckedFormatArgs>);
static_assert(std::is_trivially_copyable_v<FormatArg>);
static_assert(std::is_trivially_copyable_v<PlanItem>);
static_assert(std::is_trivially_copyable_v<FormatArgs>);
static_assert(std::is_trivially_copyable_v<FormatIfArgs>);
static_assert(std::is_trivially_copyable_v<WriteArgs>);

std::string show(test::Host& host, TokenStream s) {
    return test::to_string(host.arena(), s);
}

// A compact form of a plan: `locals | items`, with locals as `ident=expr`
// and items as `"text"`, `{local}` (debug flags as `{local:?}`) or
// `{|f| expr}`.
std::string plan(test::Host& host, const FormatArgs& args) {
    std::string out;
    for (const LocalVariable& l : args.local_variables) {
        out += std::string(view(l.ident.name)) + "=" + show(host, l.expr) + " ";
    }
    out += "|";
    for (const PlanItem& item : args.plan) {
        out += " ";
        if (const PlanItem::Text* s = item.text()) {
            out += "\"" + std::string(view(s->text)) + "\"";
        } else if (const PlanItem::Formatted* f = item.formatted()) {
            out += "{" + std::string(view(f->local_variable.name)) + (f->format.kind.is_debug ? ":?" : "") + "}";
        } else {
            const PlanItem::WithFormatter& w = *item.with_formatter();
            out += "{|" + std::string(view(w.fmt_ident.name)) + "| " + show(host, w.expr) + "}";
        }
    }
    return out;
}

std::string messages(const Error& e) {
    std::string out;
    for (const CompileError* m = e.first(); m != nullptr; m = m->next) {
        out += (out.empty() ? "" : " / ") + std::string(view(m->basic.msg));
    }
    return out;
}

Result<FormatArgs> parse(test::Host& host, TokenStream input) {
    return parse_input<FormatArgs>(host.arena(), input);
}

// The `n`-th top-level tree inside the first group of `s`.
TokenTree inside_first(TokenStream s, uint32_t n) {
    return s[0].stream()[n];
}

TEST(FormatArgs, BindsPlaceholders) {
    struct Case {
        const char* input;
        const char* plan;
    };
    const Case cases[] = {
        {R"(("{} {}"), (a), (b))",
         "__quillet_local_0=a __quillet_local_1=b | {__quillet_local_0} \" \" {__quillet_local_1}"},
        {R"(("{1}{}"), (a), (b),)",
         "__quillet_local_0=a __quillet_local_1=b | {__quillet_local_1} {__quillet_local_0}"},
        {R"(("{x}"))", "| {x}"},
        {R"(("{x:?}{x}"), (x = (f())))", "__quillet_local_x=f() | {__quillet_local_x:?} {__quillet_local_x}"},
        {R"(("{0}{0:?}"), (|f| g(f)))", "| {|f| g(f)} {|f| g(f)}"},
        {R"(("{0}{n}"), (|w| w.write()), (n = (|f| 1)))", "| {|w| w.write()} {|f| 1}"},
        {R"((concat!("a{}", concat!("b"), )), (x))", "__quillet_local_0=x | \"a\" {__quillet_local_0} \"b\""},
        {R"((concat!()))", "|"},
        // `r#concat` is the same macro, nested or not.
        {R"((r#concat!("a{}", concat!(r#concat!("b")))), (x))",
         "__quillet_local_0=x | \"a\" {__quillet_local_0} \"b\""},
        {R"(())", "|"},
        {R"(("a" "b"))", "| \"a\""},
        {R"(("a" FMT))", "| \"a\""},
        {R"(("{type}"), (r#type = (1)))", "__quillet_local_type=1 | {__quillet_local_type}"},
        // A parenthesised group is the value only when nothing follows it.
        {R"(("{}"), ((2u8) + 1))", "__quillet_local_0=(2u8) + 1 | {__quillet_local_0}"},
        {R"(("{}"), ((a) (b)))", "__quillet_local_0=(a) (b) | {__quillet_local_0}"},
        {R"(("{}"), ((a)))", "__quillet_local_0=a | {__quillet_local_0}"},
        {R"(("{}"), [x + 1])", "__quillet_local_0=x + 1 | {__quillet_local_0}"},
        {R"(("{{}}a}}b"))", "| \"{\" \"}a}b\""},
    };
    test::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Result<FormatArgs> r = parse(host, host.lex(c.input));
        ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
        EXPECT_EQ(plan(host, r.value()), c.plan);
        EXPECT_FALSE(r->has_condition);
    }
}

// A call of `n` placeholders and `n` arguments, and what binding must make
// of it: the placeholders `placeholder(i)` for i from n - 1 down to 0, each
// planned as `item(i)`, and the arguments `argument(i)` for i from 0 up,
// each bound as `local(i)`.
struct Generated {
    std::string format;
    std::string args;
    std::string locals;
    std::string items;
};
template <class Placeholder, class Item, class Argument, class Local>
Generated generate(int n, Placeholder placeholder, Item item, Argument argument, Local local) {
    Generated g;
    for (int i = n - 1; i >= 0; --i) {
        const std::string k = std::to_string(i);
        g.format += placeholder(k);
        g.items += item(k);
    }
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        g.args += argument(k);
        g.locals += local(k);
    }
    return g;
}

TEST(FormatArgs, ManyNamedArgumentsBindByName) {
    // Enough names that the name index grows and probes past collisions;
    // placeholders in reverse order, each name twice (the second argument
    // of a name stays unbound), and names that are no argument.
    constexpr int kNames = 300;
    const Generated g = generate(
        kNames, [](const std::string& k) { return "{n" + k + "}{m" + k + "}"; },
        [](const std::string& k) { return " {__quillet_local_n" + k + "} {m" + k + "}"; },
        [](const std::string& k) { return ", (n" + k + " = (" + k + "))"; },
        [](const std::string& k) { return "__quillet_local_n" + k + "=" + k + " "; });
    test::Host host;
    Result<FormatArgs> r = parse(host, host.lex("(\"" + g.format + "\")" + g.args));
    ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
    EXPECT_EQ(plan(host, r.value()), g.locals + "|" + g.items);

    Result<FormatArgs> twice = parse(host, host.lex("(\"" + g.format + "\")" + g.args + g.args));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().count(), static_cast<uint32_t>(kNames));
    EXPECT_EQ(view(twice.error()[0].basic.msg), "the 'n0' argument is unused");
}

TEST(FormatArgs, PositionalLocalsAreNumberedInDecimal) {
    // Positions of one, two and three digits, then named ones: every name
    // its own bytes, side by side.
    Generated g = generate(
        101, [](const std::string& k) { return "{" + k + "}"; },
        [](const std::string& k) { return " {__quillet_local_" + k + "}"; },
        [](const std::string& k) { return ", (v" + k + ")"; },
        [](const std::string& k) { return "__quillet_local_" + k + "=v" + k + " "; });
    g.format += "{k}{j}{ab}";
    g.args += ", (k = (1)), (j = (|f| g)), (ab = (2))";
    g.locals += "__quillet_local_k=1 __quillet_local_ab=2 ";
    g.items += " {__quillet_local_k} {|f| g} {__quillet_local_ab}";
    test::Host host;
    Result<FormatArgs> ok = parse(host, host.lex("(\"" + g.format + "\")" + g.args));
    ASSERT_TRUE(ok.ok()) << test::debug(host.arena(), ok.error());
    EXPECT_EQ(plan(host, ok.value()), g.locals + "|" + g.items);
}

TEST(FormatArgs, ReportsEveryBindingErrorInOrder) {
    struct Case {
        const char* input;
        const char* messages;
    };
    const Case cases[] = {
        {R"(("{}"))", "attempting to use nonexistent  positional argument `0`"},
        {R"(("{} {}"), (a))", "attempting to use nonexistent  positional argument `1`"},
        {R"(("{}"), (a), (b))", "argument number 1 is unused"},
        {R"(("{0}"), (x = (1)))",
         "attempting to use nonexistent  positional argument `0` / the 'x' argument is unused"},
        {R"(("{a}"), (a = (1)), (a = (2)))", "the 'a' argument is unused"},
        {R"(("{5}{}{}"), (a))",
         "attempting to use nonexistent  positional argument `5` / attempting to use nonexistent  positional argument "
         "`1`"},
        {R"(("{18446744073709551615}"), (a))",
         "attempting to use nonexistent  positional argument `18446744073709551615` / argument number 0 is unused"},
        // A raw name is reported as written.
        {R"(("{}"), (r#type = (1)))",
         "attempting to use nonexistent  positional argument `0` / the 'r#type' argument is unused"},
        {R"(("{}"), (a = (1)), (2))",
         "expected a named argument, named arguments cannot be followed by positional arguments."},
        {R"(("{"), (a))", "failed to parse the format string at the character number 0, \nunclosed argument"},
        {R"((concat!("{", "}")))", "failed to parse the format string at the character number 0, \nunclosed argument"},
        {R"((r#concat!("{")))", "failed to parse the format string at the character number 0, \nunclosed argument"},
        {R"((1))", "Expected a string literal, found: 1"},
        {R"(("") x)", "Expected a ',' token"},
        {R"(("") (a))", "Expected a ',' token"},
        {R"(("{}"), (1 = 2))", "Expected an identifier"},
        {R"(("{}"), (|f 1))", "Expected a '|' token"},
        {R"([""])", "Expected parentheses: found [\"\"]"},
        {"", "Expected parentheses, found nothing"},
    };
    test::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Result<FormatArgs> r = parse(host, host.lex(c.input));
        ASSERT_FALSE(r.ok()) << plan(host, r.value());
        EXPECT_EQ(messages(r.error()), c.messages);
    }
}

// Whether `span` is that of a literal token of `s`, at any depth.
bool is_literal_span(TokenStream s, Span span) {
    for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        const tt::Token& t = s.tape()->tokens[i];
        if (t.kind == tt::Kind::Literal && t.span == span) {
            return true;
        }
    }
    return false;
}

TEST(FormatArgs, CapturedKeywordsAreRawIdentifiers) {
    struct Case {
        const char* input;
        const char* captured;  // each capture as written, space-separated
    };
    const Case cases[] = {
        // Keywords, those since 2018, reserved words, and those reserved
        // since 2018 and 2024: raw, so they name the caller's `r#...`.
        {R"(("{type}{fn}{true}"))", "r#type r#fn r#true"},
        {R"(("{async}{await}{dyn}"))", "r#async r#await r#dyn"},
        {R"(("{abstract}{yield}{try}{gen}"))", "r#abstract r#yield r#try r#gen"},
        // Path keywords cannot be raw; weak keywords and other names need not.
        {R"(("{self}{Self}{super}{crate}"))", "self Self super crate"},
        {R"(("{union}{macro_rules}{r}{types}"))", "union macro_rules r types"},
        // Raw and `concat!` format strings alike.
        {R"((r#"{type:?}"#))", "r#type"},
        {R"((concat!("{x}", r"{loop}")))", "x r#loop"},
    };
    test::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const TokenStream input = host.lex(c.input);
        Result<FormatArgs> r = parse(host, input);
        ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
        std::string captured;
        for (const PlanItem& item : r->plan) {
            const PlanItem::Formatted& f = *item.formatted();
            const std::string written = (f.local_variable.raw ? "r#" : "") + std::string(view(f.local_variable.name));
            captured += (captured.empty() ? "" : " ") + written;
            // At the literal it comes from, raw or not.
            EXPECT_TRUE(is_literal_span(input, f.local_variable.span)) << written;
        }
        EXPECT_EQ(captured, c.captured);
        EXPECT_TRUE(r->local_variables.empty());
    }
}

// The first token of `s`, depth first, that displays as `text`.
Option<TokenTree> find_token(test::Host& host, TokenStream s, std::string_view text) {
    for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        const TokenTree t(s.tape(), i);
        if (test::to_string(host.arena(), t) == text) {
            return t;
        }
    }
    return {};
}

TEST(FormatArgs, RefusesAnItemThatIsNoLiteralAtThatToken) {
    struct Case {
        const char* input;
        const char* shown;  // the token, as the message shows it
    };
    const Case cases[] = {
        {R"((FMT))", "FMT"},
        {R"((struct))", "struct"},
        {R"((true))", "true"},
        {R"((r#include_str!("a")))", "r#include_str"},
        {R"((|| {}))", "|"},
        {R"((-1))", "-"},
        {R"(({x}))", "{ x }"},
        {R"(([""]))", "[\"\"]"},
        {R"((("{}")))", "(\"{}\")"},
        {R"((concat!("a", B)))", "B"},
        {R"((concat!("a", concat!(; "b"))))", ";"},
    };
    test::Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const TokenStream input = host.lex(c.input);
        Result<FormatArgs> r = parse(host, input);
        ASSERT_FALSE(r.ok()) << plan(host, r.value());
        ASSERT_EQ(r.error().count(), 1U);
        const CompileError::Basic& m = r.error()[0].basic;
        EXPECT_EQ(view(m.msg), std::string("Expected a string literal, found: ") + c.shown);
        const Option<TokenTree> token = find_token(host, input[0].stream(), c.shown);
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(m.start_span, token->span());
        EXPECT_EQ(m.end_span, token->span());
        // A group is shown in the compiler's own words, which keep its
        // source spacing; any other token displays the same on both sides.
        EXPECT_EQ(m.has_shown_token, token->is_group());
        if (m.has_shown_token) {
            EXPECT_EQ(m.shown_token.handle, token->span().handle());
            EXPECT_EQ(m.shown_token.offset, std::string_view("Expected a string literal, found: ").size());
            EXPECT_EQ(m.shown_token.length, std::string_view(c.shown).size());
        }
    }
}

TEST(FormatArgs, InvisibleGroupsAroundAnItem) {
    test::Host host;
    // Descended, however deep; whatever follows the group is not read.
    Result<FormatArgs> literal = parse(host, test::lex_invisible(host, R"((@[@[@["a{x}"]] X]))"));
    Result<FormatArgs> empty = parse(host, test::lex_invisible(host, "(@[])"));
    ASSERT_TRUE(literal.ok()) << test::debug(host.arena(), literal.error());
    ASSERT_TRUE(empty.ok()) << test::debug(host.arena(), empty.error());
    EXPECT_EQ(plan(host, literal.value()), "| \"a\" {x}");
    EXPECT_EQ(plan(host, empty.value()), "|");

    // Inside `concat!` too, each item on its own.
    Result<FormatArgs> in_concat = parse(host, test::lex_invisible(host, R"((concat!(@["a"], @[@["{}"]])), (1))"));
    ASSERT_TRUE(in_concat.ok()) << test::debug(host.arena(), in_concat.error());
    EXPECT_EQ(plan(host, in_concat.value()), "__quillet_local_0=1 | \"a\" {__quillet_local_0}");

    // A constant forwarded as `$fmt:expr`: refused at the constant itself.
    const TokenStream constant = test::lex_invisible(host, "(@[FMT])");
    Result<FormatArgs> refused = parse(host, constant);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(messages(refused.error()), "Expected a string literal, found: FMT");
    EXPECT_EQ(refused.error()[0].basic.start_span, inside_first(constant, 0).stream()[0].span());
    EXPECT_EQ(host.describe(refused.error()[0].basic.start_span), "1:3..6");
}

TEST(FormatArgs, ErrorSpans) {
    test::Host host;
    // Nonexistent argument: at the literal.
    const TokenStream missing = host.lex(R"(("{} {}"), (a))");
    Result<FormatArgs> r1 = parse(host, missing);
    ASSERT_FALSE(r1.ok());
    const Span literal = inside_first(missing, 0).span();
    EXPECT_EQ(r1.error()[0].basic.start_span, literal);
    EXPECT_EQ(r1.error()[0].basic.end_span, literal);

    // Unused argument: over its expression, first token to last (the
    // test host joins spans, so the start covers all of it).
    const TokenStream unused = host.lex(R"(("{}"), (a), (b + c))");
    Result<FormatArgs> r2 = parse(host, unused);
    ASSERT_FALSE(r2.ok());
    const TokenStream expr = unused[4].stream();
    EXPECT_EQ(host.describe(r2.error()[0].basic.start_span), "1:14..19");
    EXPECT_EQ(r2.error()[0].basic.end_span, expr[2].span());

    // Positional after named: over that argument alone, nothing else.
    const TokenStream after = host.lex(R"(("{} {z}"), (a = (1)), (2))");
    Result<FormatArgs> r3 = parse(host, after);
    ASSERT_FALSE(r3.ok());
    ASSERT_EQ(r3.error().count(), 1U);
    EXPECT_EQ(r3.error()[0].basic.start_span, after[4].stream()[0].span());
    EXPECT_EQ(r3.error()[0].basic.end_span, after[4].stream()[0].span());

    // A format-string error: at the failing literal of a `concat!`, the
    // character number counted within that literal alone.
    const TokenStream second = host.lex(R"((concat!("é{}", "ab}")), (x))");
    Result<FormatArgs> r4 = parse(host, second);
    ASSERT_FALSE(r4.ok());
    EXPECT_EQ(messages(r4.error()),
              "failed to parse the format string at the character number 2, \n`}` closing a nonexistent argument");
    EXPECT_EQ(r4.error()[0].basic.start_span, inside_first(second, 2).stream()[2].span());
}

TEST(FormatArgs, IdentifierSpans) {
    test::Host host;
    Result<FormatArgs> r = parse(host, host.lex(R"(("{} {x} {}"), (a + b), (y = (c)))"));
    ASSERT_FALSE(r.ok());  // {} twice but one positional argument: nonexistent 1, and y unused
    EXPECT_EQ(messages(r.error()),
              "attempting to use nonexistent  positional argument `1` / the 'y' argument is unused");

    const TokenStream ok_input = host.lex(R"(("{} {x} {y}"), (a + b), (y = (c)))");
    Result<FormatArgs> ok = parse(host, ok_input);
    ASSERT_TRUE(ok.ok()) << test::debug(host.arena(), ok.error());
    const Span literal = inside_first(ok_input, 0).span();
    // Locals at their argument's first token (joined over the expression
    // where the host joins spans); captures at the literal.
    EXPECT_EQ(host.describe(ok->local_variables[0].ident.span), "1:17..22");
    EXPECT_EQ(ok->local_variables[1].ident.span, ok_input[4].stream()[2].stream()[0].span());
    EXPECT_EQ(ok->plan[2].formatted()->local_variable.span, literal);
    EXPECT_EQ(view(ok->plan[2].formatted()->local_variable.name), "x");
    EXPECT_FALSE(ok->plan[2].formatted()->local_variable.raw);
    EXPECT_EQ(ok->plan[0].formatted()->local_variable.span, ok->local_variables[0].ident.span);
    EXPECT_EQ(ok->plan[4].formatted()->local_variable.span, ok->local_variables[1].ident.span);
}

TEST(FormatArgs, MissingPositionalStandsInAsTheDummyIdentifier) {
    // The binding goes on past the error with `__dummy__` at the mixed
    // site; the error is what comes out, so the stand-in is checked by
    // the walk reaching the later placeholders' errors in order.
    test::Host host;
    Result<FormatArgs> r = parse(host, host.lex(R"(("{} {} {x} {}"), (a))"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(messages(r.error()),
              "attempting to use nonexistent  positional argument `1` / attempting to use nonexistent  positional "
              "argument `2`");
    EXPECT_EQ(view(dummy_ident().name), "__dummy__");
    EXPECT_EQ(dummy_ident().span, Span::mixed_site());
}

TEST(FormatArgs, InvisibleGroupsAroundTheFormatStringAndValues) {
    test::Host host;
    // (None("{}")), (None(x + 1))
    Result<FormatArgs> r = parse(host, test::lex_invisible(host, R"((@["{}"]), (@[x + 1]))"));
    ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
    EXPECT_EQ(plan(host, r.value()), "__quillet_local_0=x + 1 | {__quillet_local_0}");

    // A single-token value wrapped in invisible groups is unwrapped.
    Result<FormatArgs> s = parse(host, test::lex_invisible(host, R"(("{}"), ((@[@[z]])))"));
    ASSERT_TRUE(s.ok()) << test::debug(host.arena(), s.error());
    EXPECT_EQ(show(host, s->local_variables[0].expr), "z");
    EXPECT_FALSE(s->local_variables[0].expr[0].is_group());

    // A named value and a formatter inside invisible groups alike.
    Result<FormatArgs> n =
        parse(host, test::lex_invisible(host, R"(("{a}{b}"), (@[a = (@[1 + 2])]), (b = (|f| @[g])))"));
    ASSERT_TRUE(n.ok()) << test::debug(host.arena(), n.error());
    EXPECT_EQ(plan(host, n.value()), "__quillet_local_a=1 + 2 | {__quillet_local_a} {|f| g}");
}

TEST(FormatArgs, EmptyArgumentHasCallSiteSpans) {
    test::Host host;
    Result<FormatArgs> r = parse(host, host.lex(R"(("{}"), ())"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->local_variables[0].expr.empty());
    EXPECT_EQ(r->local_variables[0].ident.span, Span::call_site());
}

TEST(FormatArgs, ConcatPiecesKeepTheirOwnLiteral) {
    test::Host host;
    const TokenStream input = host.lex(R"((concat!("a{}", r#"b"#)), (x))");
    Result<FormatArgs> r = parse(host, input);
    ASSERT_TRUE(r.ok());
    const TokenStream concat_args = inside_first(input, 2).stream();
    EXPECT_EQ(r->plan[0].text()->rawness, StrRawness::cooked(concat_args[0].span()));
    EXPECT_EQ(r->plan[2].text()->rawness, StrRawness::raw(1, concat_args[2].span()));
}

TEST(FormatArgs, DeeplyNestedConcat) {
    constexpr int depth = 100000;
    std::string text = "(";
    for (int i = 0; i < depth; ++i) {
        text += "concat!(";
    }
    text += "\"{}\"";
    text.append(depth, ')');
    text += "), (x)";
    test::Host host;
    Result<FormatArgs> r = parse(host, host.lex(text));
    ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
    EXPECT_EQ(plan(host, r.value()), "__quillet_local_0=x | {__quillet_local_0}");
}

TEST(FormatArgs, PrefixOfParseWith) {
    test::Host host;
    ParseBuffer input(host.arena(), host.lex(R"(("{}{n}"), (a), (n = (b)))"));
    Result<FormatArgs> r = FormatArgs::parse_with(input, tt::Ident("p_", Span::host(77)));
    ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
    EXPECT_EQ(plan(host, r.value()), "p_0=a p_n=b | {p_0} {p_n}");
}

TEST(FormatIfArgs, ConditionThenFormatString) {
    test::Host host;
    Result<FormatIfArgs> ok = parse_input<FormatIfArgs>(host.arena(), host.lex(R"((flag) ("{}"), (x))"));
    ASSERT_TRUE(ok.ok()) << test::debug(host.arena(), ok.error());
    ASSERT_TRUE(ok->inner.has_condition);
    EXPECT_EQ(show(host, ok->inner.condition.expr), "flag");
    EXPECT_EQ(plan(host, ok->inner), "__quillet_local_0=x | {__quillet_local_0}");

    const TokenStream comma = host.lex(R"((flag), ("{}"), (x))");
    Result<FormatIfArgs> bad = parse_input<FormatIfArgs>(host.arena(), comma);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(messages(bad.error()), "Expected parentheses: found ,");
    EXPECT_EQ(bad.error()[0].basic.start_span, comma[1].span());

    Result<FormatIfArgs> none = parse_input<FormatIfArgs>(host.arena(), TokenStream());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error()[0].basic.start_span, Span::mixed_site());
}

TEST(WriteArgs, WriterThenFormatString) {
    test::Host host;
    const TokenStream input = host.lex(R"((w) ("a"))");
    Result<WriteArgs> r = parse_input<WriteArgs>(host.arena(), input);
    ASSERT_TRUE(r.ok()) << test::debug(host.arena(), r.error());
    EXPECT_EQ(show(host, r->writer_expr), "w");
    EXPECT_EQ(r->writer_span, inside_first(input, 0).span());
    EXPECT_EQ(plan(host, r->format_args), "| \"a\"");
    EXPECT_FALSE(r->format_args.has_condition);

    Result<WriteArgs> empty = parse_input<WriteArgs>(host.arena(), host.lex(R"(() ("a"))"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->writer_expr.empty());
    EXPECT_EQ(empty->writer_span, Span::call_site());

    // Lexed spans join: the writer's span runs from its first to last token.
    Result<WriteArgs> joined = parse_input<WriteArgs>(host.arena(), host.lex(R"((a.b) (""))"));
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(host.describe(joined->writer_span), "1:1..4");

    Result<WriteArgs> inv = parse_input<WriteArgs>(host.arena(), test::lex_invisible(host, R"((@[w.x]) (""))"));
    ASSERT_TRUE(inv.ok());
    EXPECT_EQ(show(host, inv->writer_expr), "w.x");

    // The writer is read first: its errors come before the format string's.
    Result<WriteArgs> bad = parse_input<WriteArgs>(host.arena(), host.lex(R"(w ("{"))"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(messages(bad.error()), "Expected parentheses: found w");
}

TEST(DummyIdent, IsThePlainPlaceholderAtTheMixedSite) {
    const tt::Ident a = dummy_ident();
    const tt::Ident b = dummy_ident();
    EXPECT_EQ(view(a.name), "__dummy__");
    EXPECT_EQ(view(b.name), "__dummy__");
    EXPECT_FALSE(a.raw);
    EXPECT_TRUE(a.is("__dummy__"));
    EXPECT_EQ(a.span, Span::mixed_site());
}

}  // namespace
}  // namespace quillet
