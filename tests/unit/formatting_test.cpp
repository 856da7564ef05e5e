// Formatting flags: their method names and the runtime constant they name.
#include "codegen/pieces.hpp"

#include <gtest/gtest.h>

#include <string>

#include "host.hpp"

namespace quillet {
namespace {

using test::view;
using tt::Spacing;
using tt::Span;

// The two method names depend only on whether the flags are Display or Debug; the constant depends
// only on the base and the alternate mode.
struct FlagCase {
    FormattingFlags flags;
    const char* pargument;
    const char* fmt;
    const char* constant;
};

TEST(FormattingFlags, NamesAndConstantOfEveryCombination) {
    constexpr auto A = AlternateMode::Alternate;
    constexpr auto P = AlternateMode::Plain;
    // Display has no base and gives two rows; Debug gives four bases times two modes, so eight.
    // Display and regular Debug share `__REG` and `__A_REG`, which means the constant alone cannot
    // tell them apart and the method name has to.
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
        // Method names are expected at the mixed site, unlike the constant's path, whose tokens
        // the next test expects at the call site.
        EXPECT_EQ(pargument.span, Span::mixed_site());
        EXPECT_EQ(fmt.span, Span::mixed_site());
        EXPECT_EQ(view(codegen::flags_const_name(c.flags)), c.constant);

        // A new writer for each row keeps its answer to that row's path alone; only the arena is
        // shared.
        builder::Writer w(host.arena());
        codegen::write_flags(w, c.flags);
        EXPECT_EQ(test::to_string(host.arena(), test::read_answer(host, w, {})),
                  std::string("__qx_osRcTFl4A :: pmr :: FormattingFlags :: ") + c.constant);
    }
}

TEST(FormattingFlags, TokenFormAppendsTenCallSiteTokensAfterWhatIsThere) {
    test::Host host;
    builder::Writer w(host.arena());
    w.ident("before", Span::host(3));
    codegen::write_flags(w, FormattingFlags::debug(NumberFormatting::Hex, AlternateMode::Alternate));
    const tt::TokenStream out = test::read_answer(host, w, {});
    // One token was there before. The path adds four identifiers and three `::` separators of two
    // colons each, 4 + 6 = 10, so 11 in all.
    ASSERT_EQ(out.size(), 11U);
    EXPECT_EQ(view(out[0].text()), "before");
    EXPECT_EQ(out[0].span(), Span::host(3));
    const char* idents[] = {"__qx_osRcTFl4A", "pmr", "FormattingFlags", "__A_HEX"};
    for (uint32_t i = 1; i < out.size(); ++i) {
        const tt::TokenTree t = out[i];
        EXPECT_EQ(t.span(), Span::call_site());
        // After token 0 the path repeats in threes: identifier, colon, colon. Token 4 gives k = 0
        // and name (4 - 1) / 3 = 1, `pmr`; token 10 gives k = 0 and name 3, the constant, with no
        // colons after it.
        const uint32_t k = (i - 1) % 3;
        if (k == 0) {
            ASSERT_TRUE(t.is_ident());
            EXPECT_FALSE(t.is_raw());
            EXPECT_EQ(view(t.text()), idents[(i - 1) / 3]);
        } else {
            ASSERT_TRUE(t.is_punct(':'));
            // The first colon is Joint because the second follows it directly, which is what makes
            // them read as one `::`; the second is Alone because an identifier comes next.
            EXPECT_EQ(t.spacing(), k == 1 ? Spacing::Joint : Spacing::Alone);
        }
    }
}

TEST(FormattingFlags, FillATemplateHoleAsTheirTokenForm) {
    test::Host host;
    builder::Writer w(host.arena());
    const FormattingFlags flags = FormattingFlags::debug(NumberFormatting::Bin, AlternateMode::Plain);
    // The hole takes the flags value itself, with no prior call to write_flags, and expands to the
    // whole path inside the template's parentheses.
    builder::quote<"f ( $flags )">(w, Span::host(5), flags);
    const tt::TokenStream out = test::read_answer(host, w, {});
    EXPECT_EQ(test::to_string(host.arena(), out), "f(__qx_osRcTFl4A :: pmr :: FormattingFlags :: __BIN)");
    // The template's own tokens at its span, the path at the call site.
    EXPECT_EQ(out[0].span(), Span::host(5));
    // out[0] is `f` and out[1] the parenthesised group, so the first token of its stream is the
    // start of the path.
    EXPECT_EQ(out[1].stream()[0].span(), Span::call_site());
}

TEST(FormattingFlags, OnlyRegularIsRegular) {
    EXPECT_TRUE(is_regular(NumberFormatting::Regular));
    EXPECT_FALSE(is_regular(NumberFormatting::Hex));
    EXPECT_FALSE(is_regular(NumberFormatting::LowHex));
    EXPECT_FALSE(is_regular(NumberFormatting::Bin));
}

TEST(FormattingFlags, DisplayHasNoBaseOfItsOwn) {
    // A display value whose kind was given a base still names the regular
    // constant: only Debug carries one.
    FormattingFlags odd = FormattingFlags::display(AlternateMode::Alternate);
    odd.kind.number = NumberFormatting::Hex;
    EXPECT_EQ(odd.number(), NumberFormatting::Regular);
    // The stray Hex is ignored but the alternate mode is kept, so the name is `__A_REG` and not
    // `__A_HEX`. The name has to be chosen through the effective base for this to hold.
    EXPECT_EQ(view(codegen::flags_const_name(odd)), "__A_REG");
    EXPECT_EQ(FormattingFlags::debug(NumberFormatting::LowHex, AlternateMode::Plain).number(),
              NumberFormatting::LowHex);
}

}  // namespace
}  // namespace quillet
