// How one formatted argument is rendered: display or debug output, the
// number base of debug output, and the alternate (`#`) form.
//
// The generated code sees these flags in two ways: as the name of the
// runtime method that formats the argument, and as the path of the runtime
// library's constant for the flags.
#pragma once

#include "builder/quote.hpp"
#include "tt/base.hpp"
#include "tt/token.hpp"

namespace quillet {

enum class NumberFormatting : uint8_t { Regular, Hex, LowHex, Bin };

[[nodiscard]] constexpr bool is_regular(NumberFormatting n) noexcept {
    return n == NumberFormatting::Regular;
}

enum class AlternateMode : uint8_t { Alternate, Plain };

// Display, or Debug with a number base. Display has no base of its own:
// where one is needed, `Regular` stands for it.
struct FormattingKind {
    bool is_debug = false;
    NumberFormatting number = NumberFormatting::Regular;

    static constexpr FormattingKind display() noexcept { return FormattingKind{}; }
    static constexpr FormattingKind debug(NumberFormatting number) noexcept { return FormattingKind{true, number}; }

    constexpr bool operator==(const FormattingKind&) const noexcept = default;
};

struct FormattingFlags {
    AlternateMode alternate = AlternateMode::Plain;
    FormattingKind kind;

    static constexpr FormattingFlags display(AlternateMode alternate) noexcept {
        return FormattingFlags{alternate, FormattingKind::display()};
    }
    static constexpr FormattingFlags debug(NumberFormatting number, AlternateMode alternate) noexcept {
        return FormattingFlags{alternate, FormattingKind::debug(number)};
    }

    // The number base the runtime constant encodes: `Regular` for display.
    [[nodiscard]] constexpr NumberFormatting number() const noexcept {
        return kind.is_debug ? kind.number : NumberFormatting::Regular;
    }

    // `to_pargument_display` / `to_pargument_debug`, at the mixed-site span.
    [[nodiscard]] tt::Ident to_pargument_method_name() const noexcept;
    // `const_display_fmt` / `const_debug_fmt`, at the mixed-site span.
    [[nodiscard]] tt::Ident fmt_method_name() const noexcept;
    // The name of the runtime constant for these flags, such as `__A_HEX`
    // (static text).
    [[nodiscard]] Str const_name() const noexcept;

    // Writes `__qx_osRcTFl4A :: pmr :: FormattingFlags :: <const>`, every
    // token at the call-site span, or at `span`.
    void to_tokens(builder::Writer& w) const noexcept { to_tokens(w, tt::Span::call_site()); }
    void to_tokens(builder::Writer& w, tt::Span span) const noexcept;
    // The same, so that flags fill a template hole as they are:
    // `quote<"... ( $flags )">(w, span, item.format)`.
    void operator()(builder::Writer& w) const noexcept { to_tokens(w); }

    constexpr bool operator==(const FormattingFlags&) const noexcept = default;
};

}  // namespace quillet
