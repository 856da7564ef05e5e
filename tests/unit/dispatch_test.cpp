// The dispatch (macros/): every row of the macro table reached by its id,
// and the frame's fallback in place of a failed expansion.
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
