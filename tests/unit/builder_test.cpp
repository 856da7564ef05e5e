// The token builder: the operator table, lifetimes, splices with their
// spans, and templates with holes, read back from the answer it writes.
#include "builder/builder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host.hpp"

namespace quillet::builder {
namespace {

using tt::Spacing;

// `cJ` / `cA` for every top-level punctuation token, the printed text for
// the other trees.
std::string shape(test::Host& host, TokenStream s) {
    std::string out;
    for (const TokenTree t : s) {
        if (!out.empty()) {
            out += ' ';
        }
        if (t.is_punct()) {
            out.push_back(t.as_char());
            out += t.spacing() == Spacing::Joint ? "J" : "A";
        } else {
            out += test::to_string(host.arena(), t);
        }
    }
    return out;
}

TokenStream answer(test::Host& host, const Writer& w, wire::InputTrees input = {}) {
    std::string error;
    const TokenStream s = test::read_answer(host, w, input, &error);
    EXPECT_EQ(error, "");
    return s;
}

TEST(Builder, OperatorsAreJointThenAlone) {
    test::Host host;
    Writer w(host.arena());
    for (const char* op : {"::", "=>", "->", "&&", ">>", "#", "=", ";", ",", "&", "!", ":", ".", "<", ">", "|"}) {
        w.op(Str::from_cstr(op));
    }
    EXPECT_EQ(shape(host, answer(host, w)), ":J :A =J >A -J >A &J &A >J >A #A =A ;A ,A &A !A :A .A <A >A |A");
    // Templates cut runs of punctuation by the same table.
    Writer t(host.arena());
    quote<"::<>>=> &&& ->-">(t, Span::call_site());
    EXPECT_EQ(shape(host, answer(host, t)), ":J :A <A >J >A =J >A &J &A &A -J >A -A");
}

TEST(BuilderDeathTest, UnknownOperatorsAreAFault) {
    // Unless the run chose a style (GTEST_DEATH_TEST_STYLE=fast under an
    // emulator, where the test program cannot be started again).
    if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    test::Host host;
    EXPECT_DEATH(
        {
            Writer w(host.arena());
            w.op("+=");
        },
        "unknown operator for the token builder");
    EXPECT_DEATH(
        {
            Writer w(host.arena());
            w.op("a");
        },
        "unknown operator for the token builder");
}

TEST(Builder, PiecesWithTheirSpans) {
    test::Host host;
    const TokenStream inner = host.lex("x");
    const Span s = Span::host(host.next_handle() + 3);
    Writer w(host.arena());
    w.ident("a", s);
    w.lifetime("static", s);
    w.open(tt::Delimiter::Bracket, s);
    w.stream(inner);
    w.close();
    quote<"\"\" 0usize">(w, Span::mixed_site());
    for (int i = 1; i <= 3; ++i) {
        if (i > 1) {
            w.punct(',');
        }
        w.ident(host.arena().copy(test::str("v" + std::to_string(i))));
    }
    const TokenStream out = answer(host, w);
    EXPECT_EQ(test::to_string(host.arena(), out), "a 'static [x] \"\" 0usize v1, v2, v3");
    EXPECT_EQ(out[1].spacing(), Spacing::Joint);
    EXPECT_EQ(out[0].span(), s);
    EXPECT_EQ(out[1].span(), s);
    EXPECT_EQ(out[2].span(), s);
    EXPECT_EQ(out[3].span(), s);
    EXPECT_EQ(host.describe(out[3].stream().first().span()), "1:0..1");  // a splice keeps its spans
    EXPECT_EQ(out[4].span(), Span::mixed_site());
    EXPECT_EQ(test::view(out[5].text()), "0usize");
    EXPECT_EQ(out[6].span(), Span::call_site());
}

TEST(Template, ReadsLikeTheCodeItEmits) {
    test::Host host;
    const TokenStream cond = host.lex("N > 1");
    const TokenStream items = host.lex("1, 2");
    const tt::Ident ty("Foo", Span::host(9));
    Writer w(host.arena());
    quote<"impl<T> Tr<T, $cond>>::X for $ty { const V: &'static [u8] = &[$items]; }">(w, Span::host(1), cond, ty,
                                                                                      items);
    const TokenStream out = answer(host, w);
    EXPECT_EQ(shape(host, out),
              "impl <A T >A Tr <A T ,A N >A 1 >J >A :J :A X for Foo { const V : & 'static [u8] = & [1, 2]; }");
    EXPECT_EQ(test::to_string(host.arena(), out),
              "impl < T > Tr < T, N > 1 >> :: X for Foo { const V : & 'static [u8] = & [1, 2]; }");
    EXPECT_EQ(out[0].span(), Span::host(1));
    EXPECT_EQ(out[17].span(), Span::host(9));           // the spliced identifier
    EXPECT_EQ(host.describe(out[8].span()), "1:0..1");  // N, from its own text
}

TEST(Template, HolesTakePiecesInOrderOfFirstAppearance) {
    test::Host host;
    const TokenStream a = host.lex("a");
    const tt::Ident b("b", Span::call_site());
    const tt::Ident raw("type", Span::call_site(), true);
    Writer w(host.arena());
    // `$second` appears first and takes the first piece; `$first` named
    // twice gets its piece twice; a function piece writes in place.
    quote<"$second ( $first $first ) $third $raw">(
        w, Span::call_site(), b, a, [&](Writer& out) { quote<"x :: y">(out, Span::mixed_site()); }, raw);
    const TokenStream out = answer(host, w);
    EXPECT_EQ(test::to_string(host.arena(), out), "b(a a) x :: y r#type");
    EXPECT_EQ(out[3].span(), Span::mixed_site());
    EXPECT_TRUE(out[6].is_raw());
}

// A template is copied from the image the compiler laid out, its span
// stored into each record: into an answer (input trees named, literals
// hinted) and into any other writer alike, with the same tokens and spans.
TEST(Template, ImagesWriteTheSameTokensIntoEveryWriter) {
    test::Host host;
    const TokenStream input = host.lex("(x + 1) y");
    const wire::InputTrees trees = host.last_input();
    const tt::Ident name("name", Span::host(3), true);
    auto write = [&](Writer& w, Span span) {
        quote<"( { # [ doc ( hidden ) ] const A : & 'static [ $x ] = $y ; } ) \"\" 0usize :: $name">(
            w, span, input.first(), [&](Writer& inner) { quote<"f ( $n ) ;">(inner, Span::mixed_site(), name); }, name);
    };
    for (const Span span : {Span::call_site(), Span::host(2)}) {
        Writer image(host.arena(), trees);
        write(image, span);
        const TokenStream from_image = answer(host, image, trees);
        Writer words(host.arena());
        // The same template, the input tree spliced as tokens.
        write(words, span);
        const TokenStream from_words = answer(host, words);
        EXPECT_EQ(test::to_string(host.arena(), from_image), test::to_string(host.arena(), from_words));
        ASSERT_EQ(from_image.end_index(), from_words.end_index());
        for (uint32_t i = 0; i < from_image.end_index(); ++i) {
            EXPECT_EQ(TokenTree(from_image.tape(), i).span(), TokenTree(from_words.tape(), i).span()) << i;
        }
    }
    // The image's records: literals carry hints in an answer only.
    Writer w(host.arena(), trees);
    quote<"\"\" 0usize">(w, Span::call_site());
    wire::WireRecord first;
    copy_bytes(&first, w.data() + sizeof(wire::WireHeader), sizeof first);
    EXPECT_EQ(first.arg0, wire::kLiteralPlainString);
}

// A text that is no template never compiles: `quote` asserts the fault
// and the hole count. The templates themselves tell what they found.
TEST(Template, FaultsAndHolesAreFoundWhenCompiling) {
    using builder::shape_of;
    using builder::TemplateFault;
    using builder::Text;
    static_assert(shape_of(Text("$a $b")).holes == 2 && shape_of(Text("$a $a")).holes == 1);
    static_assert(shape_of(Text("x )")).fault == TemplateFault::Unbalanced);
    static_assert(shape_of(Text("( x")).fault == TemplateFault::Unbalanced);
    static_assert(shape_of(Text("a ` b")).fault == TemplateFault::BadCharacter);
    static_assert(shape_of(Text("$a $b $c $d $e $f $g $h $i $j $k $l $m $n $o $p $q")).fault ==
                  TemplateFault::TooManyHoles);
    static_assert(shape_of(Text("f ( [ { } ] )")).fault == TemplateFault::None);
    // `::` is a Joint `:` then an Alone one; `&'a` a `&`, a Joint `'`, `a`:
    // seven records, each with the spacing as its third byte.
    constexpr auto path = builder::image_of<"a :: b &'a">();
    static_assert(shape_of(Text("a :: b &'a")).records == 7);
    static_assert(path.bytes[12 + 1 + 2] == 1 && path.bytes[2 * 12 + 1 + 2] == 0 && path.bytes[5 * 12 + 2 + 2] == 1);
}

// Every image laid out ahead (templates.hpp) is the image the compiler
// lays out for its text, byte for byte and run for run.
template <class Ahead, class Laid>
consteval bool same_image(const Ahead& ahead, const Laid& laid) {
    if (sizeof ahead.runs != sizeof laid.runs || sizeof ahead.record_at != sizeof laid.record_at ||
        sizeof ahead.bytes != sizeof laid.bytes) {
        return false;
    }
    for (size_t i = 0; i < sizeof ahead.runs / sizeof ahead.runs[0]; ++i) {
        const ImageRun& a = ahead.runs[i];
        const ImageRun& b = laid.runs[i];
        if (a.bytes_end != b.bytes_end || a.records_end != b.records_end || a.next != b.next || a.hole != b.hole ||
            a.at != b.at || a.len != b.len) {
            return false;
        }
    }
    for (size_t i = 0; i < sizeof ahead.record_at / sizeof ahead.record_at[0]; ++i) {
        if (ahead.record_at[i] != laid.record_at[i]) {
            return false;
        }
    }
    for (size_t i = 0; i < sizeof ahead.bytes; ++i) {
        if (ahead.bytes[i] != laid.bytes[i]) {
            return false;
        }
    }
    return true;
}

#ifdef QUILLET_LAID_OUT_TEMPLATES
#define QUILLET_CHECK_IMAGE(text) \
    static_assert(same_image(quote<text>, image::layout<text>()), "templates.hpp is stale for " text);
QUILLET_LAID_OUT_TEMPLATES(QUILLET_CHECK_IMAGE)
#undef QUILLET_CHECK_IMAGE
#endif

TEST(Builder, StartsAtTheExpectedSizeAndDoublesFromThere) {
    test::Host host;
    const Writer small(host.arena());
    EXPECT_EQ(small.capacity(), 4096U);
    // A guess below the first block's size changes nothing.
    const Writer guessed_low(host.arena(), {}, 100);
    EXPECT_EQ(guessed_low.capacity(), 4096U);
    Writer w(host.arena(), {}, 10000);
    EXPECT_EQ(w.capacity(), 10000U);
    // Just past the guess: one doubling.
    const std::uint32_t idents = 10000 / (sizeof(wire::WireRecord) + 8) + 1;
    for (std::uint32_t i = 0; i < idents; ++i) {
        w.ident("abcdefgh");
    }
    EXPECT_EQ(w.capacity(), 20000U);
    EXPECT_EQ(answer(host, w).size(), idents);
}

TEST(Builder, RegionsAreRespannedOrDropped) {
    test::Host host;
    const TokenStream input = host.lex("f(x, y)");
    const wire::InputTrees trees = host.last_input();
    Writer w(host.arena(), trees);
    w.stream(input);  // references to the input's trees
    const std::uint32_t from = w.mark();
    quote<"{ z }">(w, Span::call_site());
    w.respan_from(from, Span::host(2));
    w.stream_respanned(input, Span::mixed_site());
    const std::uint32_t before_junk = w.mark();
    quote<"junk">(w, Span::call_site());
    w.reset_to(before_junk);
    const TokenStream out = answer(host, w, trees);
    EXPECT_EQ(test::to_string(host.arena(), out), "f(x, y) { z } f(x, y)");
    std::string spans;
    for (std::uint32_t i = out.begin_index(); i < out.end_index(); ++i) {
        spans += host.describe(tt::TokenTree(out.tape(), i).span()) + " ";
    }
    EXPECT_EQ(spans,
              "1:0..1 1:1..7 1:2..3 1:3..4 1:5..6 1:0..1 1:0..1 "
              "MixedSite MixedSite MixedSite MixedSite MixedSite ");
}

// Input tokens written with one span at every depth, delimiters included.
TEST(StreamRespanned, EveryTokenAndDelimiterGetsTheSpan) {
    test::Host host;
    const TokenStream input = host.lex("(a [b])");
    const Span s = Span::host(99);
    builder::Writer w(host.arena(), host.last_input());
    w.stream_respanned(input, s);
    std::string error;
    const TokenStream out = test::read_answer(host, w, host.last_input(), &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(test::to_string(host.arena(), out), "(a [b])");
    const tt::Tape& tape = *out.tape();
    ASSERT_EQ(tape.tokens.size(), 4U);
    for (const tt::Token& t : tape.tokens) {
        EXPECT_EQ(t.span, s);
    }
    EXPECT_TRUE(out.first().stream()[1].is_group(Delimiter::Bracket));
}

TEST(StreamRespanned, HundredThousandDeep) {
    test::Host host;
    constexpr int depth = 100000;
    std::string text(depth, '(');
    text += "x";
    text.append(depth, ')');
    const TokenStream deep = host.lex(text);
    builder::Writer w(host.arena(), host.last_input());
    w.stream_respanned(deep, Span::mixed_site());
    std::string error;
    const TokenStream out = test::read_answer(host, w, host.last_input(), &error);
    ASSERT_EQ(error, "");
    const tt::Tape& tape = *out.tape();
    ASSERT_EQ(tape.tokens.size(), static_cast<uint32_t>(depth + 1));
    for (uint32_t i = 0; i < tape.tokens.size(); ++i) {
        ASSERT_EQ(tape.tokens[i].span, Span::mixed_site()) << i;
        ASSERT_EQ(tape.tokens[i].kind, i < static_cast<uint32_t>(depth) ? tt::Kind::Group : tt::Kind::Ident) << i;
    }
}

}  // namespace
}  // namespace quillet::builder
