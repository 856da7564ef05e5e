// The dispatch by id, one case per row of the macro table (macros.def).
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

bool run_macro(MacroId id, TokenStream input, Writer& out, Str& abort) noexcept {
    switch (id) {
#define QUILLET_MACRO(cpp_id, name, answer_ratio, reads_texts, Record, expansion, fallback) \
    case MacroId::cpp_id:                                                                   \
        frame<Record>(input, out, codegen::expansion, codegen::fallback);                   \
        return true;
#define QUILLET_ABORTING_MACRO(cpp_id, name, answer_ratio, reads_texts, expansion) \
    case MacroId::cpp_id:                                                          \
        return codegen::expansion(input, out, abort);
#include "macros/macros.def"
    }
    abort = "unknown macro";
    return false;
}

}  // namespace quillet
