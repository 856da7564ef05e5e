// The token builder: the operator table, lifetimes, fixed text, splices and
// templates with holes.
#include "builder/quote.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.hpp"

namespace quillet::builder {
namespace {

using tt::Spacing;

// `name:spacing` for every punctuation token, the text for the others.
std::string shape(const TokenStream& s) {
    std::string out;
    for (const TokenTree& t : s) {
        if (!out.empty()) {
            out += ' ';
        }
        if (const tt::Punct* p = t.punct()) {
            out.push_back(p->as_char());
            out += p->spacing() == Spacing::Joint ? "J" : "A";
        } else {
            out += t.to_string();
        }
    }
    return out;
}

TEST(Builder, OperatorsAreJointThenAlone) {
    Builder b;
    for (const char* op : {"::", "=>", "->", "&&", ">>", "#", "=", ";", ",", "&", "!", ":", ".", "<", ">", "|"}) {
        b.op(op);
    }
    EXPECT_EQ(shape(b.take()), ":J :A =J >A -J >A &J &A >J >A #A =A ;A ,A &A !A :A .A <A >A |A");
    EXPECT_THROW(Builder().op("+="), std::logic_error);
}

TEST(Builder, PiecesWithTheirSpans) {
    const Span s = Span::host(5);
    TokenStream inner = Builder().ident("x").take();
    Builder b(s);
    b.ident("a").lifetime("static").group(tt::Delimiter::Bracket, inner).text("\"\" 0usize", Span::mixed_site());
    b.repeat(
        std::vector<int>{1, 2, 3}, [](Builder& out, int i) { out.ident("v" + std::to_string(i)); }, ',');
    TokenStream out = b.take();
    EXPECT_EQ(out.to_string(), "a 'static [x] \"\" 0usize v1, v2, v3");
    EXPECT_EQ(out[1].punct()->spacing(), Spacing::Joint);
    EXPECT_EQ(out[0].span(), s);
    EXPECT_EQ(out[3].span(), s);
    EXPECT_EQ(out[3].group()->stream()[0].span(), Span::call_site());  // a splice keeps its spans
    EXPECT_EQ(out[4].span(), Span::mixed_site());
    EXPECT_EQ(out[5].literal()->to_string(), "0usize");
}

TEST(Template, ReadsLikeTheCodeItEmits) {
    static const Template t{"impl<T> Tr<T, $cond>>::X for $ty { const V: &'static [u8] = &[$items]; }"};
    EXPECT_EQ(t.hole_count(), 3U);
    const Ident ty("Foo", Span::host(9));
    TokenStream out = t.expand(Span::host(1), {test::lex("N > 1"), ty, test::lex("1, 2")});
    EXPECT_EQ(shape(out),
              "impl <A T >A Tr <A T ,A N >A 1 >J >A :J :A X for Foo { const V : & 'static [u8] = & [1, 2]; }");
    EXPECT_EQ(out.to_string(), "impl < T > Tr < T, N > 1 >> :: X for Foo { const V : & 'static [u8] = & [1, 2]; }");
    EXPECT_EQ(out[0].span(), Span::host(1));
    EXPECT_EQ(out[17].span(), Span::host(9));  // the spliced identifier
    EXPECT_THROW(Template("( ]"), std::logic_error);
    EXPECT_THROW((void)t.expand(Span::call_site(), {ty}), std::logic_error);
}

}  // namespace
}  // namespace quillet::builder
