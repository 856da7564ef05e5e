// The core's one entry from the compiler side; see bridge/wire.hpp.
#include "bridge/wire.hpp"
#include "lib.hpp"

namespace quillet::bridge {

// Turns one wire stream into another: the input is decoded to tokens, the macro runs on them, and
// its result is encoded again. Each failing step returns early with a message as its bytes, and
// exceptions are left to run_guarded in the entry point below.
Outcome expand(std::uint32_t macro_id, ByteView input, std::uint32_t span_count) {
    // Checked before the cast to MacroId below, which would accept any number.
    if (macro_id >= kMacroNames.size()) {
        return message_outcome(Status::InternalError, "unknown macro id " + std::to_string(macro_id));
    }
    auto decoded = decode(input, span_count);
    if (auto* error = std::get_if<DecodeError>(&decoded)) {
        return message_outcome(Status::InternalError, "malformed input stream: " + error->message);
    }
    const tt::TokenStream& tokens = std::get<tt::TokenStream>(decoded);
    // Shares the input's tokens, so it must outlive run_macro: encode_answer looks up unchanged
    // trees in it.
    const InputTrees input_trees(tokens, span_count);
    auto result = run_macro(static_cast<MacroId>(macro_id), tokens);
    if (auto* abort = std::get_if<Abort>(&result)) {
        return message_outcome(Status::Abort, abort->message);
    }
    return Outcome{Status::Ok, encode_answer(std::get<tt::TokenStream>(result), input_trees)};
}

}  // namespace quillet::bridge

extern "C" void quillet_bridge_expand(std::uint32_t macro_id, const std::uint8_t* input, std::size_t input_len,
                                      std::uint32_t span_count, quillet::bridge::QuilletExpansion* out) noexcept {
    if (out == nullptr) {
        return;
    }
    // A null input counts as empty whatever input_len says, so the decoder never gets a length
    // without a buffer.
    const quillet::bridge::ByteView bytes =
        input == nullptr ? quillet::bridge::ByteView() : quillet::bridge::ByteView(input, input_len);
    quillet::bridge::run_guarded(out, [&] { return quillet::bridge::expand(macro_id, bytes, span_count); });
}

extern "C" void quillet_bridge_free(quillet::bridge::QuilletExpansion* expansion) noexcept {
    if (expansion == nullptr) {
        return;
    }
    // Static messages are published with owned 0 and must not reach free.
    if (expansion->owned == 1) {
        std::free(expansion->data);
    }
    // Clearing the fields makes a second call on the same struct harmless.
    expansion->owned = 0;
    expansion->data = nullptr;
    expansion->len = 0;
}
