// The expansions of codegen/format_macros and the calls through a formatter
// (codegen/fmt_call): where their tokens point and which names they bind.
// Their whole texts are the goldens' (tests/expand/*.out).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codegen/codegen.hpp"
#include "codegen/pieces.hpp"
#include "host.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// Parses inputs on one host, runs expansions into a writer and reads their
// answers back.
class FormatMacro : public ::testing::Test {
protected:
    test::Host host;
    TokenStream input;  // the last one lexed

    template <class Record>
    Record parsed(const char* text) {
        input = host.lex(text);
        Result<Record> r = parse_input<Record>(host.arena(), input);
        if (!r.ok()) {
            ADD_FAILURE() << test::debug(host.arena(), r.error());
        }
        return r.value();
    }

    // The answer written by `write`, read back.
    template <class F>
    TokenStream answer(const F& write) {
        builder::Writer w(host.arena(), host.last_input());
        write(w);
        return test::read_answer(host, w, host.last_input());
    }

    // `impl`'s expansion of `text` parsed as its record; an Error fails the
    // test.
    template <class Record>
    TokenStream expand(Result<Unit> (*impl)(const Record&, builder::Writer&) noexcept, const char* text) {
        const Record record = parsed<Record>(text);
        return answer([&](builder::Writer& w) {
            const Result<Unit> r = impl(record, w);
            EXPECT_TRUE(r.ok()) << text;
        });
    }

    std::string str(TokenStream s) { return test::to_string(host.arena(), s); }

    // Every token depth first as (text, span); a group shows as its
    // delimiter and comes before its contents.
    std::vector<std::pair<std::string, Span>> flatten(TokenStream s) {
        static const char* const open[] = {"(", "{", "[", "None"};
        std::vector<std::pair<std::string, Span>> out;
        for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
            const TokenTree t(s.tape(), i);
            if (t.is_group()) {
                out.emplace_back(open[static_cast<int>(t.delimiter())], t.span());
            } else {
                out.emplace_back(test::to_string(host.arena(), t), t.span());
            }
        }
        return out;
    }
};

class Concatcp : public FormatMacro {};
class Formatcp : public FormatMacro {};
class Formatc : public FormatMacro {};
class Writec : public FormatMacro {};

// The bracket group that holds the runtime argument list.
TokenTree argument_list(Arena& arena, TokenStream s) {
    for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
        const TokenTree t(s.tape(), i);
        if (t.is_group(Delimiter::Bracket) && t.stream().size() > 6 &&
            test::to_string(arena, t.stream()[6]) == "PConvWrapper") {
            return t;
        }
    }
    return {};
}

TEST_F(Concatcp, OneConversionPerArgumentInOrder) {
    // The whole expansion is the goldens' (tests/expand/concatcp*.out); here
    // the list: one conversion through the flags local per argument, on the
    // argument's tokens, in order, and nothing else.
    struct Case {
        const char* input;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"(1)", {"1"}},
        {"(a), (\"b\"), ()", {"a", "\"b\"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string text = str(expand(codegen::concatcp_macro_impl, c.input));
        std::size_t at = 0;
        for (const std::string& arg : c.args) {
            at = text.find("PConvWrapper(" + arg + ").to_pargument_display(__quillet_fmt)", at);
            ASSERT_NE(at, std::string::npos) << arg << " in " << text;
        }
        std::size_t conversions = 0;
        for (std::size_t from = text.find("PConvWrapper"); from != std::string::npos;
             from = text.find("PConvWrapper", from + 1)) {
            ++conversions;
        }
        EXPECT_EQ(conversions, c.args.size()) << text;
    }
}

TEST_F(Concatcp, SpansOfItemsAndOfFmt) {
    const TokenStream out = expand(codegen::concatcp_macro_impl, "(a), (fmt)");
    // ( { #[..] #[..] const NAME : & [..] = { let __quillet_fmt = ... ; & [ items ] } ; ... } )
    EXPECT_EQ(out.first().span(), Span::call_site());
    const TokenStream block = out.first().stream().first().stream();
    TokenTree init;
    for (const TokenTree t : block) {
        if (t.is_group(Delimiter::Brace)) {
            init = t;
        }
    }
    ASSERT_NE(init.tape(), nullptr);
    const TokenStream init_tokens = init.stream();
    EXPECT_EQ(test::view(init_tokens[1].text()), "__quillet_fmt");
    EXPECT_EQ(init_tokens[1].span(), Span::mixed_site());
    const TokenStream list = init_tokens[init_tokens.size() - 1].stream();
    // item: __qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( __quillet_fmt )
    const Span a = input[0].stream().first().span();
    const Span user_fmt = input[2].stream().first().span();
    ASSERT_EQ(list.size(), 23U);  // two items of 11 tokens and a comma
    for (uint32_t i = 0; i < 11; ++i) {
        if (i == 7) {  // the user's expression keeps its span
            EXPECT_EQ(list[i].stream().first().span(), a);
        }
        EXPECT_EQ(list[i].span(), a) << i;
    }
    EXPECT_EQ(list[11].span(), Span::call_site());
    EXPECT_EQ(list[10].stream().first().span(), Span::mixed_site());
    // The user's own `fmt` keeps its own span, so it is not the local.
    EXPECT_EQ(list[19].stream().first().span(), user_fmt);
}

TEST_F(Formatcp, RefusesTheFirstUserFormatterAtItsParameter) {
    const FormatArgs args = parsed<FormatArgs>(R"(("{} {} {}"), (1), (|f| a), (|g| b))");
    builder::Writer w(host.arena(), host.last_input());
    const uint32_t before = w.size();
    const Result<Unit> out = codegen::formatcp_macro_impl(args, w);
    ASSERT_FALSE(out.ok());
    ASSERT_EQ(out.error().count(), 1U);
    EXPECT_EQ(test::view(out.error()[0].basic.msg), "Can't do custom formatting in the `formatcp` macro");
    EXPECT_EQ(out.error()[0].basic.start_span, input[4].stream()[1].span());
    EXPECT_EQ(w.size(), before);  // nothing written
}

TEST_F(Formatcp, ItemSpans) {
    const TokenStream out = expand(codegen::formatcp_macro_impl, R"((r#"a{:#x}"#), (x + 1))");
    const Span literal = input[0].stream().first().span();
    // The local's span: the argument's start, `x` joined with the tokens
    // after it (in the compiler, where spans never join, `x`'s).
    const Span x = host.span_at(16, 21);
    // The text is the golden's (tests/expand/formatcp_raw.out).
    const TokenTree list = argument_list(host.arena(), out);
    ASSERT_NE(list.tape(), nullptr);
    const auto tokens = flatten(list.stream());
    // Str item: spelled tokens at the call site, the piece at the literal.
    std::size_t comma = 0;
    while (comma < tokens.size() && tokens[comma].first != ",") {
        ++comma;
    }
    ASSERT_LT(comma, tokens.size());
    for (std::size_t i = 0; i < comma; ++i) {
        EXPECT_EQ(tokens[i].second, tokens[i].first == "r#\"a\"#" ? literal : Span::call_site()) << tokens[i].first;
    }
    // Formatted item: every token, delimiters and flag path included, at the
    // local's span.
    for (std::size_t i = comma + 1; i < tokens.size(); ++i) {
        EXPECT_EQ(host.describe(tokens[i].second), host.describe(x)) << tokens[i].first;
    }
    // `let`, `=`, `;` at the local's span.
    const auto all = flatten(out);
    bool found = false;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i].first == "let" && all[i + 1].first == "__quillet_local_0") {
            found = true;
            EXPECT_EQ(all[i].second, x);
            EXPECT_EQ(all[i + 1].second, x);
            EXPECT_EQ(all[i + 2].second, x);  // =
            EXPECT_EQ(all.at(i + 6).first, ";");
            EXPECT_EQ(all.at(i + 6).second, x);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(Formatcp, BindsNoNameOfItsOwn) {
    // A pattern name resolves to a caller's constant, static or unit struct
    // of that name whatever its span, so the argument list binds only the
    // arguments' locals: a `const len` of the caller's stays usable.
    const TokenStream plain = expand(codegen::formatcp_macro_impl, R"(("{len}{}"), (1))");
    const TokenStream conditional = expand(codegen::formatcp_if_macro_impl, R"((c) ("{len}{}"), (1))");
    for (const TokenStream out : {plain, conditional}) {
        const auto tokens = flatten(out);
        std::vector<std::string> bound;
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].first == "let") {
                bound.push_back(tokens[i + 1].first);
            }
        }
        EXPECT_EQ(bound, std::vector<std::string>{"__quillet_local_0"}) << str(out);
    }
}

// Every name the generated code binds (a `let`, `match` or parameter
// pattern) is at the mixed site and spelled as no caller's item is: a
// caller's constant, static or unit struct of the name would be taken for
// the pattern, whatever its span. The mixed-site identifiers of each output
// are exactly the expansion's own names; the arguments' locals are at their
// arguments' spans.
TEST_F(FormatMacro, EveryBoundNameIsTheExpansionsOwn) {
    struct Case {
        const char* macro;
        TokenStream out;
        std::set<std::string> names;
    };
    const std::set<std::string> none;
    const std::set<std::string> formatter{"__quillet_strwriter"};
    const Case cases[] = {
        {"concatcp", expand(codegen::concatcp_macro_impl, "(a), (fmt)"), {"__quillet_fmt"}},
        {"formatcp", expand(codegen::formatcp_macro_impl, R"(("{}{fmt}"), (1))"), none},
        {"formatcp_if", expand(codegen::formatcp_if_macro_impl, R"((c) ("{}{fmt}"), (1))"), none},
        {"formatc", expand(codegen::formatc_macro_impl, R"(("{}{strwriter}{u}"), (1), (u = |f| f.go()))"), formatter},
        {"formatc_if", expand(codegen::formatc_if_macro_impl, R"((c) ("{}{strwriter}"), (1))"), formatter},
        {"writec",
         expand(codegen::writec_macro_impl, R"((w) ("{}{marker}"), (1))"),
         {"__quillet_strwriter", "__quillet_marker"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> mixed;
        const auto tokens = flatten(c.out);
        for (const auto& [text, span] : tokens) {
            if (span == Span::mixed_site()) {
                mixed.insert(text);
            }
        }
        EXPECT_EQ(mixed, c.names) << c.macro << ": " << str(c.out);
        // Whatever a `let` or closure binds is one of them, a local, the
        // user's own formatter parameter, or the writer's error binding.
        for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
            std::string bound;
            if (tokens[i].first == "let") {
                bound = tokens[i + 1].first == "mut" ? tokens[i + 2].first : tokens[i + 1].first;
            } else if (tokens[i].first == "|" && tokens[i + 2].first == "|") {
                bound = tokens[i + 1].first;
            } else {
                continue;
            }
            EXPECT_TRUE(c.names.count(bound) != 0 || bound.rfind("__quillet_local_", 0) == 0 || bound == "f" ||
                        bound == "__quillet_error")
                << c.macro << " binds " << bound;
        }
    }
}

TEST_F(Formatc, CallSpans) {
    const FormatArgs args = parsed<FormatArgs>(R"(("a{}"), (x))");
    const Span literal = input[0].stream().first().span();
    const Span x = input[2].stream().first().span();
    const tt::Ident strwriter("__quillet_strwriter", Span::mixed_site());

    // __quillet_strwriter . write_str ( "a" ): all at the literal but the formatter.
    const auto str_call =
        flatten(answer([&](builder::Writer& w) { codegen::write_fmt_call(w, args.plan[0], strwriter); }));
    ASSERT_EQ(str_call.size(), 5U);
    EXPECT_EQ(str_call[0].second, Span::mixed_site());
    for (std::size_t i = 1; i < str_call.size(); ++i) {
        EXPECT_EQ(str_call[i].second, literal) << str_call[i].first;
    }

    // __qx :: coerce_to_fmt ! ( & local ) . method ( & mut __quillet_strwriter . make_formatter ( flags ) )
    // (The text is the golden's, tests/expand/formatc.out.)
    const TokenStream call = answer([&](builder::Writer& w) { codegen::write_fmt_call(w, args.plan[1], strwriter); });
    const uint32_t n = call.size();
    ASSERT_EQ(n, 9U);
    ASSERT_TRUE(call[5].is_group(Delimiter::Parenthesis));
    ASSERT_TRUE(call[n - 1].is_group(Delimiter::Parenthesis));
    for (uint32_t i = 0; i + 1 < n; ++i) {
        EXPECT_EQ(call[i].span(), x) << i;
    }
    for (const auto& [text, span] : flatten(call[5].stream())) {  // ( & __quillet_local_0 )
        EXPECT_EQ(span, x) << text;
    }
    const TokenTree arg = call[n - 1];
    EXPECT_EQ(arg.span(), Span::call_site());
    for (const auto& [text, span] : flatten(arg.stream())) {
        EXPECT_EQ(span, text == "__quillet_strwriter" ? Span::mixed_site() : Span::call_site()) << text;
    }
}

TEST_F(Writec, SpansOfTheWriterAndThePreparation) {
    // The whole expansion of this call is the golden's
    // (tests/expand/writec.out); here where its tokens point.
    const TokenStream out = expand(codegen::writec_macro_impl, R"((w) ("a{}"), (x))");
    const Span writer = input[0].stream().first().span();

    // The match scrutinee's first element: `( ( w ) . borrow_mutably ( ) )`
    // at the writer's span, `w` at its own (here the same) span.
    const TokenStream block = out.first().stream().first().stream();
    const TokenTree head = block[3];
    for (const auto& [text, span] : flatten(head.stream().first().stream())) {
        EXPECT_EQ(span, writer) << text;
    }
    EXPECT_EQ(head.stream().first().span(), writer);
    EXPECT_EQ(head.span(), Span::call_site());

    // The preparation: at the writer's span, but the formatter and the marker.
    const TokenTree arm = block[4].stream()[3];
    bool in_loop = false;
    for (const auto& [text, span] : flatten(arm.stream())) {
        if (text == "loop") {
            in_loop = true;
        }
        if (text == "__quillet_strwriter" || text == "__quillet_marker") {
            EXPECT_EQ(span, Span::mixed_site()) << text;
        } else if (in_loop) {
            if (text != "\"a\"" && text != "write_str" && text != "." && text != "(" && text != "const_display_fmt" &&
                text != "__quillet_local_0" && text != "&" && text != "!" && text != "coerce_to_fmt" &&
                text != "__qx_osRcTFl4A" && text != ":") {
                EXPECT_EQ(span, Span::call_site()) << text;
            }
        } else {
            EXPECT_EQ(span, writer) << text;
        }
    }
    EXPECT_TRUE(in_loop);
}

}  // namespace
}  // namespace quillet
