// The generated code of the formatting macros: whole outputs for a few
// plans, and the spans that point the compiler at the user's tokens.
#include <gtest/gtest.h>

#include "format_macro.hpp"
#include "lib.hpp"
#include "test_support.hpp"

namespace quillet {
namespace {

using test::host_tokens;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// Every token depth first as (text, span); a group shows as its delimiter
// and comes before its contents.
std::vector<std::pair<std::string, Span>> flatten(const TokenStream& s) {
    std::vector<std::pair<std::string, Span>> out;
    std::vector<std::pair<const TokenStream*, std::size_t>> stack{{&s, 0}};
    while (!stack.empty()) {
        auto& [stream, i] = stack.back();
        if (i == stream->size()) {
            stack.pop_back();
            continue;
        }
        const TokenTree& t = (*stream)[i++];
        if (const tt::Group* g = t.group()) {
            static const char* const open[] = {"(", "{", "[", "None"};
            out.emplace_back(open[static_cast<int>(g->delimiter())], g->span());
            stack.emplace_back(&g->stream(), 0);
        } else {
            out.emplace_back(t.to_string(), t.span());
        }
    }
    return out;
}

// The bracket group that holds the runtime argument list.
const tt::Group* argument_list(const TokenStream& s) {
    std::vector<const TokenStream*> stack{&s};
    while (!stack.empty()) {
        const TokenStream* cur = stack.back();
        stack.pop_back();
        for (const TokenTree& t : *cur) {
            if (const tt::Group* g = t.group()) {
                if (g->delimiter() == tt::Delimiter::Bracket && g->stream().size() > 6 &&
                    g->stream()[6].to_string() == "PConvWrapper") {
                    return g;
                }
                stack.push_back(&g->stream());
            }
        }
    }
    return nullptr;
}

template <class Record>
Record parsed(const TokenStream& input) {
    Result<Record> r = parse_token_stream_1<Record>(input);
    if (!r.ok()) {
        ADD_FAILURE() << r.error().debug();
    }
    return std::move(r).value();
}

TEST(Formatcp, RefusesTheFirstUserFormatterAtItsParameter) {
    TokenStream input = host_tokens(R"(("{} {} {}"), (1), (|f| a), (|g| b))");
    Result<TokenStream> out = format_macro::formatcp_impl(parsed<FormatArgs>(input));
    ASSERT_FALSE(out.ok());
    ASSERT_EQ(out.error().messages().size(), 1U);
    EXPECT_EQ(out.error().messages()[0].basic.msg, "Can't do custom formatting in the `formatcp` macro");
    EXPECT_EQ(out.error().messages()[0].basic.start_span, input[4].group()->stream()[1].span());
}

TEST(Formatcp, ItemSpans) {
    TokenStream input = host_tokens(R"((r#"a{:#x}"#), (x + 1))");
    const Span literal = input[0].group()->stream()[0].span();
    const Span x = input[2].group()->stream()[0].span();
    TokenStream out = format_macro::formatcp_impl(parsed<FormatArgs>(input)).value();
    const std::string text = out.to_string();
    // A raw format string gives raw pieces, with the same hashes.
    EXPECT_NE(text.find("PConvWrapper(r#\"a\"#)"), std::string::npos) << text;
    EXPECT_NE(text.find("to_pargument_debug"), std::string::npos);
    EXPECT_NE(text.find("FormattingFlags :: __A_LOWHEX"), std::string::npos);
    EXPECT_EQ(text.find("__Fooosrctfl4a"), std::string::npos);

    const tt::Group* list = argument_list(out);
    ASSERT_NE(list, nullptr);
    auto tokens = flatten(list->stream());
    // Str item: spelled tokens at the call site, the piece at the literal.
    std::size_t comma = 0;
    while (comma < tokens.size() && tokens[comma].first != ",") {
        ++comma;
    }
    for (std::size_t i = 0; i < comma; ++i) {
        EXPECT_EQ(tokens[i].second, tokens[i].first == "r#\"a\"#" ? literal : Span::call_site()) << tokens[i].first;
    }
    // Formatted item: every token, delimiters and flag path included, at the
    // local's span, which is the argument's first token.
    for (std::size_t i = comma + 1; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].second, x) << tokens[i].first;
    }
    // `let`, `=`, `;` at the local's span.
    auto all = flatten(out);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i].first == "let" && all[i + 1].first == "__quillet_local_0") {
            EXPECT_EQ(all[i].second, x);
            EXPECT_EQ(all[i + 2].second, x);  // =
        }
    }
}

TEST(Formatcp, ConditionalWrapping) {
    TokenStream input = host_tokens(R"((flag) ("{}"), (1))");
    std::string text = format_macro::formatcp_if_macro_impl(parsed<FormatIfArgs>(input)).value().to_string();
    EXPECT_EQ(text.find("CONCATP_NHPMWYD3NJA"), std::string::npos);
    EXPECT_EQ(text.find("allow"), std::string::npos);
    EXPECT_NE(text.find("enum __Fooosrctfl4a {}"), std::string::npos) << text;
    EXPECT_NE(text.find("const PARGUMENTS : & 'static ["), std::string::npos) << text;
    EXPECT_NE(text.find("ConcatArgsIf < (), flag >> :: PARGUMENTS"), std::string::npos) << text;
}

TEST(Formatcp, BindsNoNameOfItsOwn) {
    // A pattern name resolves to a caller's constant, static or unit struct
    // of that name whatever its span, so the argument list binds only the
    // arguments' locals: a `const len` of the caller's stays usable.
    const TokenStream plain =
        format_macro::formatcp_impl(parsed<FormatArgs>(host_tokens(R"(("{len}{}"), (1))"))).value();
    const TokenStream conditional =
        format_macro::formatcp_if_macro_impl(parsed<FormatIfArgs>(host_tokens(R"((c) ("{len}{}"), (1))"))).value();
    for (const TokenStream* out : {&plain, &conditional}) {
        auto tokens = flatten(*out);
        std::vector<std::string> bound;
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].first == "let") {
                bound.push_back(tokens[i + 1].first);
            }
        }
        EXPECT_EQ(bound, std::vector<std::string>{"__quillet_local_0"}) << out->to_string();
        EXPECT_NE(out->to_string().find("PConvWrapper(len)"), std::string::npos) << out->to_string();
    }
    const std::string empty =
        format_macro::formatcp_impl(parsed<FormatArgs>(host_tokens(R"((""))"))).value().to_string();
    EXPECT_NE(empty.find("= { & [] };"), std::string::npos) << empty;
}

TEST(Formatc, EmptyBody) {
    std::string text = format_macro::formatc_macro_impl(parsed<FormatArgs>(host_tokens(R"((""))"))).value().to_string();
    EXPECT_NE(text.find("{ match () { () => {}, } __qx_osRcTFl4A :: pmr :: Ok(()) }"), std::string::npos) << text;
    EXPECT_NE(text.find("fmt_NHPMWYD3NJA, true, ____"), std::string::npos) << text;
}

TEST(Formatc, CallSpans) {
    TokenStream input = host_tokens(R"(("a{}"), (x))");
    const Span literal = input[0].group()->stream()[0].span();
    const Span x = input[2].group()->stream()[0].span();
    FormatArgs args = parsed<FormatArgs>(input);
    const tt::Ident w("strwriter", Span::mixed_site());

    // strwriter . write_str ( "a" ): all at the literal but `strwriter`.
    auto str_call = flatten(args.expanded_into[0].fmt_call(w));
    ASSERT_EQ(str_call.size(), 5U);
    EXPECT_EQ(str_call[0].second, Span::mixed_site());
    for (std::size_t i = 1; i < str_call.size(); ++i) {
        EXPECT_EQ(str_call[i].second, literal) << str_call[i].first;
    }

    // __qx :: coerce_to_fmt ! ( & local ) . method ( & mut strwriter . make_formatter ( flags ) )
    TokenStream call = args.expanded_into[1].fmt_call(w);
    EXPECT_EQ(call.to_string(),
              "__qx_osRcTFl4A :: coerce_to_fmt! (& __quillet_local_0).const_display_fmt(& mut "
              "strwriter.make_formatter(__qx_osRcTFl4A :: pmr :: FormattingFlags :: __REG))");
    for (std::size_t i = 0; i + 1 < call.size(); ++i) {
        EXPECT_EQ(call[i].span(), x) << i;
    }
    const tt::Group& arg = *call[call.size() - 1].group();
    EXPECT_EQ(arg.span(), Span::call_site());
    for (const auto& [text, span] : flatten(arg.stream())) {
        EXPECT_EQ(span, text == "strwriter" ? Span::mixed_site() : Span::call_site()) << text;
    }
}

TEST(Formatc, UserFormatterUsedTwiceWithDifferentFlags) {
    TokenStream input = host_tokens(R"((c) ("{0}{0:X}"), (|f| f.go()))");
    std::string text = format_macro::formatc_if_macro_impl(parsed<FormatIfArgs>(input)).value().to_string();
    EXPECT_NE(text.find("match () { () => { __qx_osRcTFl4A :: try_! ({ let f = & mut strwriter.make_formatter("
                        "__qx_osRcTFl4A :: pmr :: FormattingFlags :: __REG); __qx_osRcTFl4A :: pmr :: "
                        "ToResult(f.go()).to_result() }); __qx_osRcTFl4A :: try_! ({ let f = & mut "
                        "strwriter.make_formatter(__qx_osRcTFl4A :: pmr :: FormattingFlags :: __HEX);"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("__concatc_inner! (fmt_NHPMWYD3NJA, (c) && true, ____)"), std::string::npos) << text;
}

TEST(Writec, WholeOutputAndSpans) {
    TokenStream input = host_tokens(R"((w) ("a{}"), (x))");
    const Span writer = input[0].group()->stream()[0].span();
    TokenStream out = format_macro::writec_macro_impl(parsed<WriteArgs>(input)).value();
    EXPECT_EQ(out.to_string(),
              "({ #[allow(non_snake_case)] match (((w).borrow_mutably()), & (x),) { (strwriter, __quillet_local_0,) => "
              "{ let mut marker = __qx_osRcTFl4A :: pmr :: IsAWriteMarker :: NEW; if false { marker = "
              "marker.infer_type(& strwriter); } let mut strwriter = marker.coerce(strwriter); let mut strwriter = "
              "strwriter.make_formatter(__qx_osRcTFl4A :: FormattingFlags :: NEW); loop { __qx_osRcTFl4A :: "
              "unwrap_or_else! (strwriter.write_str(\"a\"), | e | break __qx_osRcTFl4A :: pmr :: Err(e)); "
              "__qx_osRcTFl4A :: unwrap_or_else! (__qx_osRcTFl4A :: coerce_to_fmt! "
              "(& __quillet_local_0).const_display_fmt(& mut strwriter.make_formatter(__qx_osRcTFl4A :: pmr :: "
              "FormattingFlags :: __REG)), | e | break __qx_osRcTFl4A :: pmr :: Err(e)); break __qx_osRcTFl4A :: pmr "
              ":: Ok(()); } } } })");

    // The match scrutinee's first element: `( ( w ) . borrow_mutably ( ) )`
    // at the writer's span, `w` at its own (here the same) span.
    const tt::Group& head = *out[0].group()->stream()[0].group()->stream()[3].group();
    for (const auto& [text, span] : flatten(head.stream()[0].group()->stream())) {
        EXPECT_EQ(span, writer) << text;
    }
    EXPECT_EQ(head.stream()[0].span(), writer);
    EXPECT_EQ(head.span(), Span::call_site());

    // The preparation: at the writer's span, but `strwriter` and `marker`.
    const tt::Group& arm = *out[0].group()->stream()[0].group()->stream()[4].group()->stream()[3].group();
    auto body = flatten(arm.stream());
    bool in_loop = false;
    for (const auto& [text, span] : body) {
        if (text == "loop") {
            in_loop = true;
        }
        if (text == "strwriter" || text == "marker") {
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

TEST(Writec, NoArguments) {
    std::string text =
        format_macro::writec_macro_impl(parsed<WriteArgs>(host_tokens(R"((w) (""))"))).value().to_string();
    EXPECT_NE(text.find("match (((w).borrow_mutably()),) { (strwriter,) => {"), std::string::npos) << text;
    EXPECT_NE(text.find("loop { break __qx_osRcTFl4A :: pmr :: Ok(()); }"), std::string::npos) << text;
}

TEST(Writec, ParseErrorsEndInTheWriterFallback) {
    std::string text = writec_impl(host_tokens(R"((w), (""))")).to_string();
    EXPECT_NE(text.find(":: core :: result :: Result :: Ok(())"), std::string::npos) << text;
    EXPECT_NE(text.find("Expected parentheses: found ,"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillet
