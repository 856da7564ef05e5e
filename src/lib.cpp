#include "lib.hpp"

#include "builder/quote.hpp"
#include "format_args.hpp"
#include "format_macro.hpp"
#include "parse_utils.hpp"
#include "respan_to_macro.hpp"
#include "shared_arg_parsing.hpp"

namespace quillet {

using builder::Template;
using tt::Span;
using tt::TokenStream;

TokenStream compile_err_empty_str(Error error) {
    static const Template fallback{R"({ $errors ; "" })"};
    return fallback.expand(Span::call_site(), {error.to_compile_error()});
}

TokenStream compile_err_writer(Error error) {
    static const Template fallback{"{ $errors ; :: core :: result :: Result :: Ok ( ( ) ) }"};
    return fallback.expand(Span::call_site(), {error.to_compile_error()});
}

namespace {

// Parse, expand, and on an Error emit the fallback instead.
template <MyParse Record, class Expand>
TokenStream frame(TokenStream input, Expand expand, TokenStream (*fallback)(Error)) {
    Result<Record> parsed = parse_token_stream_1<Record>(std::move(input));
    if (!parsed) {
        return fallback(std::move(parsed).error());
    }
    Result<TokenStream> expanded = expand(std::move(parsed).value());
    if (!expanded) {
        return fallback(std::move(expanded).error());
    }
    return std::move(expanded).value();
}

}  // namespace

TokenStream concatcp_impl(TokenStream input) {
    return frame<ExprArgs>(std::move(input), format_macro::concatcp_impl, compile_err_empty_str);
}

TokenStream formatcp_impl(TokenStream input) {
    return frame<FormatArgs>(std::move(input), format_macro::formatcp_impl, compile_err_empty_str);
}

TokenStream formatc_impl(TokenStream input) {
    return frame<FormatArgs>(std::move(input), format_macro::formatc_macro_impl, compile_err_empty_str);
}

TokenStream formatc_if_impl(TokenStream input) {
    return frame<FormatIfArgs>(std::move(input), format_macro::formatc_if_macro_impl, compile_err_empty_str);
}

TokenStream formatcp_if_impl(TokenStream input) {
    return frame<FormatIfArgs>(std::move(input), format_macro::formatcp_if_macro_impl, compile_err_empty_str);
}

TokenStream writec_impl(TokenStream input) {
    return frame<WriteArgs>(std::move(input), format_macro::writec_macro_impl, compile_err_writer);
}

std::variant<TokenStream, Abort> respan_to(TokenStream input) {
    auto out = respan_to_macro::implementation(input);
    if (auto* message = std::get_if<std::string>(&out)) {
        return Abort{std::move(*message)};
    }
    return std::get<TokenStream>(std::move(out));
}

std::variant<TokenStream, Abort> run_macro(MacroId id, TokenStream input) {
    switch (id) {
        case MacroId::ConcatcpImpl:
            return concatcp_impl(std::move(input));
        case MacroId::FormatcpImpl:
            return formatcp_impl(std::move(input));
        case MacroId::FormatcImpl:
            return formatc_impl(std::move(input));
        case MacroId::FormatcIfImpl:
            return formatc_if_impl(std::move(input));
        case MacroId::FormatcpIfImpl:
            return formatcp_if_impl(std::move(input));
        case MacroId::WritecImpl:
            return writec_impl(std::move(input));
        case MacroId::RespanTo:
            return respan_to(std::move(input));
    }
    return Abort{"unknown macro"};
}

}  // namespace quillet
