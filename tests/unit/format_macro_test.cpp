// The generated code of the formatting macros: whole outputs for a few
// plans, and the spans that point the compiler at the user's tokens.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codegen/codegen.hpp"
#include "codegen/pieces.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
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
    const std::string text = str(out);
    // A raw format string gives raw pieces, with the same hashes.
    EXPECT_NE(text.find("PConvWrapper(r#\"a\"#)"), std::string::npos) << text;
    EXPECT_NE(text.find("to_pargument_debug"), std::string::npos);
    EXPECT_NE(text.find("FormattingFlags :: __A_LOWHEX"), std::string::npos);
    EXPECT_EQ(text.find("__Fooosrctfl4a"), std::string::npos);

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

TEST_F(Formatcp, ConditionalWrapping) {
    const std::string text = str(expand(codegen::formatcp_if_macro_impl, R"((flag) ("{}"), (1))"));
    EXPECT_EQ(text.find("CONCATP_NHPMWYD3NJA"), std::string::npos);
    EXPECT_EQ(text.find("allow"), std::string::npos);
    EXPECT_NE(text.find("enum __Fooosrctfl4a {}"), std::string::npos) << text;
    // The generic parameter is named so that no caller's type can be mistaken for it.
    EXPECT_NE(text.find("impl < __Tosrctfl4a > __qx_osRcTFl4A :: pmr :: ConcatArgsIf < __Tosrctfl4a, true >"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("const PARGUMENTS : & 'static ["), std::string::npos) << text;
    EXPECT_NE(text.find("ConcatArgsIf < (), flag >> :: PARGUMENTS"), std::string::npos) << text;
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
        EXPECT_NE(str(out).find("PConvWrapper(len)"), std::string::npos) << str(out);
    }
    const std::string empty = str(expand(codegen::formatcp_macro_impl, R"((""))"));
    EXPECT_NE(empty.find("= { & [] };"), std::string::npos) << empty;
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

TEST_F(Formatc, EmptyBody) {
    const std::string text = str(expand(codegen::formatc_macro_impl, R"((""))"));
    EXPECT_NE(text.find("{ match () { () => {}, } __qx_osRcTFl4A :: pmr :: Ok(()) }"), std::string::npos) << text;
    EXPECT_NE(text.find("fmt_NHPMWYD3NJA, true, ____"), std::string::npos) << text;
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
    const TokenStream call = answer([&](builder::Writer& w) { codegen::write_fmt_call(w, args.plan[1], strwriter); });
    EXPECT_EQ(str(call),
              "__qx_osRcTFl4A :: coerce_to_fmt! (& __quillet_local_0).const_display_fmt(& mut "
              "__quillet_strwriter.make_formatter(__qx_osRcTFl4A :: pmr :: FormattingFlags :: __REG))");
    const uint32_t n = call.size();
    for (uint32_t i = 0; i + 1 < n; ++i) {
        EXPECT_EQ(call[i].span(), x) << i;
    }
    for (const auto& [text, span] : flatten(call[4].stream())) {  // ( & __quillet_local_0 )
        EXPECT_EQ(span, x) << text;
    }
    const TokenTree arg = call[n - 1];
    EXPECT_EQ(arg.span(), Span::call_site());
    for (const auto& [text, span] : flatten(arg.stream())) {
        EXPECT_EQ(span, text == "__quillet_strwriter" ? Span::mixed_site() : Span::call_site()) << text;
    }
}

TEST_F(Formatc, UserFormatterUsedTwiceWithDifferentFlags) {
    const std::string text = str(expand(codegen::formatc_if_macro_impl, R"((c) ("{0}{0:X}"), (|f| f.go()))"));
    EXPECT_NE(
        text.find("match () { () => { __qx_osRcTFl4A :: try_! ({ let f = & mut __quillet_strwriter.make_formatter("
                  "__qx_osRcTFl4A :: pmr :: FormattingFlags :: __REG); __qx_osRcTFl4A :: pmr :: "
                  "ToResult(f.go()).to_result() }); __qx_osRcTFl4A :: try_! ({ let f = & mut "
                  "__quillet_strwriter.make_formatter(__qx_osRcTFl4A :: pmr :: FormattingFlags :: __HEX);"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("__concatc_inner! (fmt_NHPMWYD3NJA, (c) && true, ____)"), std::string::npos) << text;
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

TEST_F(Writec, NoArguments) {
    const std::string text = str(expand(codegen::writec_macro_impl, R"((w) (""))"));
    EXPECT_NE(text.find("match (((w).borrow_mutably()),) { (__quillet_strwriter,) => {"), std::string::npos) << text;
    EXPECT_NE(text.find("loop { break __qx_osRcTFl4A :: pmr :: Ok(()); }"), std::string::npos) << text;
}

TEST_F(Writec, ParseErrorsEndInTheWriterFallback) {
    const TokenStream in = host.lex(R"((w), (""))");
    const std::string text = str(answer([&](builder::Writer& w) {
        Str abort;
        (void)run_macro(MacroId::WritecImpl, in, w, abort);
    }));
    EXPECT_NE(text.find(":: core :: result :: Result :: Ok(())"), std::string::npos) << text;
    EXPECT_NE(text.find("Expected parentheses: found ,"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillet
