// The wire format: how token streams cross between the compiler side (the
// Rust crate, which holds the compiler's own tokens and spans) and the core,
// in both directions of the one `extern "C"` call (entry/entry.hpp), and its
// decoder.
//
// WIRE FORMAT (version kWireVersion; this comment is its one description,
// the Rust shim mirrors it and asserts the same layout)
//
// Both directions use the same format. All integers are in the native byte
// order (both sides live in one process); nothing is aligned, so a reader
// copies a header, a record or a WireShownToken out whole, in one copy of
// its bytes, before it reads the fields.
//
//   stream  := header record*
//   header  := 8 bytes, WireHeader:
//                0  u32 magic    kWireMagic
//                4  u16 version  kWireVersion; a reader rejects any other
//                6  u16 reserved 0
//   record  := 12 bytes, WireRecord, then for some ops a payload:
//                0  u8  op       an Op below
//                1  u8  arg0     per op
//                2  u8  arg1     per op
//                3  u8  reserved 0
//                4  u32 span     span handle of the token
//                8  u32 len      byte length of the op's text (0 if none)
//
//   op  name          arg0        arg1      span     payload
//   1   GroupOpen     delimiter   0         group's  none; the group's trees follow until
//                                                    its GroupClose
//   2   GroupClose    0           0         0        none
//   3   Ident         raw (0/1)   0         token's  len bytes: the name, UTF-8, no `r#` (or none, below)
//   4   Punct         the char    spacing   token's  none
//   5   Literal       hint        suffix    token's  len bytes: the source text, UTF-8 (or none, below)
//   6   ShownToken   0           0         token's  12 bytes WireShownToken, then len bytes:
//                                                    the string value (unescaped), UTF-8
//
//   7   InputTree     0           0         handle   none; answers only: the input tree of that
//                                                    handle, unchanged, as the compiler side received it
//   8   RespannedToken 0          0         token's  4 bytes: u32 handle; answers only: the input token
//                                                    of that handle (not a group), at this record's span
//
//   delimiter: 0 parenthesis, 1 brace, 2 bracket, 3 none (invisible)
//   spacing:   0 alone, 1 joint
//   WireShownToken: 0 u32 handle  span handle of an input group shown in the value
//              4 u32 offset  byte offset of the core's display of it in the value
//              8 u32 length  byte length of that display
//
// Span handles index the compiler side's span table: 0 is the call site,
// 1 the mixed site, then one entry per input token and group in the order of
// the input stream (a group's entry is its whole span). Every handle is below
// the span count given with the call. The core gives its own spans back as
// handles: call site 0, mixed site 1, host(h) h, and a span of text the core
// lexed itself 0 (such text has no place in the user's source).
//
// ShownToken is a message string literal whose value quotes an input group:
// the compiler side rebuilds it as the string literal of
// value[..offset] + (the compiler's display of the group) + value[offset+length..],
// because only the compiler knows the group's source spacing. If the handle
// is not an input group the value is used as it is.
//
// Answers carry two things that make them cheap to rebuild inside the
// compiler, where the compiler side runs unoptimised. An input tree that
// comes back unchanged (an argument expression spliced into the output) is
// one InputTree reference instead of a record per token, and an input token
// given another span (re-spanned) is one RespannedToken, without its text.
// A Literal record of an answer may carry a hint: 1 says the text is a
// plain string literal (`"` body `"`, the body without `\`, `"` or CR), 2
// says it is a decimal integer of at most 19 digits with suffix number
// `suffix` of kIntegerSuffixes (0 for none) whose value fits that type; 0
// says nothing. Streams sent to the core carry hint 0 and suffix 0.
//
// Inputs without texts. A macro whose row of the macro table
// (macros/macros.def) says it reads no texts looks only at its input's
// structure and spans and answers its tokens by handle (`respan_to`), so the
// compiler side sends it every identifier and literal with no text: len 0,
// raw 0, hint 0, suffix 0, everything else of the record as usual. Its
// identifiers and literals then become tape tokens with an empty text, which
// nothing on that macro's path reads. A text-less identifier or literal
// record carries its own handle (kFirstInputHandle plus its place in the
// stream, as the compiler side numbers every input token), so each such
// token can only go back as a RespannedToken naming it, which the compiler
// side resolves from its own token. The decoder is told by the entry which
// kind of input it reads (`Texts`, from the macro's row); for every other
// macro an empty text is malformed as before. A macro that reads no texts
// still accepts records with texts (checked as for any macro), so streams
// written by the tools, the tests and the fuzz corpora, which always carry
// texts, are read for it as they always were. The two sides are built from
// one table in one package, and every stream of the version before keeps
// its meaning, so the version stays.
//
// Rules a reader enforces (anything else is a malformed stream): the header
// matches; reserved fields are 0; every op is known; every byte field holds
// one of its values (delimiter < 4, raw and spacing < 2, the punct char one
// of the compiler's punctuation characters); every payload lies inside the
// buffer; texts are valid UTF-8 and, for identifiers and literals, not empty
// (unless the input is read as `Texts::Optional` and the record carries its
// own handle, above); GroupOpen and GroupClose balance; handles are below the
// span count; an InputTree names an input tree and a RespannedToken (4 bytes
// of payload) an input token.
#pragma once

#include "tt/tt.hpp"

namespace quillet::wire {

inline constexpr uint32_t kWireMagic = 0x514c5431;  // "QLT1"
inline constexpr uint16_t kWireVersion = 2;

struct WireHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t reserved;
};

struct WireRecord {
    uint8_t op;
    uint8_t arg0;
    uint8_t arg1;
    uint8_t reserved;
    uint32_t span;
    uint32_t len;
};

struct WireShownToken {
    uint32_t handle;
    uint32_t offset;
    uint32_t length;
};

enum class Op : uint8_t {
    GroupOpen = 1,
    GroupClose = 2,
    Ident = 3,
    Punct = 4,
    Literal = 5,
    ShownToken = 6,
    InputTree = 7,
    RespannedToken = 8,
};

// Literal hints (arg0 of an answer's Literal record).
inline constexpr uint8_t kLiteralPlainString = 1;
inline constexpr uint8_t kLiteralInteger = 2;

struct IntegerSuffix {
    Str name;
    uint64_t max;  // the largest value of the type that fits 64 bits
};

// Suffix numbers of integer hints, mirrored on the compiler side.
inline constexpr uint32_t kIntegerSuffixCount = 13;
inline constexpr IntegerSuffix kIntegerSuffixes[kIntegerSuffixCount] = {
    {"", kMaxU64},    {"usize", kMaxSize}, {"u8", kMaxU8},         {"u16", kMaxU16}, {"u32", kMaxU32},
    {"u64", kMaxU64}, {"u128", kMaxU64},   {"isize", kMaxPtrdiff}, {"i8", kMaxI8},   {"i16", kMaxI16},
    {"i32", kMaxI32}, {"i64", kMaxI64},    {"i128", kMaxU64},
};

static_assert(sizeof(WireHeader) == 8 && QUILLET_OFFSETOF(WireHeader, magic) == 0 &&
              QUILLET_OFFSETOF(WireHeader, version) == 4 && QUILLET_OFFSETOF(WireHeader, reserved) == 6);
static_assert(sizeof(WireRecord) == 12 && QUILLET_OFFSETOF(WireRecord, op) == 0 &&
              QUILLET_OFFSETOF(WireRecord, arg0) == 1 && QUILLET_OFFSETOF(WireRecord, arg1) == 2 &&
              QUILLET_OFFSETOF(WireRecord, reserved) == 3 && QUILLET_OFFSETOF(WireRecord, span) == 4 &&
              QUILLET_OFFSETOF(WireRecord, len) == 8);
static_assert(sizeof(WireShownToken) == 12 && QUILLET_OFFSETOF(WireShownToken, handle) == 0 &&
              QUILLET_OFFSETOF(WireShownToken, offset) == 4 && QUILLET_OFFSETOF(WireShownToken, length) == 8);
static_assert(static_cast<int>(Op::GroupOpen) == 1 && static_cast<int>(Op::GroupClose) == 2 &&
              static_cast<int>(Op::Ident) == 3 && static_cast<int>(Op::Punct) == 4 &&
              static_cast<int>(Op::Literal) == 5 && static_cast<int>(Op::ShownToken) == 6 &&
              static_cast<int>(Op::InputTree) == 7 && static_cast<int>(Op::RespannedToken) == 8);
static_assert(static_cast<int>(tt::Delimiter::Parenthesis) == 0 && static_cast<int>(tt::Delimiter::Brace) == 1 &&
              static_cast<int>(tt::Delimiter::Bracket) == 2 && static_cast<int>(tt::Delimiter::None) == 3);
static_assert(static_cast<int>(tt::Spacing::Alone) == 0 && static_cast<int>(tt::Spacing::Joint) == 1);

// The literal hint and suffix number of an answer's Literal record for
// `text` (see above): what the compiler side would find out about the text
// itself, found here once.
struct LiteralHint {
    uint8_t hint;
    uint8_t suffix;
};
[[nodiscard]] LiteralHint literal_hint(Str text) noexcept;

// Whether a stream's identifiers and literals must carry their texts: an
// input to a macro whose row says it reads none may leave them out (see
// "Inputs without texts" above).
enum class Texts : uint8_t {
    Required,
    Optional,
};

// Reads a wire stream into a tape whose texts lie in `bytes`: handles are
// kept as they are. Checks every rule above and returns false with `error`
// describing the first broken one; never reads outside `bytes`, never
// recurses on nesting. With `input` given, the stream is an answer to that
// input: an InputTree record becomes a copy of that input tree, a
// RespannedToken one a copy of that token at its own span, and literal hints
// must be the ones `literal_hint` gives. With `texts` Optional, identifiers
// and literals that carry their own handle may come without their text.
struct InputTrees;
[[nodiscard]] bool decode(Arena& arena, Str bytes, uint32_t span_count, tt::Tape& out, Str& error,
                          const InputTrees* input = nullptr, Texts texts = Texts::Required) noexcept;

// The trees of a call's input by span handle: handle h names the tree at
// tape index `h - first`, when the input tape numbers its spans that way
// (as the compiler side does, from tt::kFirstInputHandle).
struct InputTrees {
    const tt::Tape* tape = nullptr;
    uint32_t first = tt::kFirstInputHandle;

    // The input tree whose span is `handle`, or a tree with no tape.
    [[nodiscard]] tt::TokenTree find(uint32_t handle) const noexcept {
        if (tape == nullptr || handle < first || handle - first >= tape->tokens.size() ||
            tape->tokens[handle - first].span.handle() != handle) {
            return tt::TokenTree();
        }
        return tt::TokenTree(tape, handle - first);
    }
};

}  // namespace quillet::wire
