// The dispatch (macros/): every row of the macro table reached by its id,
// the frame's fallback in place of a failed expansion, and the fallbacks'
// tokens.
#include <gtest/gtest.h>

#include "codegen/codegen.hpp"
#include "host.hpp"
#include "macros/macros.hpp"

namespace quillet {
namespace {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;

TEST(Dispatch, EveryRowAnswersAndOnlyAbortingRowsAbort) {
    // A call no macro accepts: the framed macros answer with tokens (their
    // fallback), an aborting one aborts with a message.
    for (uint32_t id = 0; id < kMacroCount; ++id) {
        SCOPED_TRACE(test::view(kMacroNames[id]));
        test::Host host;
        const TokenStream input = host.lex("[x]");
        builder::Writer w(host.arena(), host.last_input());
        Str abort;
        const bool answered = run_macro(static_cast<MacroId>(id), input, w, abort);
        EXPECT_EQ(answered, !kMacroAborts[id]);
        if (answered) {
            EXPECT_FALSE(test::read_answer(host, w, host.last_input()).empty());
        } else {
            EXPECT_FALSE(abort.empty());
        }
    }
    test::Host host;
    builder::Writer w(host.arena());
    Str abort;
    EXPECT_FALSE(run_macro(static_cast<MacroId>(kMacroCount), host.lex("x"), w, abort));
    EXPECT_EQ(test::view(abort), "unknown macro");
}

TEST(Dispatch, Fallbacks) {
    // Two messages: two compile-error invocations, then the placeholder
    // value; every token of the frame at the call site.
    test::Host host;
    const Span a = host.span_at(0, 1);
    const Span b = host.span_at(2, 3);
    Error error(host.arena(), a, "one");
    error.combine(Error(host.arena(), b, "two"));
    struct Case {
        void (*fallback)(const Error&, builder::Writer&) noexcept;
        const char* text;
    };
    const Case cases[] = {
        {codegen::compile_err_empty_str, R"({ (compile_error! ("one")) (compile_error! ("two")); "" })"},
        {codegen::compile_err_writer,
         R"({ (compile_error! ("one")) (compile_error! ("two")); :: core :: result :: Result :: Ok(()) })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        builder::Writer w(host.arena());
        c.fallback(error, w);
        const TokenStream out = test::read_answer(host, w, {});
        EXPECT_EQ(test::to_string(host.arena(), out), c.text);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_TRUE(out.first().is_group(Delimiter::Brace));
        EXPECT_EQ(out.first().span(), Span::call_site());
        // The messages keep their own spans; the rest is at the call site.
        const TokenStream inside = out.first().stream();
        EXPECT_EQ(inside[0].span(), a);
        EXPECT_EQ(inside[1].span(), b);
        for (uint32_t i = 2; i < inside.size(); ++i) {
            EXPECT_EQ(inside[i].span(), Span::call_site()) << i;
        }
    }
}

TEST(Dispatch, ExpansionErrorsEndInTheFallbackAlone) {
    // The expansion refuses the plan: the answer is the fallback and nothing
    // of the expansion.
    test::Host host;
    const TokenStream input = host.lex(R"(("{}"), (|f| a))");
    builder::Writer w(host.arena(), host.last_input());
    Str abort;
    (void)run_macro(MacroId::FormatcpImpl, input, w, abort);
    EXPECT_EQ(test::to_string(host.arena(), test::read_answer(host, w, host.last_input())),
              R"({ (compile_error! ("Can't do custom formatting in the `formatcp` macro")); "" })");
}

}  // namespace
}  // namespace quillet
