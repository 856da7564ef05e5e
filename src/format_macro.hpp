// The expansions: from a parsed argument record to the generated code,
// written straight into the answer.
//
// Each writes its output to `w` and returns Unit, or an Error with nothing
// written (the writer left as it was found).
#pragma once

#include "builder/quote.hpp"
#include "error.hpp"
#include "format_args.hpp"
#include "shared_arg_parsing.hpp"

namespace quillet::format_macro {

// `__concatcp_impl`: a constant list of runtime arguments, concatenated.
Result<Unit> concatcp_impl(const ExprArgs& args, builder::Writer& w) noexcept;
// `__formatcp_impl` and its conditional form: the formatted constant.
Result<Unit> formatcp_impl(const FormatArgs& args, builder::Writer& w) noexcept;
Result<Unit> formatcp_if_macro_impl(const FormatIfArgs& args, builder::Writer& w) noexcept;
// `__formatc_impl` and its conditional form: a generated const fn that
// writes every piece through a formatter.
Result<Unit> formatc_macro_impl(const FormatArgs& args, builder::Writer& w) noexcept;
Result<Unit> formatc_if_macro_impl(const FormatIfArgs& args, builder::Writer& w) noexcept;
// `__writec_impl`: the pieces written into the user's writer.
Result<Unit> writec_macro_impl(const WriteArgs& args, builder::Writer& w) noexcept;

}  // namespace quillet::format_macro
