// The pieces the expansions are made of (codegen/pieces): the fallback
// blocks written in place of a failed expansion.
#include "codegen/pieces.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codegen/codegen.hpp"
#include "host.hpp"

namespace quillet {
namespace {

using tt::Delimiter;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

const Span S1 = Span::host(11);
const Span S2 = Span::host(21);

// A fallback block, read back.
template <class Fallback>
TokenStream fallback(test::Host& host, Fallback f, const Error& e) {
    builder::Writer w(host.arena());
    f(e, w);
    std::string error;
    const TokenStream out = test::read_answer(host, w, {}, &error);
    EXPECT_EQ(error, "");
    return out;
}

TEST(Fallback, EmptyStringBlockHoldsEveryMessage) {
    test::Host host;
    Error e(host.arena(), S1, "a");
    e.combine(Error(host.arena(), S2, "b"));
    const TokenStream out = fallback(host, codegen::compile_err_empty_str, e);
    ASSERT_EQ(out.size(), 1U);
    ASSERT_TRUE(out.first().is_group(tt::Delimiter::Brace));
    EXPECT_EQ(test::to_string(host.arena(), out), R"({ (compile_error! ("a")); (compile_error! ("b")); "" })");
    EXPECT_EQ(out.first().span(), Span::call_site());
    const TokenStream inner = out.first().stream();
    EXPECT_EQ(inner[0].span(), S1);
    EXPECT_EQ(inner[2].span(), S2);
}

TEST(Fallback, WriterBlockEndsInTheSuccessValue) {
    test::Host host;
    const TokenStream out = fallback(host, codegen::compile_err_writer, Error(host.arena(), S1, "a"));
    EXPECT_EQ(test::to_string(host.arena(), out),
              R"({ (compile_error! ("a")); :: core :: result :: Result :: Ok(()) })");
    const TokenStream inner = out.first().stream();
    // `;` then a lone `::` before `core`.
    ASSERT_TRUE(inner[1].is_punct(';'));
    EXPECT_TRUE(inner[2].is_punct(':'));
    EXPECT_EQ(inner[2].spacing(), tt::Spacing::Joint);
    EXPECT_EQ(inner[3].spacing(), tt::Spacing::Alone);
    EXPECT_TRUE(inner[4].is_ident("core"));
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
        void (*fallback)(const Error&, builder::Writer&) noexcept;
        const char* text;
    };
    const Case cases[] = {
        {codegen::compile_err_empty_str, R"({ (compile_error! ("one")); (compile_error! ("two")); "" })"},
        {codegen::compile_err_writer,
         R"({ (compile_error! ("one")); (compile_error! ("two")); :: core :: result :: Result :: Ok(()) })"},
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
        EXPECT_EQ(inside[2].span(), b);
        for (uint32_t i = 1; i < inside.size(); ++i) {
            if (i != 2) {
                EXPECT_EQ(inside[i].span(), Span::call_site()) << i;
            }
        }
    }
}

}  // namespace
}  // namespace quillet
