// Code generation: everything that turns the core's values into tokens of
// the answer. This header holds what the dispatch runs: the expansions of
// the formatting and concatenation macros (from a parsed argument record to
// the generated code), `respan_to`, and the fallbacks. The writers of the
// pieces they are made of are the layer's own (codegen/pieces.hpp).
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
// The expansions. Each writes its output to `out` and returns Unit, or an
// Error with nothing written (the writer left as it was found).

// `__concatcp_impl`: a constant list of runtime arguments, concatenated.
Result<Unit> concatcp_macro_impl(const ExprArgs& args, builder::Writer& out) noexcept;
// `__formatcp_impl` and its conditional form: the formatted constant.
Result<Unit> formatcp_macro_impl(const FormatArgs& args, builder::Writer& out) noexcept;
Result<Unit> formatcp_if_macro_impl(const FormatIfArgs& args, builder::Writer& out) noexcept;
// `__formatc_impl` and its conditional form: a generated const fn that
// writes every piece through a formatter.
Result<Unit> formatc_macro_impl(const FormatArgs& args, builder::Writer& out) noexcept;
Result<Unit> formatc_if_macro_impl(const FormatIfArgs& args, builder::Writer& out) noexcept;
// `__writec_impl`: the pieces written into the user's writer.
Result<Unit> writec_macro_impl(const WriteArgs& args, builder::Writer& out) noexcept;

// `respan_to!((anchor tokens) more tokens)`: the further tokens unchanged,
// except that every one of them, at every depth, carries one span taken
// from the anchor tokens (its first tree's, inside invisible groups, joined
// with the following trees' where spans join; the mixed site when empty).
// False, with `abort` set to the message and nothing written, for a
// malformed call.
[[nodiscard]] bool respan_to_macro_impl(tt::TokenStream input, builder::Writer& out, Str& abort) noexcept;
inline constexpr Str kRespanToUsage = "Expected the macro to be called as `respan_to!((tokens) more tokens)`";

// The fallbacks written in place of an expansion that failed:
// `{ $error ; ... $error ; "" }` and, for the writer macro,
// `{ $error ; ... $error ; :: core :: result :: Result :: Ok ( ( ) ) }`,
// each `$error` one message's `( compile_error ! ( "msg" ) )`, in order.
void compile_err_empty_str(const Error& error, builder::Writer& out) noexcept;
void compile_err_writer(const Error& error, builder::Writer& out) noexcept;

}  // namespace quillet::codegen
