// How one formatted argument is rendered: display or debug output, the
// number base of debug output, and the alternate (`#`) form.
//
// The generated code sees these flags in two ways: as the name of the
// runtime method that formats the argument, and as the path of the runtime
// library's constant for the flags.
#pragma once

#include <cstdint>

#include "tt/token.hpp"

namespace quillet {

enum class NumberFormatting : std::uint8_t { Regular, Hex, LowHex, Bin };

[[nodiscard]] constexpr bool is_regular(NumberFormatting n) noexcept {
    return n == NumberFormatting::Regular;
}

enum class AlternateMode : std::uint8_t { Alternate, Plain };

// Display, or Debug with a number base. Display has no base of its own:
// where one is needed, `Regular` stands for it.
struct FormattingKind {
    bool is_debug = false;
    NumberFormatting number = NumberFormatting::Regular;

    static FormattingKind display() { return FormattingKind{}; }
    static FormattingKind debug(NumberFormatting number) { return FormattingKind{true, number}; }

    bool operator==(const FormattingKind&) const = default;
};

struct FormattingFlags {
    AlternateMode alternate = AlternateMode::Plain;
    FormattingKind kind;

    static FormattingFlags display(AlternateMode alternate) {
        return FormattingFlags{alternate, FormattingKind::display()};
    }
    static FormattingFlags debug(NumberFormatting number, AlternateMode alternate) {
        return FormattingFlags{alternate, FormattingKind::debug(number)};
    }

    // The number base the runtime constant encodes: `Regular` for display.
    [[nodiscard]] NumberFormatting number() const noexcept {
        return kind.is_debug ? kind.number : NumberFormatting::Regular;
    }

    // `to_pargument_display` / `to_pargument_debug`, at the mixed-site span.
    [[nodiscard]] tt::Ident to_pargument_method_name() const;
    // `const_display_fmt` / `const_debug_fmt`, at the mixed-site span.
    [[nodiscard]] tt::Ident fmt_method_name() const;
    // The name of the runtime constant for these flags, such as `__A_HEX`.
    [[nodiscard]] const char* const_name() const noexcept;

    // Appends `__qx_osRcTFl4A :: pmr :: FormattingFlags :: <const>`, every
    // token at the call-site span, after what `out` already holds.
    void to_tokens(tt::TokenStream& out) const;

    bool operator==(const FormattingFlags&) const = default;
};

}  // namespace quillet
