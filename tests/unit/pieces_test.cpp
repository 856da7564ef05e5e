// The pieces the expansions are made of (codegen/pieces): an Error as
// `compile_error!` calls, the fallback blocks written in place of a failed
// expansion, formatting flags as the runtime's names, and the pieces of a
// format string as literals.
#include "codegen/pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "codegen/codegen.hpp"
#include "format_str/format_str.hpp"
#include "host.hpp"
#include "lexer/lexer.hpp"
#include "parse/parse.hpp"
#include "tape_test_helpers.h"

namespace quillet {
namespace {

using test::str;
using test::view;
using tt::Delimiter;
using tt::Spacing;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

// Distinct numbers, so that a span taken from the wrong error, or from the wrong end of a pair,
// shows up as an inequality. S1 and E1 also serve as the two ends of one spanned error.
const Span S1 = Span::host(11);
const Span E1 = Span::host(12);
const Span S2 = Span::host(21);
const Span E2 = Span::host(22);
// Carried by the StrRawness values and literal tokens of the WriteStrPiece tests, where a written
// piece must come back with this same span.
const Span kSpan = Span::host(31);

// What `write` writes, every group closed, read back.
template <class F>
TokenStream written(test::Host& host, const F& write) {
    // The steps are fixed: `write` fills the writer, the depth check proves that each opened group
    // was closed, and then the tokens are read back. The checks are EXPECT because gtest's ASSERT
    // macros return void and cannot stand in a function that returns a value.
    builder::Writer w(host.arena());
    write(w);
    EXPECT_EQ(w.depth(), 0U);
    std::string error;
    // `error` starts empty and must still be empty afterwards. Comparing it with "" instead of
    // testing a flag makes a failure print the reader's own message.
    const TokenStream out = test::read_answer(host, w, {}, &error);
    EXPECT_EQ(error, "");
    return out;
}

// The error's compile-error tokens, read back.
TokenStream rendered(test::Host& host, const Error& e) {
    // Capturing `e` by reference is enough, since `written` runs the lambda before it returns and
    // does not keep it.
    return written(host, [&](builder::Writer& w) { codegen::write_compile_errors(w, e); });
}

// The message literal of the n-th invocation.
TokenTree message_literal(TokenStream out, uint32_t n) {
    // Steps inward through `(compile_error! ("text"))`: the n-th outer group, then its third
    // token, the inner parenthesis after the name and `!`, then the literal inside. Nothing is
    // checked on the way, so `n` must be below the number of messages and the call must have this
    // shape.
    return out[n].stream()[2].stream().first();
}

// An error built from a single span has no separate end, so each token of the call carries that
// span.
TEST(CompileErrors, OneInvocationAtTheOneSpan) {
    test::Host host;
    const TokenStream out = rendered(host, Error(host.arena(), S1, "oops"));
    EXPECT_EQ(test::to_string(host.arena(), out), R"((compile_error! ("oops")))");
    const std::vector<Span> spans = test::all_spans(out);
    // The outer group, `compile_error`, `!`, the inner group and the literal make five; a group
    // counts as one span here.
    EXPECT_EQ(spans.size(), 5U);
    for (Span s : spans) {
        EXPECT_EQ(s, S1);
    }
}

// With two different ends the tokens divide: the name and `!` take the start, while both groups
// and the literal take the end. An error reported over the whole call can then stretch from S1 to
// E1.
TEST(CompileErrors, StartOnTheNameAndEndOnTheRest) {
    test::Host host;
    const TokenStream out = rendered(host, Error::spanned(host.arena(), tt::Spans{S1, E1}, "m"));
    // Fatal, because the lines below index into the call and would read past a shorter stream.
    ASSERT_EQ(out.size(), 1U);
    const TokenTree outer = out.first();
    const TokenStream call = outer.stream();
    EXPECT_TRUE(outer.is_group(Delimiter::Parenthesis));
    EXPECT_EQ(outer.span(), E1);
    ASSERT_EQ(call.size(), 3U);
    EXPECT_TRUE(call[0].is_ident("compile_error"));
    EXPECT_EQ(call[0].span(), S1);
    EXPECT_TRUE(call[1].is_punct('!'));
    EXPECT_EQ(call[1].spacing(), Spacing::Alone);
    EXPECT_EQ(call[1].span(), S1);
    EXPECT_TRUE(call[2].is_group(Delimiter::Parenthesis));
    EXPECT_EQ(call[2].span(), E1);
    EXPECT_EQ(call[2].stream().first().span(), E1);
}

// `combine` adds messages behind those already held, and each becomes an invocation of its own at
// its own span, with nothing written between them.
TEST(CompileErrors, EveryMessageInOrder) {
    test::Host host;
    Arena& a = host.arena();
    Error e(a, S1, "a");
    e.combine(Error(a, S2, "b"));
    e.combine(Error(a, E2, "c"));
    const TokenStream out = rendered(host, e);
    EXPECT_EQ(test::to_string(a, out), R"((compile_error! ("a")) (compile_error! ("b")) (compile_error! ("c")))");
    // The span compared is that of the outer group, which takes the error's end. These errors have
    // one span each, so start and end agree and the group is enough to tell which error it came
    // from.
    EXPECT_EQ(out[0].span(), S1);
    EXPECT_EQ(out[1].span(), S2);
    EXPECT_EQ(out[2].span(), E2);
    // Writing does not consume.
    EXPECT_EQ(test::to_string(a, rendered(host, e)), test::to_string(a, out));
}

// The message is escaped once on its way into the literal: `say "hi"` becomes `"say \"hi\""`, and
// a real newline becomes a backslash and `n`. A non-ASCII letter passes unchanged, and a lone `{`
// is not doubled, as the text is no format string.
TEST(CompileErrors, MessageTextSurvivesQuoting) {
    struct Case {
        std::string msg;
        std::string literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"line\nbreak", R"("line\nbreak")"},
        {"é{", "\"é{\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        test::Host host;
        const TokenStream out = rendered(host, Error(host.arena(), S1, str(c.msg)));
        EXPECT_EQ(view(message_literal(out, 0).text()), c.literal);
    }
}

TEST(CompileErrors, AShownGroupIsWrittenAsTheCoresDisplay) {
    // Read back without the compiler, the message is the core's display.
    test::Host host;
    const TokenTree group = host.lex("[x, y+1]").first();
    // The message is put together from the prefix, the group's display and the suffix, and the
    // entry also records that it shows a token.
    const Error e = Error::with_shown_token(host.arena(), group.span(), "found ", group, " here");
    ASSERT_TRUE(e[0].basic.has_shown_token);
    // The expected literal is derived from the stored `msg`, so this pins that the writer's text
    // agrees with it and leaves the group's exact spelling open.
    StrBuf quoted(host.arena());
    tt::quote_string(quoted, e[0].basic.msg);
    EXPECT_EQ(view(message_literal(rendered(host, e), 0).text()), view(quoted.str()));
}

using Fallback = void (*)(const Error&, builder::Writer&) noexcept;

// A fallback block, read back.
TokenStream fallback(test::Host& host, Fallback f, const Error& e) {
    // The fallback functions take the error first and the writer second; the lambda adapts them to
    // what `written` calls.
    return written(host, [&](builder::Writer& w) { f(e, w); });
}

// The block has to type-check as the value the failed expansion would have had, hence `Ok(())` as
// its tail without a semicolon. The path starts with `::`, so a local item called `core` cannot
// capture it.
TEST(Fallback, WriterBlockEndsInTheSuccessValue) {
    test::Host host;
    const TokenStream out = fallback(host, codegen::compile_err_writer, Error(host.arena(), S1, "a"));
    EXPECT_EQ(test::to_string(host.arena(), out),
              R"({ (compile_error! ("a")); :: core :: result :: Result :: Ok(()) })");
    const TokenStream inner = out.first().stream();
    // `;` then a lone `::` before `core`.
    ASSERT_TRUE(inner[1].is_punct(';'));
    // A path separator is two punctuation tokens. The first colon is Joint so that it binds to the
    // second; the second is Alone, as an identifier follows.
    EXPECT_TRUE(inner[2].is_punct(':'));
    EXPECT_EQ(inner[2].spacing(), tt::Spacing::Joint);
    EXPECT_EQ(inner[3].spacing(), tt::Spacing::Alone);
    EXPECT_TRUE(inner[4].is_ident("core"));
    // The tail's last token is the argument list of `Ok`: a parenthesis holding one empty
    // parenthesis, the unit value.
    const TokenTree ok = inner[inner.size() - 1];
    ASSERT_TRUE(ok.is_group(tt::Delimiter::Parenthesis));
    ASSERT_EQ(ok.stream().size(), 1U);
    EXPECT_TRUE(ok.stream().first().is_group(tt::Delimiter::Parenthesis));
    EXPECT_TRUE(ok.stream().first().stream().empty());
}

TEST(Fallback, MessagesKeepTheirSpansTheRestIsAtTheCallSite) {
    // Two messages: two compile-error invocations, each a statement of its
    // own, then the placeholder value; every token of the frame at the call
    // site.
    test::Host host;
    const Span a = host.span_at(0, 1);
    const Span b = host.span_at(2, 3);
    Error error(host.arena(), a, "one");
    error.combine(Error(host.arena(), b, "two"));
    struct Case {
        Fallback fallback;
        const char* text;
    };
    // The two fallbacks share the frame and the message statements and differ in the tail value
    // alone: an empty string literal or `Ok(())`.
    const Case cases[] = {
        {codegen::compile_err_empty_str, R"({ (compile_error! ("one")); (compile_error! ("two")); "" })"},
        {codegen::compile_err_writer,
         R"({ (compile_error! ("one")); (compile_error! ("two")); :: core :: result :: Result :: Ok(()) })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TokenStream out = fallback(host, c.fallback, error);
        EXPECT_EQ(test::to_string(host.arena(), out), c.text);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_TRUE(out.first().is_group(Delimiter::Brace));
        EXPECT_EQ(out.first().span(), Span::call_site());
        // The messages keep their own spans; the rest is at the call site.
        const TokenStream inside = out.first().stream();
        // Inside the braces the order is message, `;`, message, `;`, tail, which puts the two
        // messages at indexes 0 and 2.
        EXPECT_EQ(inside[0].span(), a);
        EXPECT_EQ(inside[2].span(), b);
        // Starts after the first message and skips the second. Just the top level of the block is
        // visited, so the contents of nested groups are not compared here.
        for (uint32_t i = 1; i < inside.size(); ++i) {
            if (i != 2) {
                EXPECT_EQ(inside[i].span(), Span::call_site()) << i;
            }
        }
    }
}

// One combination of flags with the two method names and the constant expected for it.
struct FlagCase {
    FormattingFlags flags;
    const char* pargument;
    const char* fmt;
    const char* constant;
};

// Two display rows plus two modes for each of four number formats give ten. The method names
// depend on display or debug alone; the constant depends on the mode and the base. Debug with Hex
// and Alternate, for example, gives `const_debug_fmt` and `__A_HEX`, the `A_` marking the
// alternate mode.
TEST(FlagNames, NamesAndConstantOfEveryCombination) {
    constexpr auto A = AlternateMode::Alternate;
    constexpr auto P = AlternateMode::Plain;
    const FlagCase cases[] = {
        {FormattingFlags::display(P), "to_pargument_display", "const_display_fmt", "__REG"},
        {FormattingFlags::display(A), "to_pargument_display", "const_display_fmt", "__A_REG"},
        {FormattingFlags::debug(NumberFormatting::Regular, P), "to_pargument_debug", "const_debug_fmt", "__REG"},
        {FormattingFlags::debug(NumberFormatting::Regular, A), "to_pargument_debug", "const_debug_fmt", "__A_REG"},
        {FormattingFlags::debug(NumberFormatting::Hex, P), "to_pargument_debug", "const_debug_fmt", "__HEX"},
        {FormattingFlags::debug(NumberFormatting::Hex, A), "to_pargument_debug", "const_debug_fmt", "__A_HEX"},
        {FormattingFlags::debug(NumberFormatting::LowHex, P), "to_pargument_debug", "const_debug_fmt", "__LOWHEX"},
        {FormattingFlags::debug(NumberFormatting::LowHex, A), "to_pargument_debug", "const_debug_fmt", "__A_LOWHEX"},
        {FormattingFlags::debug(NumberFormatting::Bin, P), "to_pargument_debug", "const_debug_fmt", "__BIN"},
        {FormattingFlags::debug(NumberFormatting::Bin, A), "to_pargument_debug", "const_debug_fmt", "__A_BIN"},
    };
    test::Host host;
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.constant);
        const tt::Ident pargument = codegen::pargument_method(c.flags);
        const tt::Ident fmt = codegen::fmt_method(c.flags);
        EXPECT_EQ(view(pargument.name), c.pargument);
        EXPECT_EQ(view(fmt.name), c.fmt);
        EXPECT_FALSE(pargument.raw || fmt.raw);
        // The method names come back at the mixed site, whereas the path that `write_flags` writes
        // sits at the call site, as the next test shows.
        EXPECT_EQ(pargument.span, Span::mixed_site());
        EXPECT_EQ(fmt.span, Span::mixed_site());
        EXPECT_EQ(view(codegen::flags_const_name(c.flags)), c.constant);

        const TokenStream out = written(host, [&](builder::Writer& w) { codegen::write_flags(w, c.flags); });
        EXPECT_EQ(test::to_string(host.arena(), out),
                  std::string("__qx_osRcTFl4A :: pmr :: FormattingFlags :: ") + c.constant);
    }
}

TEST(FlagNames, TokenFormAppendsTenCallSiteTokensAfterWhatIsThere) {
    test::Host host;
    const TokenStream out = written(host, [](builder::Writer& w) {
        // A token with a span of its own goes in first, so the test can see that `write_flags`
        // appends and leaves earlier tokens alone.
        w.ident("before", Span::host(3));
        codegen::write_flags(w, FormattingFlags::debug(NumberFormatting::Hex, AlternateMode::Alternate));
    });
    // Four path segments and three separators of two colons each make ten tokens, plus the one
    // written before them.
    ASSERT_EQ(out.size(), 11U);
    EXPECT_EQ(view(out[0].text()), "before");
    EXPECT_EQ(out[0].span(), Span::host(3));
    const char* idents[] = {"__qx_osRcTFl4A", "pmr", "FormattingFlags", "__A_HEX"};
    for (uint32_t i = 1; i < out.size(); ++i) {
        const tt::TokenTree t = out[i];
        EXPECT_EQ(t.span(), Span::call_site());
        // From index 1 on the tokens repeat in threes: segment, Joint colon, Alone colon. Index 4
        // gives k = 0 and segment 1; index 10 gives k = 0 and segment 3, the constant that ends
        // the path.
        const uint32_t k = (i - 1) % 3;
        if (k == 0) {
            ASSERT_TRUE(t.is_ident());
            EXPECT_FALSE(t.is_raw());
            EXPECT_EQ(view(t.text()), idents[(i - 1) / 3]);
        } else {
            ASSERT_TRUE(t.is_punct(':'));
            EXPECT_EQ(t.spacing(), k == 1 ? Spacing::Joint : Spacing::Alone);
        }
    }
}

// Flags passed to a template expand to the same path that `write_flags` writes, and keep that
// path's call-site span even though the template has another span.
TEST(FlagNames, FillATemplateHoleAsTheirTokenForm) {
    test::Host host;
    const FormattingFlags flags = FormattingFlags::debug(NumberFormatting::Bin, AlternateMode::Plain);
    const TokenStream out =
        written(host, [&](builder::Writer& w) { builder::quote<"f ( $flags )">(w, Span::host(5), flags); });
    EXPECT_EQ(test::to_string(host.arena(), out), "f(__qx_osRcTFl4A :: pmr :: FormattingFlags :: __BIN)");
    // The template's own tokens at its span, the path at the call site.
    EXPECT_EQ(out[0].span(), Span::host(5));
    EXPECT_EQ(out[1].stream()[0].span(), Span::call_site());
}

// The base is ignored for display but the mode is not: Alternate with Hex gives `__A_REG` and not
// `__A_HEX`.
TEST(FlagNames, DisplayNamesTheRegularConstantWhateverItsKindHolds) {
    // Only Debug carries a base (format_str_test); a display value whose
    // kind was given one still names the regular constant.
    FormattingFlags odd = FormattingFlags::display(AlternateMode::Alternate);
    odd.kind.number = NumberFormatting::Hex;
    EXPECT_EQ(view(codegen::flags_const_name(odd)), "__A_REG");
}

// The one token a write_str_piece call writes, read back.
TokenTree str_piece(test::Host& host, StrRawness rawness, std::string_view piece) {
    const TokenStream out =
        written(host, [&](builder::Writer& w) { codegen::write_str_piece(w, rawness, str(piece)); });
    // These checks do not stop the test, so an empty result is handled below by returning a
    // default token. Callers therefore assert on `tape()` before they read the text.
    EXPECT_EQ(out.size(), 1U);
    EXPECT_TRUE(!out.empty() && out.first().is_literal());
    return out.empty() ? TokenTree() : out.first();
}

// The number of hashes comes from the rawness and is not worked out from the text: `ab` needs
// none, yet `raw(2, ...)` gives two on each side. The piece itself is copied as spelled, in both
// forms.
TEST(WriteStrPiece, SameFormAtTheLiteralsSpan) {
    struct Case {
        StrRawness rawness;
        const char* piece;
        const char* token;
    };
    const Case cases[] = {
        {StrRawness::raw(2, kSpan), "ab", R"(r##"ab"##)"},
        {StrRawness::raw(0, kSpan), R"(a\u{7b})", R"(r"a\u{7b}")"},
        {StrRawness::raw(1, kSpan), R"(x"y)", R"(r#"x"y"#)"},
        {StrRawness::raw(0, kSpan), "", R"(r"")"},
        {StrRawness::cooked(kSpan), "ab", R"("ab")"},
        {StrRawness::cooked(kSpan), "", R"("")"},
        // A cooked piece's escapes are written as they are.
        {StrRawness::cooked(kSpan), R"(a\n\"\\\u{7b}\x41)", R"("a\n\"\\\u{7b}\x41")"},
        {StrRawness::cooked(kSpan), "é\U0001F600", "\"é\U0001F600\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        test::Host host;
        const TokenTree out = str_piece(host, c.rawness, c.piece);
        ASSERT_NE(out.tape(), nullptr);
        EXPECT_EQ(view(out.text()), c.token);
        EXPECT_EQ(out.span(), kSpan);
    }
}

// Each literal piece of a parsed format string is rebuilt, lexed again by
// the core's lexer, and must denote the user's characters.
TEST(WriteStrPiece, PiecesLexAndDenoteTheUsersCharacters) {
    // `literal` is Rust source as a user would type it, string or character literal.
    struct Case {
        const char* literal;
        std::vector<std::string> pieces;  // denoted values of the Str components
    };
    const std::vector<Case> cases = {
        {R"("a\u{22}b{}c\u{5c}")", {"a\"b", "c\\"}},
        {R"("\u{d}{x}\u{D}\r")", {"\r", "\r\r"}},
        {R"("\u{5c}u{{7b}}")", {"\\u", "{", "7b}"}},
        {R"('"')", {"\""}},
        {R"('\'')", {"'"}},
        {R"('\u{22}')", {"\""}},
        {R"('\u{27}')", {"'"}},
        {R"("\\{}\n\x41\"")", {"\\", "\nA\""}},
        {R"("é\u{1F600}{}}}")", {"é\U0001F600", "}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        test::Host host;
        Result<LitStr> lit = LitStr::parse_from_literal(host.arena(), test::literal_token(host, c.literal, kSpan));
        ASSERT_TRUE(lit.ok());
        // The parser gets the literal's rawness along with its value, and each text component then
        // carries a rawness of its own, which is what the piece is written with.
        FormatStrResult<FormatStr> parsed = parse_format_str(host.arena(), lit->value(), lit->rawness());
        ASSERT_TRUE(parsed.ok());
        std::vector<std::string> got;
        for (const FmtStrComponent& comp : parsed.value().list) {
            // Arguments such as `{}` or `{x}` have no text and are passed over, so `got` collects
            // literal pieces alone.
            if (const FmtStrComponent::Text* s = comp.text()) {
                const TokenTree out = str_piece(host, s->rawness, view(s->text));
                ASSERT_NE(out.tape(), nullptr);
                const std::string token(view(out.text()));
                // Checked ahead of the full lex, so a badly escaped piece is reported with its own
                // text.
                ASSERT_TRUE(lexer::is_literal(str(token))) << token;
                std::string error;
                const tt::TokenStream relexed = host.lex(token, &error);
                ASSERT_EQ(error, "");
                // One token means that no quote or backslash ended the literal early.
                ASSERT_EQ(relexed.size(), 1U);
                got.push_back(test::unescape(view(relexed.first().text())));
            }
        }
        // Comparing whole lists also catches a piece that is missing, extra or split in another
        // place.
        EXPECT_EQ(got, c.pieces);
    }
}

}  // namespace
}  // namespace quillet
