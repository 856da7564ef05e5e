// Arbitrary bytes at the host boundary. The first byte picks the macro id
// (7 is no macro) and whether a valid header is put in front of the rest;
// the next two give the span count. Decoding (as the entry decodes for that
// macro, texts optional where its row says it reads none) either fails
// cleanly or gives a stream that encodes and decodes back to the same
// trees; the `extern "C"` call always fills its result with a known status,
// a decodable answer on success (the very bytes the macro writes when
// called directly), and an InternalError whenever the input does not
// decode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "answer.hpp"
#include "check.hpp"
#include "entry/entry.hpp"
#include "host.hpp"
#include "macros/macros.hpp"
#include "wire/wire.hpp"

using namespace quillet;

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = p[i];
        const std::size_t extra = c < 0x80                 ? 0
                                  : c >= 0xc2 && c <= 0xdf ? 1
                                  : c >= 0xe0 && c <= 0xef ? 2
                                  : c >= 0xf0 && c <= 0xf4 ? 3
                                                           : 4;
        if (extra == 4 || n - i <= extra) {
            return false;
        }
        std::uint32_t cp = c & (0x7f >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        static constexpr std::uint32_t min[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string_view view_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::uint32_t macro_id = data[0] % (kMacroCount + 1);  // one past the last: unknown
    const bool add_header = (data[0] & 8) != 0;
    std::uint16_t span_count16 = 0;
    std::memcpy(&span_count16, data + 1, 2);
    const std::uint32_t span_count = span_count16;
    std::vector<std::uint8_t> input;
    if (add_header) {
        const wire::WireHeader header{wire::kWireMagic, wire::kWireVersion, 0};
        input.resize(sizeof header);
        std::memcpy(input.data(), &header, sizeof header);
    }
    input.insert(input.end(), data + 3, data + size);
    // Both readers get a buffer of exactly the input's size (a copy has no
    // spare capacity), so ASan sees any read past its end.
    const std::vector<std::uint8_t> exact(input);

    test::Host host;
    Arena& arena = host.arena();
    tt::Tape* tape = make<tt::Tape>(arena);
    Str error;
    // Read as the entry reads it for that macro.
    const wire::Texts texts =
        macro_id < kMacroCount ? input_texts(static_cast<MacroId>(macro_id)) : wire::Texts::Required;
    const bool ok =
        wire::decode(arena, test::str(view_of(exact.data(), exact.size())), span_count, *tape, error, nullptr, texts);
    const tt::TokenStream stream(*tape);
    if (ok) {
        builder::Writer again(arena);
        again.stream(stream);
        tt::Tape* back = make<tt::Tape>(arena);
        Str back_error;
        if (!wire::decode(arena, Str(reinterpret_cast<const char*>(again.data()), again.size()), span_count, *back,
                          back_error, nullptr, texts)) {
            fuzz::fail("re-encoded stream does not decode", test::view(back_error));
        }
        const std::string diff = fuzz::compare(arena, stream, tt::TokenStream(*back), true);
        if (!diff.empty()) {
            fuzz::fail("encode/decode changed the trees", diff);
        }
    } else if (error.empty()) {
        fuzz::fail("decode error without a message");
    }

    entry::Expansion out{};
    out.status = 99;
    quillet_expand(&host.host(), static_cast<MacroId>(macro_id), exact.empty() ? nullptr : exact.data(), exact.size(),
                   span_count, &out);
    if (out.status > 2 || out.data == nullptr || out.owned != 1 || out.capacity < out.len) {
        fuzz::fail("malformed expansion result");
    }
    const auto status = static_cast<entry::Status>(out.status);
    if ((!ok || macro_id >= kMacroCount) && status != entry::Status::InternalError) {
        fuzz::fail("bad input or macro id did not give InternalError");
    }
    if (status == entry::Status::Abort && (macro_id >= kMacroCount || !kMacroAborts[macro_id])) {
        fuzz::fail("a macro of the framed form aborted");
    }
    if (status != entry::Status::Ok && (out.len == 0 || !is_utf8(out.data, out.len))) {
        fuzz::fail("status message empty or not UTF-8");
    }
    if (status == entry::Status::Ok) {
        // Only a decoded input gets an answer; it must read back (its
        // literal hints true), and be what the direct call writes.
        const wire::InputTrees trees{tape, 2};
        const fuzz::Answer answer = fuzz::read_answer(arena, view_of(out.data, out.len), span_count, trees);
        if (!answer) {
            fuzz::fail("answer does not decode", answer.error);
        }
        builder::Writer direct(arena, trees);
        Str abort;
        if (!run_macro(static_cast<MacroId>(macro_id), stream, direct, abort)) {
            fuzz::fail("boundary answered where the direct call aborted");
        }
        if (view_of(direct.data(), direct.size()) != view_of(out.data, out.len)) {
            const fuzz::Answer expected =
                fuzz::read_answer(arena, view_of(direct.data(), direct.size()), span_count, trees);
            fuzz::fail("boundary answer differs from the direct one",
                       expected ? fuzz::compare(arena, expected.stream, answer.stream, true) : expected.error);
        }
        if (fuzz::plausible(arena, stream)) {
            const std::string_view bytes = view_of(exact.data(), exact.size());
            fuzz::check_answer(arena, answer.stream, bytes.find("__dummy__") != std::string_view::npos);
        }
    }
    quillet_free_expansion(&host.host(), &out);
    if (out.data != nullptr || out.len != 0) {
        fuzz::fail("free left the result set");
    }
    return 0;
}
