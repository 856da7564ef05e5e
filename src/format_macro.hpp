// The expansions: from a parsed argument record to the generated code.
#pragma once

#include "error.hpp"
#include "format_args.hpp"
#include "shared_arg_parsing.hpp"
#include "tt/token.hpp"

namespace quillet::format_macro {

// `__concatcp_impl`: a constant list of runtime arguments, concatenated.
Result<tt::TokenStream> concatcp_impl(ExprArgs args);
// `__formatcp_impl` and its conditional form: the formatted constant.
Result<tt::TokenStream> formatcp_impl(FormatArgs args);
Result<tt::TokenStream> formatcp_if_macro_impl(FormatIfArgs args);
// `__formatc_impl` and its conditional form: a generated const fn that
// writes every piece through a formatter.
Result<tt::TokenStream> formatc_macro_impl(FormatArgs args);
Result<tt::TokenStream> formatc_if_macro_impl(FormatIfArgs args);
// `__writec_impl`: the pieces written into the user's writer.
Result<tt::TokenStream> writec_macro_impl(WriteArgs args);

}  // namespace quillet::format_macro
