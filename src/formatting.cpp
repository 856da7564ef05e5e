// The method names and the constant path of formatting flags.
#include "formatting.hpp"

namespace quillet {

using tt::Ident;
using tt::Span;

// Only `is_debug` picks the name; the number base and the alternate form do not show in it and
// reach the generated code through `const_name`.
Ident FormattingFlags::to_pargument_method_name() const noexcept {
    return Ident(kind.is_debug ? Str("to_pargument_debug") : Str("to_pargument_display"), Span::mixed_site());
}

Ident FormattingFlags::fmt_method_name() const noexcept {
    return Ident(kind.is_debug ? Str("const_debug_fmt") : Str("const_display_fmt"), Span::mixed_site());
}

// Display and regular debug flags share a constant, since `number()` gives `Regular` for display:
// `{:#}` and `{:#?}` both yield `__A_REG`, while `{:#x}` yields `__A_LOWHEX`.
Str FormattingFlags::const_name() const noexcept {
    const bool alt = alternate == AlternateMode::Alternate;
    switch (number()) {
        case NumberFormatting::Hex:
            return alt ? Str("__A_HEX") : Str("__HEX");
        case NumberFormatting::LowHex:
            return alt ? Str("__A_LOWHEX") : Str("__LOWHEX");
        case NumberFormatting::Bin:
            return alt ? Str("__A_BIN") : Str("__BIN");
        case NumberFormatting::Regular:
            break;
    }
    return alt ? Str("__A_REG") : Str("__REG");
}

void FormattingFlags::to_tokens(builder::Writer& w, Span span) const noexcept {
    builder::quote<"__qx_osRcTFl4A :: pmr :: FormattingFlags :: $const">(w, span, Ident(const_name(), span));
}

}  // namespace quillet
