// The entries of the macro table (macros.def) and the dispatch by id.
#include "codegen/codegen.hpp"
#include "format_args/format_args.hpp"
#include "macros/macros.hpp"
#include "parse/parse.hpp"

namespace quillet {

using builder::Writer;
using tt::TokenStream;

namespace {

// Parse, expand into `out`, and on an Error write the fallback instead of
// whatever the expansion had written.
template <Parsable Record>
void frame(TokenStream input, Writer& out, Result<Unit> (*expand)(const Record&, Writer&) noexcept,
           void (*fallback)(const Error&, Writer&) noexcept) noexcept {
    const uint32_t start = out.mark();  // just after the header
    const Result<Record> parsed = parse_input<Record>(out.arena(), input);
    const Result<Unit> expanded = parsed ? expand(parsed.value(), out) : Result<Unit>(parsed.error());
    if (!expanded) {
        out.reset_to(start);
        fallback(expanded.error(), out);
    }
}

}  // namespace

template <>
bool macro_entry<MacroId::ConcatcpImpl>(TokenStream input, Writer& out, Str& /*abort*/) noexcept {
    frame<ExprArgs>(input, out, codegen::concatcp_macro_impl, codegen::compile_err_empty_str);
    return true;
}

template <>
bool macro_entry<MacroId::FormatcpImpl>(TokenStream input, Writer& out, Str& /*abort*/) noexcept {
    frame<FormatArgs>(input, out, codegen::formatcp_macro_impl, codegen::compile_err_empty_str);
    return true;
}

template <>
bool macro_entry<MacroId::FormatcImpl>(TokenStream input, Writer& out, Str& /*abort*/) noexcept {
    frame<FormatArgs>(input, out, codegen::formatc_macro_impl, codegen::compile_err_empty_str);
    return true;
}

template <>
bool macro_entry<MacroId::FormatcIfImpl>(TokenStream input, Writer& out, Str& /*abort*/) noexcept {
    frame<FormatIfArgs>(input, out, codegen::formatc_if_macro_impl, codegen::compile_err_empty_str);
    return true;
}

template <>
bool macro_entry<MacroId::FormatcpIfImpl>(TokenStream input, Writer& out, Str& /*abort*/) noexcept {
    frame<FormatIfArgs>(input, out, codegen::formatcp_if_macro_impl, codegen::compile_err_empty_str);
    return true;
}

template <>
bool macro_entry<MacroId::WritecImpl>(TokenStream input, Writer& out, Str& /*abort*/) noexcept {
    frame<WriteArgs>(input, out, codegen::writec_macro_impl, codegen::compile_err_writer);
    return true;
}

template <>
bool macro_entry<MacroId::RespanTo>(TokenStream input, Writer& out, Str& abort) noexcept {
    return codegen::respan_to_macro_impl(input, out, abort);
}

bool run_macro(MacroId id, TokenStream input, Writer& out, Str& abort) noexcept {
    switch (id) {
#define QUILLET_MACRO(cpp_id, name, answer_ratio) \
    case MacroId::cpp_id:                         \
        return macro_entry<MacroId::cpp_id>(input, out, abort);
#include "macros/macros.def"
#undef QUILLET_MACRO
    }
    abort = "unknown macro";
    return false;
}

}  // namespace quillet
