// Code generation: everything that turns the core's values into tokens of
// the answer. The expansions of the formatting and concatenation macros
// (from a parsed argument record to the generated code), `respan_to`, and
// the writers of the pieces they are made of: an Error as `compile_error!`
// calls, formatting flags as the runtime's names, a piece of a format
// string as a literal of its literal's form, one item of the plan as a call
// through a formatter.
//
// Everything here writes straight into the answer through a Writer; the
// data it writes from stays plain data in the layers below.
#pragma once

#include "builder/builder.hpp"
#include "errors/errors.hpp"
#include "format_args/format_args.hpp"
#include "format_str/format_str.hpp"
#include "parse/parse.hpp"
#include "tt/tt.hpp"

namespace quillet::codegen {

// ---------------------------------------------------------------------------
// The expansions. Each writes its output to `w` and returns Unit, or an
// Error with nothing written (the writer left as it was found).

// `__concatcp_impl`: a constant list of runtime arguments, concatenated.
Result<Unit> concatcp_macro_impl(const ExprArgs& args, builder::Writer& w) noexcept;
// `__formatcp_impl` and its conditional form: the formatted constant.
Result<Unit> formatcp_macro_impl(const FormatArgs& args, builder::Writer& w) noexcept;
Result<Unit> formatcp_if_macro_impl(const FormatIfArgs& args, builder::Writer& w) noexcept;
// `__formatc_impl` and its conditional form: a generated const fn that
// writes every piece through a formatter.
Result<Unit> formatc_macro_impl(const FormatArgs& args, builder::Writer& w) noexcept;
Result<Unit> formatc_if_macro_impl(const FormatIfArgs& args, builder::Writer& w) noexcept;
// `__writec_impl`: the pieces written into the user's writer.
Result<Unit> writec_macro_impl(const WriteArgs& args, builder::Writer& w) noexcept;

// `respan_to!((anchor tokens) more tokens)`: the further tokens unchanged,
// except that every one of them, at every depth, carries one span taken
// from the anchor tokens (its first tree's, inside invisible groups, joined
// with the following trees' where spans join; the mixed site when empty).
// False, with `abort` set to the message and nothing written, for a
// malformed call.
[[nodiscard]] bool respan_to_macro_impl(tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;
inline constexpr Str kRespanToUsage = "Expected the macro to be called as `respan_to!((tokens) more tokens)`";

// The fallbacks written in place of an expansion that failed:
// `{ $errors ; "" }` and, for the writer macro,
// `{ $errors ; :: core :: result :: Result :: Ok ( ( ) ) }`.
void compile_err_empty_str(const Error& error, builder::Writer& out) noexcept;
void compile_err_writer(const Error& error, builder::Writer& out) noexcept;

// ---------------------------------------------------------------------------
// The pieces.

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
void write_fmt_call(builder::Writer& w, const PlanItem& item, const tt::Ident& formatter) noexcept;

}  // namespace quillet::codegen

namespace quillet::builder {
template <>
inline constexpr void (*kPieceWriter<FormattingFlags>)(const void*, Writer&) noexcept = &codegen::write_flags_piece;
}  // namespace quillet::builder
