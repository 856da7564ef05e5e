// The writers of the pieces the expansions are made of, inside codegen/: an
// Error as `compile_error!` calls, formatting flags as the runtime's names,
// a piece of a format string as a literal of its literal's form, one item
// of the plan as a call through a formatter.
#pragma once

#include "builder/builder.hpp"
#include "errors/errors.hpp"
#include "format_args/format_args.hpp"
#include "format_str/format_str.hpp"
#include "tt/tt.hpp"

namespace quillet::codegen {

// `( compile_error ! ( "msg" ) )` per message of `error`, in order.
void write_compile_errors(builder::Writer& out, const Error& error) noexcept;

// `to_pargument_display` / `to_pargument_debug`, at the mixed-site span.
[[nodiscard]] tt::Ident pargument_method(FormattingFlags flags) noexcept;
// `const_display_fmt` / `const_debug_fmt`, at the mixed-site span.
[[nodiscard]] tt::Ident fmt_method(FormattingFlags flags) noexcept;
// The name of the runtime constant for `flags`, such as `__A_HEX` (static
// text).
[[nodiscard]] Str flags_const_name(FormattingFlags flags) noexcept;
// `__qx_osRcTFl4A :: pmr :: FormattingFlags :: <const>`, every token at
// `span`.
void write_flags(builder::Writer& w, FormattingFlags flags, tt::Span span = tt::Span::call_site()) noexcept;
// The same at the call site, as the writer of flags that fill a template
// hole as they are: `quote<"... ( $flags )">(w, span, item.format)`.
void write_flags_piece(const void* flags, builder::Writer& w) noexcept;

// One string literal token of the form `rawness` whose contents are
// `piece`, at `rawness.span()`: `"piece"` or `r##"piece"##`.
void write_str_piece(builder::Writer& w, StrRawness rawness, Str piece) noexcept;

// One expression that writes plan item `item` through the formatter named
// `formatter` and evaluates to the runtime's result value.
void write_fmt_call(builder::Writer& out, const PlanItem& item, const tt::Ident& formatter) noexcept;

}  // namespace quillet::codegen

namespace quillet::builder {
template <>
inline constexpr void (*kPieceWriter<FormattingFlags>)(const void*, Writer&) noexcept = &codegen::write_flags_piece;
}  // namespace quillet::builder
