// The token builder: writes a macro's answer straight into the wire buffer
// the compiler side reads, one record per token, in order.
//
// Two ways in. `Writer` appends one token at a time, each append in a plain
// form (the call-site span) and a spanned one. `quote` writes a piece of
// Rust given as text, with `$name` holes, every spelled-out token at one
// span; the generators write their output that way, so the C++ reads like
// the code it emits:
//
//     quote<"__qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( $fmt )">(
//         w, span, arg.expr, fmt);
//
// The compiler cuts the text into words when it compiles the call, and
// refuses a text that is no template (unbalanced delimiters, a character
// outside the language, a piece too many or too few).
//
// Template text is words separated by blanks: identifiers, `'name`
// lifetimes, literals (`""`, `0usize`), the six delimiters, and runs of
// punctuation. A run is cut into the operators of one table (`::` `=>` `->`
// `&&` `>>`), each a Joint token then an Alone one; every other punctuation
// character stands alone. Holes are filled, in order of first appearance,
// by the pieces passed after the text; a hole named twice gets the same
// piece twice. A piece is input tokens (kept with their own spans), an
// identifier, or a function that writes whatever belongs there.
#pragma once

#include "tt/tt.hpp"
#include "wire/wire.hpp"

namespace quillet::builder {

using tt::Delimiter;
using tt::Ident;
using tt::Spacing;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

class Writer {
public:
    // `input`: the call's input, whose trees the answer may name instead of
    // repeating them (null: every token is written out). `expected_size`:
    // the answer's likely size in bytes, taken from the host at once so
    // that a large answer is not copied as it grows (0: start small).
    Writer(Arena& arena, wire::InputTrees input = {}, uint32_t expected_size = 0) noexcept;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    void ident(Str name) noexcept { ident(name, Span::call_site()); }
    void ident(Str name, Span span) noexcept { record(wire::Op::Ident, 0, 0, span, name); }
    void ident(const Ident& id) noexcept { record(wire::Op::Ident, id.raw ? 1 : 0, 0, id.span, id.name); }
    // One punctuation character.
    void punct(char c) noexcept { punct(c, Spacing::Alone, Span::call_site()); }
    void punct(char c, Span span) noexcept { punct(c, Spacing::Alone, span); }
    void punct(char c, Spacing spacing, Span span) noexcept;
    // An operator of the table (`::` `=>` `->` `&&` `>>`), or one character.
    void op(Str op) noexcept { this->op(op, Span::call_site()); }
    void op(Str op, Span span) noexcept;
    // `'name`: a Joint `'` then the identifier.
    void lifetime(Str name) noexcept { lifetime(name, Span::call_site()); }
    void lifetime(Str name, Span span) noexcept;
    // A literal by its source text.
    void literal(Str text) noexcept { literal(text, Span::call_site()); }
    void literal(Str text, Span span) noexcept;
    // The string literal denoting `value`, quoted and escaped.
    void string(Str value) noexcept { string(value, Span::call_site()); }
    void string(Str value, Span span) noexcept;
    // A message string literal showing an input token (see ShownToken).
    void shown_token(Str value, tt::ShownToken shown, Span span) noexcept;
    void open(Delimiter d) noexcept { open(d, Span::call_site()); }
    void open(Delimiter d, Span span) noexcept;
    void close() noexcept;

    // Input tokens as they are: an input tree unchanged is one reference.
    void tree(TokenTree tree) noexcept;
    void stream(TokenStream stream) noexcept;
    // Input tokens with every span, at every depth, replaced by `span`.
    void stream_respanned(TokenStream stream, Span span) noexcept;

    // Where the answer stands, to re-span or drop what follows.
    [[nodiscard]] uint32_t mark() const noexcept { return size_; }
    // Gives every token written since `mark` the span `span`; they must be
    // written out (no input references among them).
    void respan_from(uint32_t mark, Span span) noexcept;
    // Drops everything written since `mark`.
    void reset_to(uint32_t mark) noexcept;

    // The answer so far: the wire header and the records.
    [[nodiscard]] const uint8_t* data() const noexcept { return data_; }
    [[nodiscard]] uint32_t size() const noexcept { return size_; }
    [[nodiscard]] uint32_t capacity() const noexcept { return capacity_; }
    // Hands the buffer over: it came from the host's `alloc` with
    // `capacity()` bytes; the writer forgets it.
    uint8_t* release() noexcept;
    // Open groups not yet closed.
    [[nodiscard]] uint32_t depth() const noexcept { return depth_; }
    // True when writing an answer to an input (literals carry hints).
    [[nodiscard]] bool answers() const noexcept { return input_.tape != nullptr; }
    // Appends wire records as they are; returns where they start.
    uint32_t raw(const uint8_t* bytes, uint32_t n) noexcept;
    // The answer's bytes, to store into records just written.
    [[nodiscard]] uint8_t* patch_base() noexcept { return data_; }
    [[nodiscard]] Arena& arena() const noexcept { return *arena_; }

private:
    void record(wire::Op op, uint8_t arg0, uint8_t arg1, Span span, Str text) noexcept;
    // Room for `n` more bytes at the end: a test and a bump, the growth
    // out of line.
    [[gnu::always_inline]] uint8_t* reserve(uint32_t n) noexcept {
        if (capacity_ - size_ < n) {
            grow(n);
        }
        uint8_t* at = data_ + size_;
        size_ += n;
        return at;
    }
    void grow(uint32_t n) noexcept;

    Arena* arena_;
    wire::InputTrees input_;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    uint32_t first_capacity_;
    uint32_t depth_ = 0;
};

// One piece spliced into a template hole: the function that writes it and
// the object it writes. Input tokens keep their own spans; a function
// piece (anything called as `f(writer)`) writes whatever belongs there.
// The object is the caller's own, which outlives the `quote` call (a
// lambda written in place does).
struct Piece {
    void (*write)(const void* what, Writer& w) noexcept;
    const void* what;
};

// The writers of the plain pieces (one each, in writer.cpp) and of a
// function piece (one per type).
void write_stream_piece(const void* what, Writer& w) noexcept;
void write_tree_piece(const void* what, Writer& w) noexcept;
void write_ident_piece(const void* what, Writer& w) noexcept;
template <class F>
void write_fn_piece(const void* what, Writer& w) noexcept {
    (*static_cast<const F*>(what))(w);
}

template <class P>
inline constexpr void (*kPieceWriter)(const void*, Writer&) noexcept = &write_fn_piece<P>;
template <>
inline constexpr void (*kPieceWriter<TokenStream>)(const void*, Writer&) noexcept = &write_stream_piece;
template <>
inline constexpr void (*kPieceWriter<TokenTree>)(const void*, Writer&) noexcept = &write_tree_piece;
template <>
inline constexpr void (*kPieceWriter<Ident>)(const void*, Writer&) noexcept = &write_ident_piece;

}  // namespace quillet::builder

// `quote<"...">` itself and how a template's text becomes its image:
// template_layout.hpp, the builder's own.
#include "builder/template_layout.hpp"

// The images are laid out for a little-endian machine (the length fields);
// elsewhere the compiler lays them out.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include "builder/templates.hpp"
#endif
