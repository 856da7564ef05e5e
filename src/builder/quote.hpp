// The token builder: writes a macro's answer straight into the wire buffer
// the compiler side reads, one record per token, in order.
//
// Two ways in. `Writer` appends one token at a time, each append in a plain
// form (the call-site span) and a spanned one. `quote` writes a piece of
// Rust given as text, with `$name` holes, every spelled-out token at one
// span; the generators write their output that way, so the C++ reads like
// the code it emits:
//
//     quote(w, span, "__qx_osRcTFl4A :: pmr :: PConvWrapper ( $expr ) . to_pargument_display ( $fmt )",
//           arg.expr, fmt);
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

#include "bridge/wire.hpp"
#include "tt/token.hpp"

namespace quillet::tt {

// An identifier to write: one of the input's, or one the core makes. The
// name lies in the input or in the arena, without `r#`.
struct Ident {
    Str name;
    Span span;
    bool raw = false;

    Ident() noexcept = default;
    Ident(Str n, Span s, bool r = false) noexcept : name(n), span(s), raw(r) {}
    // The input identifier `tree`.
    static Ident of(TokenTree tree) noexcept { return Ident(tree.text(), tree.span(), tree.is_raw()); }
    // Compares the written form (`r#type` differs from `type`).
    [[nodiscard]] bool is(Str written) const noexcept { return !raw && name == written; }
};

// A message string literal that quotes an input token whose display only
// the compiler knows: bytes [offset, offset + length) of the value show the
// token of span `handle` in the core's own words.
struct HostTokenDisplay {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t handle = 0;
};

}  // namespace quillet::tt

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
    // repeating them (null: every token is written out).
    Writer(Arena& arena, bridge::InputTrees input = {}) noexcept;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    void ident(Str name) noexcept { ident(name, Span::call_site()); }
    void ident(Str name, Span span) noexcept { record(bridge::Op::Ident, 0, 0, span, name); }
    void ident(const Ident& id) noexcept { record(bridge::Op::Ident, id.raw ? 1 : 0, 0, id.span, id.name); }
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
    // A message string literal showing an input token (see HostTokenDisplay).
    void shown_string(Str value, tt::HostTokenDisplay shown, Span span) noexcept;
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
    [[nodiscard]] Arena& arena() const noexcept { return *arena_; }

private:
    void record(bridge::Op op, uint8_t arg0, uint8_t arg1, Span span, Str text) noexcept;
    uint8_t* reserve(uint32_t n) noexcept;

    Arena* arena_;
    bridge::InputTrees input_;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    uint32_t depth_ = 0;
};

// One piece spliced into a template hole.
class Piece {
public:
    Piece(TokenStream stream) noexcept : kind_(Kind::Stream), stream_(stream) {}  // NOLINT(google-explicit-constructor)
    Piece(TokenTree tree) noexcept  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Stream), stream_(tree.tape(), tree.index(), tree.end()) {}
    Piece(const Ident& ident) noexcept : kind_(Kind::Ident), ident_(ident) {}  // NOLINT(google-explicit-constructor)
    // Anything called as `f(writer)`, which writes what the hole holds;
    // it must outlive the `quote` call (a lambda written in place does).
    template <class F, class = decltype(static_cast<void>(static_cast<F*>(nullptr)->operator()(
                           *static_cast<Writer*>(nullptr))))>
    Piece(const F& f) noexcept  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Fn), fn_(&call<F>), ctx_(&f) {}

    void write(Writer& w) const noexcept;

private:
    template <class F>
    static void call(const void* ctx, Writer& w) noexcept {
        (*static_cast<const F*>(ctx))(w);
    }

    enum class Kind : uint8_t { Stream, Ident, Fn };
    Kind kind_;
    TokenStream stream_;
    Ident ident_;
    void (*fn_)(const void*, Writer&) = nullptr;
    const void* ctx_ = nullptr;
};

// Writes the template `text`, its spelled-out tokens at `span`, its holes
// filled from `pieces` (see the top of this file).
void quote_pieces(Writer& w, Span span, Str text, const Piece* pieces, uint32_t count) noexcept;

template <class... Pieces>
void quote(Writer& w, Span span, Str text, const Pieces&... pieces) noexcept {
    if constexpr (sizeof...(Pieces) == 0) {
        quote_pieces(w, span, text, nullptr, 0);
    } else {
        const Piece all[] = {Piece(pieces)...};
        quote_pieces(w, span, text, all, sizeof...(Pieces));
    }
}

}  // namespace quillet::builder
