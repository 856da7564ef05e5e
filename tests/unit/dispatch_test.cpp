// The dispatch (macros/): every row of the macro table reached by its id,
// and the row's fallback in place of a failed parse or expansion.
#include <gtest/gtest.h>

#include "codegen/codegen.hpp"
#include "host.hpp"
#include "macros/macros.hpp"

namespace quillet {
namespace {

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

TEST(Dispatch, ErrorsEndInTheRowsFallbackAlone) {
    // A parse error or an expansion that refuses the plan: the answer is the
    // row's fallback holding the error, and nothing of the expansion. (The
    // fallbacks' own tokens are pieces_test's.)
    struct Case {
        MacroId id;
        const char* input;
        void (*fallback)(const Error&, builder::Writer&) noexcept;
        const char* message;
    };
    const Case cases[] = {
        {MacroId::ConcatcpImpl, "(a) (b)", codegen::compile_err_empty_str, "Expected a ',' token"},
        {MacroId::WritecImpl, R"((w), (""))", codegen::compile_err_writer, "Expected parentheses: found ,"},
        {MacroId::FormatcpImpl, R"(("{}"), (|f| a))", codegen::compile_err_empty_str,
         "Can't do custom formatting in the `formatcp` macro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        test::Host host;
        const TokenStream input = host.lex(c.input);
        builder::Writer w(host.arena(), host.last_input());
        Str abort;
        EXPECT_TRUE(run_macro(c.id, input, w, abort));
        builder::Writer expected(host.arena());
        c.fallback(Error(host.arena(), tt::Span::call_site(), Str::from_cstr(c.message)), expected);
        EXPECT_EQ(test::to_string(host.arena(), test::read_answer(host, w, host.last_input())),
                  test::to_string(host.arena(), test::read_answer(host, expected, {})));
    }
}

}  // namespace
}  // namespace quillet
