// The method names and the constant path of formatting flags.
#include "formatting.hpp"

namespace quillet {

using tt::Ident;
using tt::Punct;
using tt::Spacing;
using tt::Span;

Ident FormattingFlags::to_pargument_method_name() const {
    return Ident(kind.is_debug ? "to_pargument_debug" : "to_pargument_display", Span::mixed_site());
}

Ident FormattingFlags::fmt_method_name() const {
    return Ident(kind.is_debug ? "const_debug_fmt" : "const_display_fmt", Span::mixed_site());
}

const char* FormattingFlags::const_name() const noexcept {
    const bool alt = alternate == AlternateMode::Alternate;
    switch (number()) {
        case NumberFormatting::Hex:
            return alt ? "__A_HEX" : "__HEX";
        case NumberFormatting::LowHex:
            return alt ? "__A_LOWHEX" : "__LOWHEX";
        case NumberFormatting::Bin:
            return alt ? "__A_BIN" : "__BIN";
        case NumberFormatting::Regular:
            break;
    }
    return alt ? "__A_REG" : "__REG";
}

void FormattingFlags::to_tokens(tt::TokenStream& out) const {
    const Span span = Span::call_site();
    if (out.empty()) {
        out.reserve(10);  // the path below, so a fresh stream grows once
    }
    auto path_sep = [&out, span] {
        out.push(Punct(':', Spacing::Joint, span));
        out.push(Punct(':', Spacing::Alone, span));
    };
    out.push(Ident("__qx_osRcTFl4A", span));
    path_sep();
    out.push(Ident("pmr", span));
    path_sep();
    out.push(Ident("FormattingFlags", span));
    path_sep();
    out.push(Ident(const_name(), span));
}

}  // namespace quillet
