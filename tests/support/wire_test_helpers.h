// Wire streams written by hand for the tests of wire/, entry/ and the
// answer, so that a test can also write a broken one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "entry/entry.hpp"
#include "wire/wire.hpp"

namespace quillet::wire {

using Bytes = std::vector<std::uint8_t>;

// Writes wire streams by hand, so that tests can also write broken ones.
class Wire {
public:
    Wire() { header(kWireMagic, kWireVersion); }
    explicit Wire(std::uint32_t magic, std::uint16_t version) { header(magic, version); }

    Wire& rec(std::uint8_t op, std::uint8_t a0, std::uint8_t a1, std::uint32_t span, std::string_view text = {},
              std::uint32_t len_override = UINT32_MAX) {
        const std::uint32_t len = len_override != UINT32_MAX ? len_override : static_cast<std::uint32_t>(text.size());
        const WireRecord r{op, a0, a1, 0, span, len};
        put(&r, sizeof r);
        put(text.data(), text.size());
        return *this;
    }
    Wire& rec(Op op, std::uint8_t a0, std::uint8_t a1, std::uint32_t span, std::string_view text = {}) {
        return rec(static_cast<std::uint8_t>(op), a0, a1, span, text);
    }
    Wire& open(std::uint8_t delim, std::uint32_t span) { return rec(1, delim, 0, span); }
    Wire& close() { return rec(2, 0, 0, 0); }
    Wire& ident(std::string_view name, std::uint32_t span, bool raw = false) { return rec(3, raw, 0, span, name); }
    Wire& punct(char c, bool joint, std::uint32_t span) { return rec(4, static_cast<std::uint8_t>(c), joint, span); }
    Wire& literal(std::string_view text, std::uint32_t span) { return rec(5, 0, 0, span, text); }
    Wire& shown(std::string_view value, std::uint32_t span, WireShownToken s) {
        const WireRecord r{6, 0, 0, 0, span, static_cast<std::uint32_t>(value.size())};
        put(&r, sizeof r);
        put(&s, sizeof s);
        put(value.data(), value.size());
        return *this;
    }
    // A re-spanned reference: the input token of `handle`, at `span`.
    Wire& respanned(std::uint32_t handle, std::uint32_t span) {
        const WireRecord r{8, 0, 0, 0, span, sizeof handle};
        put(&r, sizeof r);
        put(&handle, sizeof handle);
        return *this;
    }
    Wire& raw(Bytes b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }

    Bytes bytes;

private:
    void header(std::uint32_t magic, std::uint16_t version) {
        const WireHeader h{magic, version, 0};
        put(&h, sizeof h);
    }
    void put(const void* p, std::size_t n) {
        if (n == 0) {
            return;
        }
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
};

// The message of a result that is not a stream.
inline std::string message_of(const entry::Expansion& e) {
    return e.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(e.data), e.len);
}

}  // namespace quillet::wire
