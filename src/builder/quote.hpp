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
    // True when writing an answer to an input (literals carry hints).
    [[nodiscard]] bool answers() const noexcept { return input_.tape != nullptr; }
    // Appends wire records as they are; returns where they start.
    uint32_t raw(const uint8_t* bytes, uint32_t n) noexcept;
    // The answer's bytes, to store into records just written.
    [[nodiscard]] uint8_t* patch_base() noexcept { return data_; }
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
    Piece(TokenTree tree) noexcept                                                // NOLINT(google-explicit-constructor)
        : kind_(Kind::Stream), stream_(tree.tape(), tree.index(), tree.end()) {}
    Piece(const Ident& ident) noexcept : kind_(Kind::Ident), ident_(ident) {}  // NOLINT(google-explicit-constructor)
    // Anything called as `f(writer)`, which writes what the hole holds;
    // it must outlive the `quote` call (a lambda written in place does).
    template <class F,
              class = decltype(static_cast<void>(static_cast<F*>(nullptr)->operator()(*static_cast<Writer*>(nullptr))))>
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

// ---------------------------------------------------------------------------
// Templates, compiled by the compiler: the text is cut into words once, at
// build time, so writing one costs a record per token and no scanning.

// One word of a compiled template.
struct Word {
    enum Kind : uint8_t { Open, Close, Hole, Ident, Punct, Literal };
    uint8_t kind = 0;
    uint8_t a = 0;  // Open: the delimiter; Hole: the piece's index; Punct: the character
    uint8_t b = 0;  // Punct: the spacing
    uint8_t reserved = 0;
    uint16_t at = 0;  // Ident, Literal: where the text lies in the template
    uint16_t len = 0;
};

// Why a text is no template (none when it is one).
enum class TemplateFault : uint8_t { None, Unbalanced, TooManyHoles, BadCharacter, TooLong };

// A template text and its words. Made only at compile time, from a string
// literal: `quote<"...">(...)` deduces one from its text.
template <size_t N>
struct Template {
    // The text after every aligned member: clang 14 misreads the words of
    // some templates of odd length when they follow the text (with padding
    // between the two), and reads them right in this order.
    Word words[N] = {};  // a word takes at least one character
    uint32_t count = 0;
    uint32_t holes = 0;
    char text[N] = {};
    TemplateFault fault = TemplateFault::None;

    consteval Template(const char (&source)[N]) {  // NOLINT(google-explicit-constructor)
        for (size_t i = 0; i < N; ++i) {
            text[i] = source[i];
        }
        compile();
    }

private:
    static constexpr bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static constexpr bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
    static constexpr bool blank(char c) { return c == ' ' || c == '\n' || c == '\t'; }
    static constexpr bool punct(char c) {
        for (const char p : "=<>!~+-*/%^&|@.,;:#?") {
            if (p != 0 && p == c) {
                return true;
            }
        }
        return false;
    }
    // The operators spelled as one word, each a Joint token then an Alone one.
    static constexpr bool is_operator(char x, char y) {
        return (x == ':' && y == ':') || (x == '=' && y == '>') || (x == '-' && y == '>') || (x == '&' && y == '&') ||
               (x == '>' && y == '>');
    }

    constexpr void push(Word w) { words[count++] = w; }
    constexpr void text_word(uint8_t kind, size_t at, size_t len) {
        Word w;
        w.kind = kind;
        w.at = static_cast<uint16_t>(at);
        w.len = static_cast<uint16_t>(len);
        push(w);
    }
    constexpr void punct_word(char c, uint8_t spacing) {
        Word w;
        w.kind = Word::Punct;
        w.a = static_cast<uint8_t>(c);
        w.b = spacing;
        push(w);
    }

    constexpr void compile() {
        constexpr size_t kMaxHoles = 16;
        size_t names_at[kMaxHoles] = {};
        size_t names_len[kMaxHoles] = {};
        const size_t len = N - 1;
        int depth = 0;
        if (len > 65535) {
            fault = TemplateFault::TooLong;
            return;
        }
        size_t i = 0;
        while (i < len) {
            const char c = text[i];
            size_t end = i + 1;
            if (blank(c)) {
                i = end;
                continue;
            }
            if (c == '$') {
                while (end < len && ident_char(text[end])) {
                    ++end;
                }
                size_t n = 0;
                while (n < holes && !same(names_at[n], names_len[n], i + 1, end - i - 1)) {
                    ++n;
                }
                if (n == holes) {
                    if (holes == kMaxHoles) {
                        fault = TemplateFault::TooManyHoles;
                        return;
                    }
                    names_at[holes] = i + 1;
                    names_len[holes] = end - i - 1;
                    ++holes;
                }
                Word w;
                w.kind = Word::Hole;
                w.a = static_cast<uint8_t>(n);
                push(w);
            } else if (c == '(' || c == '[' || c == '{') {
                Word w;
                w.kind = Word::Open;
                w.a = static_cast<uint8_t>(c == '(' ? 0 : c == '{' ? 1 : 2);
                push(w);
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                if (--depth < 0) {
                    fault = TemplateFault::Unbalanced;
                    return;
                }
                Word w;
                w.kind = Word::Close;
                push(w);
            } else if (c == '\'' && end < len && ident_start(text[end])) {
                while (end < len && ident_char(text[end])) {
                    ++end;
                }
                punct_word('\'', 1);
                text_word(Word::Ident, i + 1, end - i - 1);
            } else if (ident_start(c)) {
                while (end < len && ident_char(text[end])) {
                    ++end;
                }
                text_word(Word::Ident, i, end - i);
            } else if ((c >= '0' && c <= '9') || c == '"') {
                while (end < len && !blank(text[end])) {
                    ++end;
                }
                text_word(Word::Literal, i, end - i);
            } else if (punct(c)) {
                // A run of punctuation, cut by the operator table; a hole
                // or a lifetime (`&'static`) ends it.
                while (end < len && punct(text[end])) {
                    ++end;
                }
                size_t at = i;
                while (at < end) {
                    if (at + 1 < end && is_operator(text[at], text[at + 1])) {
                        punct_word(text[at], 1);
                        punct_word(text[at + 1], 0);
                        at += 2;
                    } else {
                        punct_word(text[at], 0);
                        ++at;
                    }
                }
            } else {
                fault = TemplateFault::BadCharacter;
                return;
            }
            i = end;
        }
        if (depth != 0) {
            fault = TemplateFault::Unbalanced;
        }
    }

    constexpr bool same(size_t a, size_t alen, size_t b, size_t blen) const {
        if (alen != blen) {
            return false;
        }
        for (size_t k = 0; k < alen; ++k) {
            if (text[a + k] != text[b + k]) {
                return false;
            }
        }
        return true;
    }
};

// Writes compiled words, their spelled-out tokens at `span`, holes from
// `pieces`: a record at a time.
void write_words(Writer& w, Span span, const char* text, const Word* words, uint32_t count,
                 const Piece* pieces) noexcept;

// A template's answer bytes, laid out by the compiler: runs of wire records
// as the template spells them at the call site, broken where a hole or a
// literal comes (literals get their hints when written). Writing one is a
// copy per run, and a span stored into each record when the template's
// span is not the call site.
struct ImageRun {
    uint16_t bytes_end;    // the run is image bytes [previous end, bytes_end)
    uint16_t records_end;  // its records' offsets are record_at[previous end, records_end)
    uint16_t word;         // the hole or literal word that follows, or UINT16_MAX at the end
};

// The bytes come last: clang 14 misreads a constant object's fields that
// follow a byte array of odd length (as it did the templates' words).
template <size_t Bytes, size_t Records, size_t Runs>
struct Image {
    ImageRun runs[Runs] = {};
    uint16_t record_at[Records == 0 ? 1 : Records] = {};  // records that take the span
    uint8_t bytes[Bytes == 0 ? 1 : Bytes] = {};
};

namespace image {

struct Sizes {
    size_t bytes = 0;
    size_t records = 0;
    size_t runs = 1;
};

constexpr bool breaks_run(const Word& w) {
    return w.kind == Word::Hole || w.kind == Word::Literal;
}

template <size_t N>
consteval Sizes sizes(const Template<N>& t) {
    Sizes s;
    for (uint32_t i = 0; i < t.count; ++i) {
        const Word& w = t.words[i];
        if (breaks_run(w)) {
            ++s.runs;
            continue;
        }
        s.bytes += sizeof(bridge::WireRecord) + (w.kind == Word::Ident ? w.len : 0);
        s.records += w.kind == Word::Close ? 0 : 1;
    }
    return s;
}

// Stores a wire record's fields in the byte order of the target.
constexpr void put_u32(uint8_t* at, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
#else
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
#endif
}

template <Template T>
consteval auto make() {
    constexpr Sizes s = sizes(T);
    Image<s.bytes, s.records, s.runs> out;
    size_t b = 0;
    size_t r = 0;
    size_t run = 0;
    for (uint32_t i = 0; i < T.count; ++i) {
        const Word& w = T.words[i];
        if (breaks_run(w)) {
            out.runs[run++] = ImageRun{static_cast<uint16_t>(b), static_cast<uint16_t>(r), static_cast<uint16_t>(i)};
            continue;
        }
        uint8_t op = 0;
        uint8_t arg0 = 0;
        uint8_t arg1 = 0;
        uint32_t len = 0;
        switch (w.kind) {
            case Word::Open:
                op = static_cast<uint8_t>(bridge::Op::GroupOpen);
                arg0 = w.a;
                break;
            case Word::Close:
                op = static_cast<uint8_t>(bridge::Op::GroupClose);
                break;
            case Word::Ident:
                op = static_cast<uint8_t>(bridge::Op::Ident);
                len = w.len;
                break;
            default:  // Punct
                op = static_cast<uint8_t>(bridge::Op::Punct);
                arg0 = w.a;
                arg1 = w.b;
                break;
        }
        if (w.kind != Word::Close) {
            out.record_at[r++] = static_cast<uint16_t>(b);
        }
        out.bytes[b] = op;
        out.bytes[b + 1] = arg0;
        out.bytes[b + 2] = arg1;
        put_u32(out.bytes + b + 8, len);
        b += sizeof(bridge::WireRecord);
        for (uint32_t k = 0; k < len; ++k) {
            out.bytes[b + k] = static_cast<uint8_t>(T.text[w.at + k]);
        }
        b += len;
    }
    out.runs[run] = ImageRun{static_cast<uint16_t>(b), static_cast<uint16_t>(r), UINT16_MAX};
    return out;
}

}  // namespace image

// Writes an image's runs, and between them its holes and literals.
void write_image(Writer& w, Span span, const char* text, const Word* words, const uint8_t* bytes,
                 const uint16_t* record_at, const ImageRun* runs, const Piece* pieces) noexcept;

// Writes the template `T` (see the top of this file), its spelled-out
// tokens at `span`, its holes filled from `pieces` in order of first
// appearance.
template <Template T, class... Pieces>
void quote(Writer& w, Span span, const Pieces&... pieces) noexcept {
    static_assert(T.fault == TemplateFault::None, "malformed template text");
    static_assert(T.holes == sizeof...(Pieces), "a template takes exactly one piece per hole");
    static constexpr auto kImage = image::make<T>();
    const Piece* all = nullptr;
    if constexpr (sizeof...(Pieces) != 0) {
        const Piece given[] = {Piece(pieces)...};
        all = given;
        if (w.answers()) {
            write_image(w, span, T.text, T.words, kImage.bytes, kImage.record_at, kImage.runs, all);
        } else {
            write_words(w, span, T.text, T.words, T.count, all);
        }
    } else if (w.answers()) {
        write_image(w, span, T.text, T.words, kImage.bytes, kImage.record_at, kImage.runs, all);
    } else {
        write_words(w, span, T.text, T.words, T.count, all);
    }
}

}  // namespace quillet::builder
