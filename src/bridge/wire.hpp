// The host bridge: how token streams cross between the compiler side (the
// Rust crate in src/lib.rs, which holds the compiler's own tokens and spans)
// and the core, and the one `extern "C"` call that carries them.
//
// WIRE FORMAT (version kWireVersion; this comment is its one description,
// src/bridge.rs mirrors it and asserts the same layout)
//
// Both directions use the same format. All integers are in the native byte
// order (both sides live in one process); nothing is aligned, readers copy
// fields out byte-wise.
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
//   3   Ident         raw (0/1)   0         token's  len bytes: the name, UTF-8, no `r#`
//   4   Punct         the char    spacing   token's  none
//   5   Literal       hint        suffix    token's  len bytes: the source text, UTF-8
//   6   ShownString   0           0         token's  12 bytes WireShown, then len bytes:
//                                                    the string value (unescaped), UTF-8
//
//   7   InputTree     0           0         handle   none; answers only: the input tree of that
//                                                    handle, unchanged, as the compiler side received it
//
//   delimiter: 0 parenthesis, 1 brace, 2 bracket, 3 none (invisible)
//   spacing:   0 alone, 1 joint
//   WireShown: 0 u32 handle  span handle of an input group shown in the value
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
// ShownString is a message string literal whose value quotes an input group:
// the compiler side rebuilds it as the string literal of
// value[..offset] + (the compiler's display of the group) + value[offset+length..],
// because only the compiler knows the group's source spacing. If the handle
// is not an input group the value is used as it is.
//
// Answers carry two things that make them cheap to rebuild inside the
// compiler, where the compiler side runs unoptimised. An input tree that
// comes back unchanged (an argument expression spliced into the output) is
// one InputTree reference instead of a record per token. A Literal record
// of an answer may carry a hint: 1 says the text is a plain string literal
// (`"` body `"`, the body without `\`, `"` or CR), 2 says it is a decimal
// integer of at most 19 digits with suffix number `suffix` of
// kIntegerSuffixes (0 for none) whose value fits that type; 0 says nothing.
// Streams sent to the core carry hint 0 and suffix 0.
//
// Rules a reader enforces (anything else is a malformed stream): the header
// matches; reserved fields are 0; every op is known; every byte field holds one of its values
// (delimiter < 4, raw and spacing < 2, the punct char one of the compiler's
// punctuation characters); every payload lies inside the buffer; texts are
// valid UTF-8 and, for identifiers and literals, not empty; GroupOpen and
// GroupClose balance; handles are below the span count.
//
// THE CALL
//
//   void quillet_bridge_expand(uint32_t macro_id, const uint8_t* input, size_t input_len,
//                              uint32_t span_count, QuilletExpansion* out);
//   void quillet_bridge_free(QuilletExpansion* expansion);
//
// `macro_id` is a quillet::MacroId; `input` is a wire stream. The call never
// throws and never fails to fill `out`: status Ok with the output wire
// stream in data/len; Abort with the macro's abort message (UTF-8) in
// data/len; InternalError with a description of the fault (malformed input,
// an exception inside the core, memory exhausted). When `owned` is 1 the
// buffer was allocated here and must be handed back to quillet_bridge_free,
// which releases it; when 0 it is static and the free is a no-op.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tt/token.hpp"

namespace quillet::bridge {

// Bytes read from elsewhere: a pointer and a length, taken from any
// contiguous byte buffer (a std::vector, a std::span). A plain pair rather
// than std::span keeps that header out of every file that uses the bridge.
class ByteView {
public:
    constexpr ByteView() noexcept = default;
    constexpr ByteView(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
    template <class Buffer>
    constexpr ByteView(const Buffer& bytes) noexcept  // NOLINT(google-explicit-constructor)
        : data_(bytes.data()), size_(bytes.size()) {}

    [[nodiscard]] constexpr const std::uint8_t* data() const noexcept { return data_; }
    [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
    [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

inline constexpr std::uint32_t kWireMagic = 0x514c5431;  // "QLT1"
inline constexpr std::uint16_t kWireVersion = 2;

struct WireHeader {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t reserved;
};

struct WireRecord {
    std::uint8_t op;
    std::uint8_t arg0;
    std::uint8_t arg1;
    std::uint8_t reserved;
    std::uint32_t span;
    std::uint32_t len;
};

struct WireShown {
    std::uint32_t handle;
    std::uint32_t offset;
    std::uint32_t length;
};

enum class Op : std::uint8_t {
    GroupOpen = 1,
    GroupClose = 2,
    Ident = 3,
    Punct = 4,
    Literal = 5,
    ShownString = 6,
    InputTree = 7,
};

// Literal hints (arg0 of an answer's Literal record).
inline constexpr std::uint8_t kLiteralPlainString = 1;
inline constexpr std::uint8_t kLiteralInteger = 2;

struct IntegerSuffix {
    std::string_view name;
    std::uint64_t max;  // the largest value of the type that fits 64 bits
};

// Suffix numbers of integer hints, mirrored on the compiler side.
inline constexpr std::array<IntegerSuffix, 13> kIntegerSuffixes = {{
    {"", UINT64_MAX},
    {"usize", SIZE_MAX},
    {"u8", UINT8_MAX},
    {"u16", UINT16_MAX},
    {"u32", UINT32_MAX},
    {"u64", UINT64_MAX},
    {"u128", UINT64_MAX},
    {"isize", PTRDIFF_MAX},
    {"i8", INT8_MAX},
    {"i16", INT16_MAX},
    {"i32", INT32_MAX},
    {"i64", INT64_MAX},
    {"i128", UINT64_MAX},
}};

inline constexpr std::uint32_t kCallSiteHandle = 0;
inline constexpr std::uint32_t kMixedSiteHandle = 1;

static_assert(sizeof(WireHeader) == 8 && offsetof(WireHeader, magic) == 0 && offsetof(WireHeader, version) == 4 &&
              offsetof(WireHeader, reserved) == 6);
static_assert(sizeof(WireRecord) == 12 && offsetof(WireRecord, op) == 0 && offsetof(WireRecord, arg0) == 1 &&
              offsetof(WireRecord, arg1) == 2 && offsetof(WireRecord, reserved) == 3 &&
              offsetof(WireRecord, span) == 4 && offsetof(WireRecord, len) == 8);
static_assert(sizeof(WireShown) == 12 && offsetof(WireShown, handle) == 0 && offsetof(WireShown, offset) == 4 &&
              offsetof(WireShown, length) == 8);
static_assert(static_cast<int>(Op::GroupOpen) == 1 && static_cast<int>(Op::GroupClose) == 2 &&
              static_cast<int>(Op::Ident) == 3 && static_cast<int>(Op::Punct) == 4 &&
              static_cast<int>(Op::Literal) == 5 && static_cast<int>(Op::ShownString) == 6);
static_assert(static_cast<int>(tt::Delimiter::Parenthesis) == 0 && static_cast<int>(tt::Delimiter::Brace) == 1 &&
              static_cast<int>(tt::Delimiter::Bracket) == 2 && static_cast<int>(tt::Delimiter::None) == 3);
static_assert(static_cast<int>(tt::Spacing::Alone) == 0 && static_cast<int>(tt::Spacing::Joint) == 1);

// Why a stream could not be read.
struct DecodeError {
    std::string message;
};

// Reads a wire stream into the token model: handle 0 becomes the call-site
// span, 1 the mixed-site span, any other the host span of that handle.
// Checks every rule above and reports the first broken one; never reads
// outside `bytes`, never recurses on nesting.
[[nodiscard]] std::variant<tt::TokenStream, DecodeError> decode(ByteView bytes, std::uint32_t span_count);

// Writes a stream in the wire format, in one pass without recursion. Only
// memory exhaustion can make it fail (std::bad_alloc).
[[nodiscard]] std::vector<std::uint8_t> encode(const tt::TokenStream& stream);

// The input trees by span handle, so that the answer's encoder can tell an
// input tree that comes back unchanged. Holds a share of the input, which
// keeps every tree in it alive and immutable (the token model copies a
// shared sequence before changing it).
class InputTrees {
public:
    InputTrees() = default;
    InputTrees(const tt::TokenStream& input, std::uint32_t span_count);

    // The input tree whose span is host(handle), if any.
    [[nodiscard]] const tt::TokenTree* find(std::uint32_t handle) const noexcept {
        return handle < by_handle_.size() ? by_handle_[handle] : nullptr;
    }

private:
    tt::TokenStream keep_;
    std::vector<const tt::TokenTree*> by_handle_;
};

// Reads an answer written by `encode_answer` for `input`: like `decode`,
// and an InputTree record becomes a copy of that input tree; a literal hint
// must be the one the encoder gives its text. For tests and fuzzing: the
// compiler side reads answers itself.
[[nodiscard]] std::variant<tt::TokenStream, DecodeError> decode_answer(ByteView bytes, std::uint32_t span_count,
                                                                       const InputTrees& input);

// Writes a macro's answer: like `encode`, but an unchanged input tree
// becomes an InputTree reference and literals carry their hints.
[[nodiscard]] std::vector<std::uint8_t> encode_answer(const tt::TokenStream& stream, const InputTrees& input);

// ---------------------------------------------------------------------------
// The call's result and the guard that keeps every exception inside.

enum class Status : std::uint32_t { Ok = 0, Abort = 1, InternalError = 2 };

// The call's out-parameter; plain C layout, mirrored on the Rust side.
struct QuilletExpansion {
    std::uint32_t status;  // a Status
    std::uint32_t owned;   // 1: data was allocated here and must go back to quillet_bridge_free
    std::uint8_t* data;
    std::size_t len;
};
static_assert(sizeof(std::size_t) == sizeof(void*));
static_assert(offsetof(QuilletExpansion, status) == 0 && offsetof(QuilletExpansion, owned) == 4 &&
              offsetof(QuilletExpansion, data) == 8 && offsetof(QuilletExpansion, len) == 8 + sizeof(void*) &&
              sizeof(QuilletExpansion) == 8 + 2 * sizeof(void*));

// What a guarded body hands back: a status and its bytes (the output wire
// stream for Ok, a UTF-8 message otherwise).
struct Outcome {
    Status status;
    std::vector<std::uint8_t> bytes;
};

[[nodiscard]] Outcome message_outcome(Status status, std::string_view message);

// Fills `out` with a static message; `owned` stays 0.
inline void publish_static(QuilletExpansion* out, Status status, std::string_view message) noexcept {
    out->status = static_cast<std::uint32_t>(status);
    out->owned = 0;
    // The buffer is only ever read through this pointer.
    out->data = const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(message.data()));
    out->len = message.size();
}

// Copies `bytes` into a buffer that quillet_bridge_free releases; falls back
// to a static out-of-memory message.
inline void publish(QuilletExpansion* out, Status status, ByteView bytes) noexcept {
    void* data = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (data == nullptr) {
        publish_static(out, Status::InternalError, "out of memory while returning the expansion");
        return;
    }
    if (!bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    out->status = static_cast<std::uint32_t>(status);
    out->owned = 1;
    out->data = static_cast<std::uint8_t*>(data);
    out->len = bytes.size();
}

inline void publish_message(QuilletExpansion* out, Status status, std::string_view message) noexcept {
    publish(out, status, ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

// Runs `body` (returning an Outcome) and fills `out` from it; whatever
// `body` throws becomes an InternalError result instead of leaving the call.
template <class Body>
void run_guarded(QuilletExpansion* out, Body&& body) noexcept {
    try {
        const Outcome outcome = body();
        publish(out, outcome.status, outcome.bytes);
    } catch (const std::bad_alloc&) {
        publish_static(out, Status::InternalError, "out of memory during expansion");
    } catch (const std::exception& e) {
        const char* what = e.what();
        static constexpr std::string_view prefix = "exception during expansion: ";
        const std::size_t what_len = what != nullptr ? std::strlen(what) : 0;
        void* data = std::malloc(prefix.size() + what_len + 1);
        if (data == nullptr) {
            publish_static(out, Status::InternalError, "exception during expansion");
            return;
        }
        auto* bytes = static_cast<std::uint8_t*>(data);
        std::memcpy(bytes, prefix.data(), prefix.size());
        if (what_len != 0) {
            std::memcpy(bytes + prefix.size(), what, what_len);
        }
        bytes[prefix.size() + what_len] = 0;
        out->status = static_cast<std::uint32_t>(Status::InternalError);
        out->owned = 1;
        out->data = bytes;
        out->len = prefix.size() + what_len;
    } catch (...) {
        publish_static(out, Status::InternalError, "unknown exception during expansion");
    }
}

// The body of quillet_bridge_expand: decode, run the macro, encode.
[[nodiscard]] Outcome expand(std::uint32_t macro_id, ByteView input, std::uint32_t span_count);

}  // namespace quillet::bridge

extern "C" {
void quillet_bridge_expand(std::uint32_t macro_id, const std::uint8_t* input, std::size_t input_len,
                           std::uint32_t span_count, quillet::bridge::QuilletExpansion* out) noexcept;
void quillet_bridge_free(quillet::bridge::QuilletExpansion* expansion) noexcept;
}
