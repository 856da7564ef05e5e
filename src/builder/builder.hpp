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

// ---------------------------------------------------------------------------
// Templates, laid out by the compiler: the text is cut into wire records
// once, at build time, so writing one is a copy per run of records, a span
// stored into each, and the holes and literals between runs.
//
// The layout runs in the compiler's constant evaluator, whose every step
// costs thousands of its own instructions on every clean build, so the
// core's own templates are laid out ahead: templates.hpp, generated by
// tools/templates/generate.py, holds each one's image as an explicit
// specialization of `quote`, which the compiler only reads (40 ms of
// clang's front end, 20 ms of g++'s, for the core). A text it lacks is
// laid out here: the scanner is one function for every template (one
// instantiation per pass); only the bytes of a record that may not be
// zero are stored; and the text keys one constant object per template,
// with no function or further symbol per template.

// Why a text is no template (none when it is one).
enum class TemplateFault : uint8_t { None, Unbalanced, TooManyHoles, BadCharacter, TooLong };

// The counts a template's image needs, and its fault if it is none.
struct TemplateShape {
    size_t bytes = 0;  // the records, then the literals' texts
    size_t literal_bytes = 0;
    size_t records = 0;
    size_t runs = 1;
    uint32_t holes = 0;
    TemplateFault fault = TemplateFault::None;
};

// What follows a run of records: the end, a hole, or a literal (written
// with its hint when it comes).
struct ImageRun {
    enum Next : uint8_t { End, Hole, Literal };
    uint16_t bytes_end = 0;    // the run is image bytes [previous end, bytes_end)
    uint16_t records_end = 0;  // its records' offsets are record_at[previous end, records_end)
    uint8_t next = End;
    uint8_t hole = 0;  // Hole: the piece's index
    uint16_t at = 0;   // Literal: its text is image bytes [at, at + len), after the records
    uint16_t len = 0;
};

// The operators written as one: each a Joint token then an Alone one.
inline constexpr Str kOperators[] = {"::", "=>", "->", "&&", ">>"};

namespace image {

constexpr bool ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || c == '_' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
constexpr bool blank(char c) {
    return c == ' ' || c == '\n' || c == '\t';
}
// Punctuation in a template: `$` starts a hole and `'` a lifetime.
constexpr bool punct(char c) {
    return c != '$' && c != '\'' && tt::is_punct_char(c);
}
// One of the operators a template spells as one word.
constexpr bool is_operator(char x, char y) {
    for (const Str op : kOperators) {
        if (op.ptr[0] == x && op.ptr[1] == y) {
            return true;
        }
    }
    return false;
}

constexpr uint8_t kOpen = static_cast<uint8_t>(wire::Op::GroupOpen);
constexpr uint8_t kClose = static_cast<uint8_t>(wire::Op::GroupClose);
constexpr uint8_t kIdent = static_cast<uint8_t>(wire::Op::Ident);
constexpr uint8_t kPunct = static_cast<uint8_t>(wire::Op::Punct);

// Reads a template text word by word (blanks between words are optional
// where the characters tell words apart) and hands each to `out`:
// `record(op, arg0, arg1, at, len)` for a token or delimiter, `hole(n)`,
// `literal(at, len)`. Holes are numbered in order of first appearance.
// `text[len]` is its NUL, which no word takes in. (One instantiation per
// pass, not per template: instantiating a function is costly too.)
template <class Out>
constexpr TemplateFault scan(const char* text, size_t len, Out& out) {
    constexpr size_t kMaxHoles = 16;
    if (len > 4096) {
        return TemplateFault::TooLong;
    }
    size_t names_at[kMaxHoles] = {};
    size_t names_len[kMaxHoles] = {};
    size_t holes = 0;
    int depth = 0;
    size_t i = 0;
    while (i < len) {
        const char c = text[i];
        size_t end = i + 1;
        if (c == ' ' || c == '\n' || c == '\t') {
            i = end;
            continue;
        }
        if (ident_start(c)) {
            while (ident_char(text[end])) {
                ++end;
            }
            out.record(kIdent, 0, 0, i, end - i);
        } else if (c == '$') {
            while (ident_char(text[end])) {
                ++end;
            }
            const size_t name_len = end - i - 1;
            size_t n = 0;
            for (; n < holes; ++n) {
                bool same = names_len[n] == name_len;
                for (size_t k = 0; same && k < name_len; ++k) {
                    same = text[names_at[n] + k] == text[i + 1 + k];
                }
                if (same) {
                    break;
                }
            }
            if (n == holes) {
                if (holes == kMaxHoles) {
                    return TemplateFault::TooManyHoles;
                }
                names_at[holes] = i + 1;
                names_len[holes] = name_len;
                ++holes;
            }
            out.hole(n);
        } else if (c == '(' || c == '[' || c == '{') {
            out.record(kOpen, c == '(' ? 0 : c == '{' ? 1 : 2, 0, 0, 0);
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth < 0) {
                return TemplateFault::Unbalanced;
            }
            out.record(kClose, 0, 0, 0, 0);
        } else if (c == '\'' && ident_start(text[end])) {
            while (ident_char(text[end])) {
                ++end;
            }
            out.record(kPunct, '\'', 1, 0, 0);
            out.record(kIdent, 0, 0, i + 1, end - i - 1);
        } else if ((c >= '0' && c <= '9') || c == '"') {
            while (end < len && !blank(text[end])) {
                ++end;
            }
            out.literal(i, end - i);
        } else if (punct(c)) {
            // A run of punctuation, cut by the operator table; a hole or a
            // lifetime (`&'static`) ends it.
            while (punct(text[end])) {
                ++end;
            }
            for (size_t at = i; at < end;) {
                const bool pair = at + 1 < end && is_operator(text[at], text[at + 1]);
                out.record(kPunct, static_cast<uint8_t>(text[at]), pair ? 1 : 0, 0, 0);
                if (pair) {
                    out.record(kPunct, static_cast<uint8_t>(text[at + 1]), 0, 0, 0);
                }
                at += pair ? 2 : 1;
            }
        } else {
            return TemplateFault::BadCharacter;
        }
        i = end;
    }
    return depth == 0 ? TemplateFault::None : TemplateFault::Unbalanced;
}

// First pass: the counts.
struct Counter {
    TemplateShape shape;
    constexpr void record(uint8_t op, uint8_t, uint8_t, size_t, size_t len) {
        shape.bytes += sizeof(wire::WireRecord) + len;
        shape.records += op == kClose ? 0 : 1;
    }
    constexpr void hole(size_t n) {
        ++shape.runs;
        shape.holes = n + 1 > shape.holes ? static_cast<uint32_t>(n + 1) : shape.holes;
    }
    constexpr void literal(size_t, size_t len) {
        ++shape.runs;
        shape.bytes += len;
        shape.literal_bytes += len;
    }
};

}  // namespace image

// A template's text, as a template argument (`quote<"...">` makes one).
// Only copied: most texts are laid out ahead (templates.hpp, below), and
// matching one to its image needs no more.
template <size_t N>
struct Text {
    char text[N] = {};
    consteval Text(const char (&source)[N]) {  // NOLINT(google-explicit-constructor)
        for (size_t i = 0; i < N; ++i) {
            text[i] = source[i];
        }
    }
};

// The counts and the fault of template text `t`.
template <size_t N>
consteval TemplateShape shape_of(const Text<N>& t) {
    image::Counter c;
    c.shape.fault = image::scan(t.text, N - 1, c);
    return c.shape;
}

// Writes an image's runs, and between them its holes and literals.
void write_image(Writer& w, Span span, const uint8_t* bytes, const uint16_t* record_at, const ImageRun* runs,
                 const Piece* pieces) noexcept;

// A laid-out template: what `quote<"...">` names. Called as
// `(w, span, pieces...)`, it writes its spelled-out tokens at `span` and
// its holes filled from `pieces` in order of first appearance.
//
// The runs come first: clang 14 misreads a constant object's fields that
// follow a byte array of odd length.
template <size_t Bytes, size_t Records, size_t Runs, uint32_t Holes>
struct Template {
    ImageRun runs[Runs] = {};
    uint16_t record_at[Records == 0 ? 1 : Records] = {};  // records that take the template's span
    // One byte more than the image: templates.hpp spells the bytes as a
    // string literal, whose NUL goes there.
    uint8_t bytes[Bytes + 1] = {};

    // Inlined into the caller: a function per template would cost the
    // build more than the few stores it holds.
    template <class... Pieces>
    [[gnu::always_inline]] void operator()(Writer& w, Span span, const Pieces&... pieces) const noexcept {
        static_assert(sizeof...(Pieces) == Holes, "a template takes exactly one piece per hole");
        if constexpr (Holes == 0) {
            write_image(w, span, bytes, record_at, runs, nullptr);
        } else {
            const Piece given[] = {Piece{kPieceWriter<Pieces>, &pieces}...};
            write_image(w, span, bytes, record_at, runs, given);
        }
    }
};

namespace image {

// Second pass: the bytes, as the call site spells them; of a record's
// header only the bytes that may not be zero are stored (the span is the
// call site's 0). It writes through pointers into the image, so there is
// one pass whatever the image's size.
struct Layout {
    ImageRun* runs;
    uint16_t* record_at;
    uint8_t* bytes;
    const char* text;
    size_t literal_at;  // where the next literal's text goes
    size_t b = 0;
    size_t r = 0;
    size_t run = 0;

    constexpr void record(uint8_t op, uint8_t arg0, uint8_t arg1, size_t at, size_t len) {
        if (op != kClose) {
            record_at[r++] = static_cast<uint16_t>(b);
        }
        bytes[b] = op;
        if (arg0 != 0) {
            bytes[b + 1] = arg0;
        }
        if (arg1 != 0) {
            bytes[b + 2] = arg1;
        }
        if (len != 0) {
            // A text is at most 4096 bytes: two bytes of the length field.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            bytes[b + 11] = static_cast<uint8_t>(len);
            bytes[b + 10] = static_cast<uint8_t>(len >> 8);
#else
            bytes[b + 8] = static_cast<uint8_t>(len);
            bytes[b + 9] = static_cast<uint8_t>(len >> 8);
#endif
        }
        b += sizeof(wire::WireRecord);
        for (size_t k = 0; k < len; ++k) {
            bytes[b + k] = static_cast<uint8_t>(text[at + k]);
        }
        b += len;
    }
    constexpr void end_run(uint8_t next, size_t hole, size_t at, size_t len) {
        ImageRun& out = runs[run++];
        out.bytes_end = static_cast<uint16_t>(b);
        out.records_end = static_cast<uint16_t>(r);
        out.next = next;
        out.hole = static_cast<uint8_t>(hole);
        out.at = static_cast<uint16_t>(at);
        out.len = static_cast<uint16_t>(len);
    }
    constexpr void hole(size_t n) {
        end_run(ImageRun::Hole, n, 0, 0);
    }
    constexpr void literal(size_t at, size_t len) {
        end_run(ImageRun::Literal, 0, literal_at, len);
        for (size_t k = 0; k < len; ++k) {
            bytes[literal_at + k] = static_cast<uint8_t>(text[at + k]);
        }
        literal_at += len;
    }
};

// The image of template text `T`, which must be a template.
template <Text T>
consteval auto layout() {
    constexpr TemplateShape shape = shape_of(T);
    static_assert(shape.fault == TemplateFault::None, "malformed template text");
    static_assert(shape.bytes < 65536, "a template's image is longer than its offsets reach");
    Template<shape.bytes, shape.records, shape.runs, shape.holes> out;
    Layout l{out.runs, out.record_at, out.bytes, T.text, shape.bytes - shape.literal_bytes};
    (void)scan(T.text, sizeof(T.text) - 1, l);
    l.end_run(ImageRun::End, 0, 0, 0);
    return out;
}

}  // namespace image

// Template text `T` laid out: `quote<"...">(w, span, pieces...)` writes it
// (see the top of this file). A malformed text, or a call with the wrong
// number of pieces, does not compile.
template <Text T>
inline constexpr auto quote = image::layout<T>();

// The image of template text `T` (what `quote<T>` holds).
template <Text T>
consteval auto image_of() {
    return quote<T>;
}

}  // namespace quillet::builder

// The images are laid out for a little-endian machine (the length fields);
// elsewhere the compiler lays them out.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include "builder/templates.hpp"
#endif
