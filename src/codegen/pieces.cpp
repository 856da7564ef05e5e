// The pieces the expansions are made of: errors as `compile_error!` calls
// and the fallbacks around them, formatting flags as the runtime's names,
// and pieces of a format string as literals of their literal's form.
#include "codegen/pieces.hpp"
#include "codegen/codegen.hpp"

namespace quillet::codegen {

using builder::quote;
using builder::Writer;
using tt::Delimiter;
using tt::Ident;
using tt::Span;

namespace {

void write_compile_error(Writer& out, const CompileError::Basic& b) noexcept {
    out.open(Delimiter::Parenthesis, b.end_span);
    out.ident("compile_error", b.start_span);
    out.punct('!', b.start_span);
    out.open(Delimiter::Parenthesis, b.end_span);
    if (b.has_shown_token) {
        out.shown_token(b.msg, b.shown_token, b.end_span);
    } else {
        out.string(b.msg, b.end_span);
    }
    out.close();
    out.close();
}

// The fallbacks' errors, each invocation a statement of its own. Groups
// side by side with nothing between them read to rustc as one chain of
// calls, as deep as there are messages: a few thousand overflow its stack.
void write_compile_error_statements(Writer& out, const Error& error) noexcept {
    for (const CompileError* m = error.first(); m != nullptr; m = m->next) {
        write_compile_error(out, m->basic);
        out.punct(';', Span::call_site());
    }
}

}  // namespace

void write_compile_errors(Writer& out, const Error& error) noexcept {
    for (const CompileError* m = error.first(); m != nullptr; m = m->next) {
        write_compile_error(out, m->basic);
    }
}

void compile_err_empty_str(const Error& error, Writer& out) noexcept {
    const auto errors = [&](Writer& w) { write_compile_error_statements(w, error); };
    quote<R"({ $errors "" })">(out, Span::call_site(), errors);
}

void compile_err_writer(const Error& error, Writer& out) noexcept {
    const auto errors = [&](Writer& w) { write_compile_error_statements(w, error); };
    quote<"{ $errors :: core :: result :: Result :: Ok ( ( ) ) }">(out, Span::call_site(), errors);
}

Ident pargument_method(FormattingFlags flags) noexcept {
    return Ident(flags.kind.is_debug ? Str("to_pargument_debug") : Str("to_pargument_display"), Span::mixed_site());
}

Ident fmt_method(FormattingFlags flags) noexcept {
    return Ident(flags.kind.is_debug ? Str("const_debug_fmt") : Str("const_display_fmt"), Span::mixed_site());
}

Str flags_const_name(FormattingFlags flags) noexcept {
    const bool alt = flags.alternate == AlternateMode::Alternate;
    switch (flags.number()) {
        case NumberFormatting::Hex:
            return alt ? Str("__A_HEX") : Str("__HEX");
        case NumberFormatting::LowHex:
            return alt ? Str("__A_LOWHEX") : Str("__LOWHEX");
        case NumberFormatting::Bin:
            return alt ? Str("__A_BIN") : Str("__BIN");
        case NumberFormatting::Regular:
            break;
    }
    return alt ? Str("__A_REG") : Str("__REG");
}

void write_flags(Writer& w, FormattingFlags flags, Span span) noexcept {
    quote<"__qx_osRcTFl4A :: pmr :: FormattingFlags :: $const">(w, span, Ident(flags_const_name(flags), span));
}

void write_flags_piece(const void* flags, Writer& w) noexcept {
    write_flags(w, *static_cast<const FormattingFlags*>(flags));
}

// The literal's text is written as it is: a piece the format-string parser
// cut lexes again inside the same quotes (it never cuts an escape apart).
void write_str_piece(Writer& w, StrRawness rawness, Str piece) noexcept {
    // Built at its final size: the piece, its quotes, and for a raw form the
    // `r` and the marks on both sides.
    const bool raw = rawness.form() == StrRawness::Form::Raw;
    const uint32_t marks = rawness.hashes();
    const uint32_t suffix = raw ? marks + 1 : 1;   // `"` and the marks
    const uint32_t prefix = raw ? suffix + 1 : 1;  // `r`, the marks and `"`
    const uint32_t len = prefix + piece.len + suffix;
    char* text = static_cast<char*>(w.arena().alloc(len, 1));
    if (raw) {
        text[0] = 'r';
        for (uint32_t i = 0; i < marks; ++i) {
            text[1 + i] = '#';
            text[len - 1 - i] = '#';
        }
    }
    text[prefix - 1] = '"';
    if (piece.len != 0) {
        copy_bytes(text + prefix, piece.ptr, piece.len);
    }
    text[prefix + piece.len] = '"';
    w.literal(Str(text, len), rawness.span());
}

}  // namespace quillet::codegen
