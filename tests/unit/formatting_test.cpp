// Formatting flags: their method names and the runtime constant they name.
#include "formatting.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tt/token.hpp"

namespace quillet {
namespace {

using tt::Spacing;
using tt::Span;

struct FlagCase {
    FormattingFlags flags;
    const char* pargument;
    const char* fmt;
    const char* constant;
};

TEST(FormattingFlags, NamesAndConstantOfEveryCombination) {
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
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.constant);
        const tt::Ident pargument = c.flags.to_pargument_method_name();
        const tt::Ident fmt = c.flags.fmt_method_name();
        EXPECT_EQ(pargument.to_string(), c.pargument);
        EXPECT_EQ(fmt.to_string(), c.fmt);
        EXPECT_EQ(pargument.span(), Span::mixed_site());
        EXPECT_EQ(fmt.span(), Span::mixed_site());

        tt::TokenStream out;
        c.flags.to_tokens(out);
        EXPECT_EQ(out.to_string(), std::string("__qx_osRcTFl4A :: pmr :: FormattingFlags :: ") + c.constant);
    }
}

TEST(FormattingFlags, TokenFormAppendsTenCallSiteTokensAfterWhatIsThere) {
    tt::TokenStream out;
    out.push(tt::Ident("before", Span::host(3)));
    FormattingFlags::debug(NumberFormatting::Hex, AlternateMode::Alternate).to_tokens(out);
    ASSERT_EQ(out.size(), 11U);
    EXPECT_EQ(out[0].ident()->name(), "before");
    EXPECT_EQ(out[0].span(), Span::host(3));
    const char* idents[] = {"__qx_osRcTFl4A", "pmr", "FormattingFlags", "__A_HEX"};
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].span(), Span::call_site());
        const std::size_t k = (i - 1) % 3;
        if (k == 0) {
            ASSERT_NE(out[i].ident(), nullptr);
            EXPECT_EQ(out[i].ident()->name(), idents[(i - 1) / 3]);
        } else {
            ASSERT_TRUE(out[i].is_punct(':'));
            EXPECT_EQ(out[i].punct()->spacing(), k == 1 ? Spacing::Joint : Spacing::Alone);
        }
    }
}

TEST(FormattingFlags, OnlyRegularIsRegular) {
    EXPECT_TRUE(is_regular(NumberFormatting::Regular));
    EXPECT_FALSE(is_regular(NumberFormatting::Hex));
    EXPECT_FALSE(is_regular(NumberFormatting::LowHex));
    EXPECT_FALSE(is_regular(NumberFormatting::Bin));
}

}  // namespace
}  // namespace quillet
