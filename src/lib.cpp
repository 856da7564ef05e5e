/*
 * Routes a macro call to its entry by id and, for six of the seven macros, turns a failed parse or
 * expansion into ordinary output. Those six entries differ just in the record type, expander and
 * fallback they hand to `frame`, which parses with the arena of `out` and writes the result there.
 * Their errors stop in `frame`, so `run_macro` returns true for them even when the output is a
 * compile error. `respan_to` instead passes its failure on through its bool and `abort`.
 */
#include "lib.hpp"

#include "builder/quote.hpp"
#include "format_args.hpp"
#include "format_macro.hpp"
#include "parse_utils.hpp"
#include "respan_to_macro.hpp"
#include "shared_arg_parsing.hpp"

namespace quillet {

using builder::quote;
using builder::Writer;
using tt::Span;
using tt::TokenStream;

void compile_err_empty_str(const Error& error, Writer& out) noexcept {
    const auto errors = [&](Writer& w) { error.to_compile_error(w); };
    // Ending in a string literal gives the block a string type, so it still fits where the caller
    // expects a string.
    quote<R"({ $errors ; "" })">(out, Span::call_site(), errors);
}

void compile_err_writer(const Error& error, Writer& out) noexcept {
    const auto errors = [&](Writer& w) { error.to_compile_error(w); };
    // The leading `::` makes the path absolute, so a `Result` or `Ok` in the user's scope cannot
    // change its meaning.
    quote<"{ $errors ; :: core :: result :: Result :: Ok ( ( ) ) }">(out, Span::call_site(), errors);
}

namespace {

// Parse, expand into `out`, and on an Error write the fallback instead of
// whatever the expansion had written.
template <MyParse Record>
void frame(TokenStream input, Writer& out, Result<Unit> (*expand)(const Record&, Writer&) noexcept,
           void (*fallback)(const Error&, Writer&) noexcept) noexcept {
    const uint32_t start = out.mark();  // just after the header
    const Result<Record> parsed = parse_token_stream_1<Record>(out.arena(), input);
    // A parse error skips `expand` and takes the same `Result<Unit>` form, so both kinds of
    // failure share the branch below.
    const Result<Unit> expanded = parsed ? expand(parsed.value(), out) : Result<Unit>(parsed.error());
    if (!expanded) {
        // Rewinding must come before the fallback, or half-written expansion tokens would stay in
        // front of its block.
        out.reset_to(start);
        fallback(expanded.error(), out);
    }
}

}  // namespace

void concatcp_impl(TokenStream input, Writer& out) noexcept {
    frame<ExprArgs>(input, out, format_macro::concatcp_impl, compile_err_empty_str);
}

void formatcp_impl(TokenStream input, Writer& out) noexcept {
    frame<FormatArgs>(input, out, format_macro::formatcp_impl, compile_err_empty_str);
}

void formatc_impl(TokenStream input, Writer& out) noexcept {
    frame<FormatArgs>(input, out, format_macro::formatc_macro_impl, compile_err_empty_str);
}

void formatc_if_impl(TokenStream input, Writer& out) noexcept {
    frame<FormatIfArgs>(input, out, format_macro::formatc_if_macro_impl, compile_err_empty_str);
}

void formatcp_if_impl(TokenStream input, Writer& out) noexcept {
    frame<FormatIfArgs>(input, out, format_macro::formatcp_if_macro_impl, compile_err_empty_str);
}

void writec_impl(TokenStream input, Writer& out) noexcept {
    frame<WriteArgs>(input, out, format_macro::writec_macro_impl, compile_err_writer);
}

bool respan_to(TokenStream input, Writer& out, Str& abort) noexcept {
    return respan_to_macro::implementation(input, out, abort);
}

bool run_macro(MacroId id, TokenStream input, Writer& out, Str& abort) noexcept {
    switch (id) {
        case MacroId::ConcatcpImpl:
            concatcp_impl(input, out);
            return true;
        case MacroId::FormatcpImpl:
            formatcp_impl(input, out);
            return true;
        case MacroId::FormatcImpl:
            formatc_impl(input, out);
            return true;
        case MacroId::FormatcIfImpl:
            formatc_if_impl(input, out);
            return true;
        case MacroId::FormatcpIfImpl:
            formatcp_if_impl(input, out);
            return true;
        case MacroId::WritecImpl:
            writec_impl(input, out);
            return true;
        case MacroId::RespanTo:
            return respan_to(input, out, abort);
    }
    // Reached just for a value outside the enumerators, such as 7 cast to `MacroId`; `out` is then
    // left untouched.
    abort = "unknown macro";
    return false;
}

}  // namespace quillet
