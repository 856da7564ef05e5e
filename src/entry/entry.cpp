// The core's one entry from the compiler side; see entry.hpp.
//
// One call, one arena from the host: the input is decoded into a tape
// whose texts lie in the input buffer, the macro writes its answer straight
// into the writer's buffer, and that buffer is handed to the compiler side
// as it is. Everything else of the call goes back to the host at once when
// the arena is released on return.
#include "entry/entry.hpp"

#include "builder/builder.hpp"
#include "macros/macros.hpp"
#include "wire/wire.hpp"

namespace quillet::entry {
namespace {

// The answer's likely size, as bytes of answer per byte of input, by macro
// (the third column of macros.def). Taking that much at once spares a large
// answer its copies while it grows, which would otherwise cost as much as
// writing it; a guess too low only means a copy, and one too high memory
// held for the length of the call.
constexpr uint8_t kAnswerBytesPerInputByte[kMacroCount] = {
#define QUILLET_MACRO(id, name, answer_ratio, reads_texts, ...) answer_ratio,
#include "macros/macros.def"
};

// Above this the answer grows by doubling from here, guess or not.
constexpr uint64_t kMostExpectedAnswer = uint64_t{64} << 20;

}  // namespace

uint32_t expected_answer(MacroId macro, uint32_t input_len) noexcept {
    const auto row = static_cast<uint32_t>(macro);
    if (row >= kMacroCount) {
        return 0;
    }
    const uint64_t guess = uint64_t{input_len} * kAnswerBytesPerInputByte[row];
    return static_cast<uint32_t>(guess < kMostExpectedAnswer ? guess : kMostExpectedAnswer);
}

namespace {

// Fills `out` with a static message; `owned` stays 0.
void publish_static(Expansion* out, Status status, Str message) noexcept {
    out->status = static_cast<uint32_t>(status);
    out->owned = 0;
    // The buffer is only ever read through this pointer.
    out->data = reinterpret_cast<uint8_t*>(const_cast<char*>(message.ptr));
    out->len = message.len;
    out->capacity = 0;
}

// Fills `out` with a copy of `message` in a block from the host, which
// quillet_free_expansion hands back.
void publish_message(const QuilletHost& host, Expansion* out, Status status, Str message) noexcept {
    const size_t capacity = message.len == 0 ? 1 : message.len;
    auto* data = static_cast<uint8_t*>(host.alloc(host.ctx, capacity));
    if (data == nullptr) {
        fatal(host, "out of memory while returning the expansion");
    }
    if (!message.empty()) {
        copy_bytes(data, message.ptr, message.len);
    }
    out->status = static_cast<uint32_t>(status);
    out->owned = 1;
    out->data = data;
    out->len = message.len;
    out->capacity = capacity;
}

void expand(const QuilletHost& host, MacroId macro, Str input, uint32_t span_count, Expansion* out) noexcept {
    Arena arena(host);
    if (static_cast<uint32_t>(macro) >= kMacroCount) {
        StrBuf m(arena);
        m << "unknown macro id " << static_cast<uint32_t>(macro);
        publish_message(host, out, Status::InternalError, m.str());
        return;
    }
    tt::Tape tape;
    Str error;
    if (!wire::decode(arena, input, span_count, tape, error, nullptr, input_texts(macro))) {
        StrBuf m(arena);
        m << "malformed input stream: " << error;
        publish_message(host, out, Status::InternalError, m.str());
        return;
    }
    // The compiler side numbers the input's spans from the first input
    // handle, one per tree in tape order, so an input tree is found by its
    // handle.
    builder::Writer answer(arena, wire::InputTrees{&tape, tt::kFirstInputHandle}, expected_answer(macro, input.len));
    Str abort;
    if (!run_macro(macro, tt::TokenStream(tape), answer, abort)) {
        publish_message(host, out, Status::Abort, abort);
        return;
    }
    out->status = static_cast<uint32_t>(Status::Ok);
    out->owned = 1;
    out->len = answer.size();
    out->capacity = answer.capacity();
    out->data = answer.release();
}

}  // namespace
}  // namespace quillet::entry

extern "C" void quillet_expand(const quillet::QuilletHost* host, quillet::MacroId macro, const quillet::uint8_t* input,
                               quillet::size_t input_len, quillet::uint32_t span_count,
                               quillet::entry::Expansion* out) noexcept {
    using namespace quillet;
    using namespace quillet::entry;
    if (out == nullptr) {
        return;
    }
    if (host == nullptr) {
        publish_static(out, Status::InternalError, "no host given to the core");
        return;
    }
    if (input_len > kMaxU32) {
        publish_message(*host, out, Status::InternalError, "malformed input stream: longer than 4 GiB");
        return;
    }
    const Str bytes =
        input == nullptr ? Str() : Str(reinterpret_cast<const char*>(input), static_cast<uint32_t>(input_len));
    expand(*host, macro, bytes, span_count, out);
}

extern "C" void quillet_free_expansion(const quillet::QuilletHost* host,
                                       quillet::entry::Expansion* expansion) noexcept {
    if (expansion == nullptr) {
        return;
    }
    if (expansion->owned == 1) {
        if (host == nullptr) {
            return;  // nowhere to hand the block back to: left as it is
        }
        host->release(host->ctx, expansion->data, expansion->capacity);
    }
    expansion->owned = 0;
    expansion->data = nullptr;
    expansion->len = 0;
    expansion->capacity = 0;
}
