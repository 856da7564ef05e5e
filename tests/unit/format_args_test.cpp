// Reading the formatting macros' input and binding placeholders to
// arguments: the bound plan, or every error in its order.
#include <gtest/gtest.h>

#include "format_args.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using test::host_tokens;
using test::invisible;
using test::lex;
using tt::Span;
using tt::TokenStream;

// A compact form of a plan: `locals | items`, with locals as `ident=expr`
// and items as `"text"`, `{local}` (debug flags as `{local:?}`) or
// `{|f| expr}`.
std::string plan(const FormatArgs& args) {
    std::string out;
    for (const LocalVariable& l : args.local_variables) {
        out += l.ident.name() + "=" + l.expr.to_string() + " ";
    }
    out += "|";
    for (const ExpandInto& item : args.expanded_into) {
        out += " ";
        if (const ExpandInto::Str* s = item.str()) {
            out += "\"" + s->text + "\"";
        } else if (const ExpandFormatted* f = item.formatted()) {
            out += "{" + f->local_variable.name() + (f->format.kind.is_debug ? ":?" : "") + "}";
        } else {
            const ExpandWithFormatter& w = *item.with_formatter();
            out += "{|" + w.fmt_ident.name() + "| " + w.expr.to_string() + "}";
        }
    }
    return out;
}

std::string messages(const Error& e) {
    std::string out;
    for (const CompileError& m : e.messages()) {
        out += (out.empty() ? "" : " / ") + m.basic.msg;
    }
    return out;
}

Result<FormatArgs> parse(const TokenStream& input) {
    return parse_token_stream_1<FormatArgs>(input);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Result<FormatArgs> r = parse(host_tokens(c.input));
        ASSERT_TRUE(r.ok()) << r.error().debug();
        EXPECT_EQ(plan(r.value()), c.plan);
        EXPECT_FALSE(r->condition.has_value());
    }
}

TEST(FormatArgs, ManyNamedArgumentsBindByName) {
    // Enough names that the name index grows and probes past collisions;
    // placeholders in reverse order, each name twice (the second argument
    // of a name stays unbound), and names that are no argument.
    constexpr int kNames = 300;
    std::string format;
    std::string args;
    std::string expected_locals;
    std::string expected_items;
    for (int i = kNames - 1; i >= 0; --i) {
        format += "{n" + std::to_string(i) + "}{m" + std::to_string(i) + "}";
        expected_items += " {__quillet_local_n" + std::to_string(i) + "} {m" + std::to_string(i) + "}";
    }
    for (int i = 0; i < kNames; ++i) {
        args += ", (n" + std::to_string(i) + " = (" + std::to_string(i) + "))";
        expected_locals += "__quillet_local_n" + std::to_string(i) + "=" + std::to_string(i) + " ";
    }
    Result<FormatArgs> r = parse(host_tokens("(\"" + format + "\")" + args));
    ASSERT_TRUE(r.ok()) << r.error().debug();
    EXPECT_EQ(plan(r.value()), expected_locals + "|" + expected_items);

    Result<FormatArgs> twice = parse(host_tokens("(\"" + format + "\")" + args + args));
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().messages().size(), static_cast<std::size_t>(kNames));
    EXPECT_EQ(twice.error().messages()[0].basic.msg, "the 'n0' argument is unused");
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
        {R"(("{}"), (a = (1)), (2))",
         "expected a named argument, named arguments cannot be followed by positional arguments."},
        {R"(("{"), (a))", "failed to parse the format string at the character number 0, \nunclosed argument"},
        {R"((concat!("{", "}")))", "failed to parse the format string at the character number 0, \nunclosed argument"},
        {R"((1))", "Expected a string literal, found: 1"},
        {R"(("") x)", "Expected a ',' token"},
        {R"(("") (a))", "Expected a ',' token"},
        {R"(("{}"), (1 = 2))", "Expected an identifier"},
        {R"(("{}"), (|f 1))", "Expected a '|' token"},
        {R"([""])", "Expected parentheses: found [\"\"]"},
        {"", "Expected parentheses, found nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Result<FormatArgs> r = parse(host_tokens(c.input));
        ASSERT_FALSE(r.ok()) << plan(r.value());
        EXPECT_EQ(messages(r.error()), c.messages);
    }
}

// Whether `span` is that of a literal token of `s`, at any depth.
bool is_literal_span(const TokenStream& s, Span span) {
    bool found = false;
    tt::for_each_tree(s,
                      [&](const tt::TokenTree& t) { found = found || (t.literal() != nullptr && t.span() == span); });
    return found;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TokenStream input = host_tokens(c.input);
        Result<FormatArgs> r = parse(input);
        ASSERT_TRUE(r.ok()) << r.error().debug();
        std::string captured;
        for (const ExpandInto& item : r->expanded_into) {
            const ExpandFormatted& f = *item.formatted();
            captured += (captured.empty() ? "" : " ") + f.local_variable.to_string();
            // At the literal it comes from, raw or not.
            EXPECT_TRUE(is_literal_span(input, f.local_variable.span())) << f.local_variable.to_string();
        }
        EXPECT_EQ(captured, c.captured);
        EXPECT_TRUE(r->local_variables.empty());
    }
}

// The first token of `s`, depth first, that displays as `text`.
const tt::TokenTree* find_token(const TokenStream& s, std::string_view text) {
    for (const tt::TokenTree& t : s) {
        if (t.to_string() == text) {
            return &t;
        }
        if (const tt::Group* g = t.group()) {
            if (const tt::TokenTree* inner = find_token(g->stream(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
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
        {R"((r#concat!("a")))", "r#concat"},
        {R"((|| {}))", "|"},
        {R"((-1))", "-"},
        {R"(({x}))", "{ x }"},
        {R"(([""]))", "[\"\"]"},
        {R"((("{}")))", "(\"{}\")"},
        {R"((concat!("a", B)))", "B"},
        {R"((concat!("a", concat!(; "b"))))", ";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        TokenStream input = host_tokens(c.input);
        Result<FormatArgs> r = parse(input);
        ASSERT_FALSE(r.ok()) << plan(r.value());
        ASSERT_EQ(r.error().messages().size(), 1U);
        const CompileError::Basic& m = r.error().messages()[0].basic;
        EXPECT_EQ(m.msg, std::string("Expected a string literal, found: ") + c.shown);
        const tt::TokenTree* token = find_token(input[0].group()->stream(), c.shown);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(m.start_span, token->span());
        EXPECT_EQ(m.end_span, token->span());
        // A group is shown in the compiler's own words, which keep its
        // source spacing; any other token displays the same on both sides.
        EXPECT_EQ(m.shown_token.has_value(), token->group() != nullptr);
    }
}

TEST(FormatArgs, InvisibleGroupsAroundAnItem) {
    const Span fragment = Span::host(40);
    auto format_string = [](tt::TokenTree item) {
        return test::stream_of({tt::Group(tt::Delimiter::Parenthesis, test::stream_of({std::move(item)}))});
    };
    // Descended, however deep; whatever follows the group is not read.
    Result<FormatArgs> literal =
        parse(format_string(invisible(test::stream_of({invisible(lex(R"("a{x}")")), lex("X")[0]}))));
    Result<FormatArgs> empty = parse(format_string(invisible(TokenStream())));
    ASSERT_TRUE(literal.ok()) << literal.error().debug();
    ASSERT_TRUE(empty.ok()) << empty.error().debug();
    EXPECT_EQ(plan(literal.value()), "| \"a\" {x}");
    EXPECT_EQ(plan(empty.value()), "|");

    // A constant forwarded as `$fmt:expr`: refused at the constant itself.
    TokenStream constant = host_tokens("FMT");
    Result<FormatArgs> refused = parse(format_string(invisible(constant, fragment)));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(messages(refused.error()), "Expected a string literal, found: FMT");
    EXPECT_EQ(refused.error().messages()[0].basic.start_span, constant[0].span());
}

TEST(FormatArgs, ErrorSpans) {
    // Nonexistent argument: at the literal.
    TokenStream missing = host_tokens(R"(("{} {}"), (a))");
    Result<FormatArgs> r1 = parse(missing);
    ASSERT_FALSE(r1.ok());
    const Span literal = missing[0].group()->stream()[0].span();
    EXPECT_EQ(r1.error().messages()[0].basic.start_span, literal);
    EXPECT_EQ(r1.error().messages()[0].basic.end_span, literal);

    // Unused argument: over its expression, first token to last.
    TokenStream unused = host_tokens(R"(("{}"), (a), (b + c))");
    Result<FormatArgs> r2 = parse(unused);
    ASSERT_FALSE(r2.ok());
    const TokenStream& expr = unused[4].group()->stream();
    EXPECT_EQ(r2.error().messages()[0].basic.start_span, expr[0].span());
    EXPECT_EQ(r2.error().messages()[0].basic.end_span, expr[2].span());

    // Positional after named: over that argument alone, nothing else.
    TokenStream after = host_tokens(R"(("{} {z}"), (a = (1)), (2))");
    Result<FormatArgs> r3 = parse(after);
    ASSERT_FALSE(r3.ok());
    ASSERT_EQ(r3.error().messages().size(), 1U);
    EXPECT_EQ(r3.error().messages()[0].basic.start_span, after[4].group()->stream()[0].span());
}

TEST(FormatArgs, IdentifierSpans) {
    TokenStream input = host_tokens(R"(("{} {x} {}"), (a + b), (y = (c)))");
    Result<FormatArgs> r = parse(input);
    ASSERT_FALSE(r.ok());  // {} twice but one positional argument: nonexistent 1, and y unused
    TokenStream ok_input = host_tokens(R"(("{} {x} {y}"), (a + b), (y = (c)))");
    Result<FormatArgs> ok = parse(ok_input);
    ASSERT_TRUE(ok.ok()) << ok.error().debug();
    const Span literal = ok_input[0].group()->stream()[0].span();
    // Locals at their argument's first token; captures at the literal.
    EXPECT_EQ(ok->local_variables[0].ident.span(), ok_input[2].group()->stream()[0].span());
    EXPECT_EQ(ok->local_variables[1].ident.span(), ok_input[4].group()->stream()[2].group()->stream()[0].span());
    EXPECT_EQ(ok->expanded_into[2].formatted()->local_variable.span(), literal);
    EXPECT_EQ(ok->expanded_into[2].formatted()->local_variable.name(), "x");
    EXPECT_EQ(ok->expanded_into[0].formatted()->local_variable.span(), ok->local_variables[0].ident.span());

    // A missing positional argument is stood in for by the placeholder ident.
    // (Checked through the binding's own output before the error is taken.)
}

TEST(FormatArgs, InvisibleGroupsAroundTheFormatStringAndValues) {
    // (None("{}")), (None(x + 1))
    TokenStream input = test::stream_of(
        {tt::Group(tt::Delimiter::Parenthesis, test::stream_of({invisible(lex(R"("{}")"))})), lex(",")[0],
         tt::Group(tt::Delimiter::Parenthesis, test::stream_of({invisible(lex("x + 1"))}))});
    Result<FormatArgs> r = parse(input);
    ASSERT_TRUE(r.ok()) << r.error().debug();
    EXPECT_EQ(plan(r.value()), "__quillet_local_0=x + 1 | {__quillet_local_0}");

    // A single-token value wrapped in invisible groups is unwrapped.
    TokenStream single = test::stream_of(
        {lex(R"(("{}"))")[0], lex(",")[0],
         tt::Group(
             tt::Delimiter::Parenthesis,
             test::stream_of({tt::Group(tt::Delimiter::Parenthesis,
                                        test::stream_of({invisible(test::stream_of({invisible(lex("z"))}))}))}))});
    Result<FormatArgs> s = parse(single);
    ASSERT_TRUE(s.ok()) << s.error().debug();
    EXPECT_EQ(s->local_variables[0].expr.to_string(), "z");
    EXPECT_FALSE(s->local_variables[0].expr[0].group());
}

TEST(FormatArgs, EmptyArgumentHasCallSiteSpans) {
    Result<FormatArgs> r = parse(host_tokens(R"(("{}"), ())"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->local_variables[0].expr.empty());
    EXPECT_EQ(r->local_variables[0].ident.span(), Span::call_site());
}

TEST(FormatArgs, ConcatPiecesKeepTheirOwnLiteral) {
    TokenStream input = host_tokens(R"((concat!("a{}", "b")), (x))");
    Result<FormatArgs> r = parse(input);
    ASSERT_TRUE(r.ok());
    const TokenStream& concat_args = input[0].group()->stream()[2].group()->stream();
    EXPECT_EQ(r->expanded_into[0].str()->rawness.span(), concat_args[0].span());
    EXPECT_EQ(r->expanded_into[2].str()->rawness.span(), concat_args[2].span());
}

TEST(FormatArgs, DeeplyNestedConcat) {
    constexpr int depth = 20000;
    std::string text = "(";
    for (int i = 0; i < depth; ++i) {
        text += "concat!(";
    }
    text += "\"{}\"";
    text.append(depth, ')');
    text += "), (x)";
    Result<FormatArgs> r = parse(lex(text));
    ASSERT_TRUE(r.ok()) << r.error().debug();
    EXPECT_EQ(plan(r.value()), "__quillet_local_0=x | {__quillet_local_0}");
}

TEST(FormatIfArgs, ConditionThenFormatString) {
    Result<FormatIfArgs> ok = parse_token_stream_1<FormatIfArgs>(host_tokens(R"((flag) ("{}"), (x))"));
    ASSERT_TRUE(ok.ok()) << ok.error().debug();
    ASSERT_TRUE(ok->inner.condition.has_value());
    EXPECT_EQ(ok->inner.condition->expr.to_string(), "flag");
    EXPECT_EQ(plan(ok->inner), "__quillet_local_0=x | {__quillet_local_0}");

    TokenStream comma = host_tokens(R"((flag), ("{}"), (x))");
    Result<FormatIfArgs> bad = parse_token_stream_1<FormatIfArgs>(comma);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(messages(bad.error()), "Expected parentheses: found ,");
    EXPECT_EQ(bad.error().messages()[0].basic.start_span, comma[1].span());

    Result<FormatIfArgs> none = parse_token_stream_1<FormatIfArgs>(TokenStream());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().messages()[0].basic.start_span, Span::mixed_site());
}

TEST(WriteArgs, WriterThenFormatString) {
    TokenStream input = host_tokens(R"((w) ("a"))");
    Result<WriteArgs> r = parse_token_stream_1<WriteArgs>(input);
    ASSERT_TRUE(r.ok()) << r.error().debug();
    EXPECT_EQ(r->writer_expr.to_string(), "w");
    EXPECT_EQ(r->writer_span, input[0].group()->stream()[0].span());
    EXPECT_EQ(plan(r->format_args), "| \"a\"");

    Result<WriteArgs> empty = parse_token_stream_1<WriteArgs>(host_tokens(R"(() ("a"))"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->writer_expr.empty());
    EXPECT_EQ(empty->writer_span, Span::call_site());

    // Lexed spans join: the writer's span runs from its first to last token.
    Result<WriteArgs> joined = parse_token_stream_1<WriteArgs>(lex(R"((a.b) (""))"));
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(joined->writer_span, Span::lexed(1, 1, 4));

    TokenStream wrapped = test::stream_of(
        {tt::Group(tt::Delimiter::Parenthesis, test::stream_of({invisible(lex("w.x"))})), lex(R"((""))")[0]});
    Result<WriteArgs> inv = parse_token_stream_1<WriteArgs>(wrapped);
    ASSERT_TRUE(inv.ok());
    EXPECT_EQ(inv->writer_expr.to_string(), "w.x");
}

}  // namespace
}  // namespace quillet
