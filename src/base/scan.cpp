// The byte scans (see base.hpp).
#include "base/base.hpp"

namespace quillet {

// Where the compiler has GNU vector types, the target has a 16-byte vector
// unit (SSE2 or NEON) and the machine stores the first byte lowest, sixteen
// bytes are compared at once (one compare per sought byte); elsewhere a
// plain loop, which such a compiler (MSVC at /O2) vectorises itself. Without
// the vector unit (32-bit x86 at GCC's defaults targets i686, which has no
// SSE) the vector types would only be split into scalar code, and passing
// them between functions changes the ABI (GCC's -Wpsabi).
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__SSE2__) || defined(__ARM_NEON)) && \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QUILLET_SCAN_VECTORS 1
#endif

namespace {

#ifdef QUILLET_SCAN_VECTORS
// Sixteen bytes; a comparison gives all ones in each equal lane, else zero.
// The helpers are inlined even unoptimised (the core is built at -O0): a
// call per sixteen bytes was most of a long literal's scan.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef uint64_t Words2 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes16 load16(const char* p) noexcept {
    Bytes16 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline Bytes16 splat(char c) noexcept {
    return Bytes16{} + static_cast<unsigned char>(c);
}

// The lane of the first set lane of `m` (not all zero).
[[gnu::always_inline]] inline uint32_t first_lane(Bytes16 m) noexcept {
    const Words2 halves = reinterpret_cast<Words2>(m);
    const uint64_t lo = halves[0];
    return lo != 0 ? static_cast<uint32_t>(__builtin_ctzll(lo)) / 8
                   : 8 + static_cast<uint32_t>(__builtin_ctzll(halves[1])) / 8;
}

[[gnu::always_inline]] inline bool any_lane(Bytes16 m) noexcept {
    const Words2 halves = reinterpret_cast<Words2>(m);
    return (halves[0] | halves[1]) != 0;
}
#endif

}  // namespace

uint32_t find_byte(Str text, char c, uint32_t from) noexcept {
    uint32_t i = from;
#ifdef QUILLET_SCAN_VECTORS
    const Bytes16 pattern = splat(c);
    if (text.len >= 16) {
        for (; i <= text.len - 16; i += 16) {
            const Bytes16 m = reinterpret_cast<Bytes16>(load16(text.ptr + i) == pattern);
            if (any_lane(m)) {
                return i + first_lane(m);
            }
        }
    }
#endif
    for (; i < text.len; ++i) {
        if (text.ptr[i] == c) {
            return i;
        }
    }
    return kNone;
}

uint32_t find_either(Str text, char a, char b, uint32_t from) noexcept {
    uint32_t i = from;
#ifdef QUILLET_SCAN_VECTORS
    const Bytes16 pattern_a = splat(a);
    const Bytes16 pattern_b = splat(b);
    if (text.len >= 16) {
        for (; i <= text.len - 16; i += 16) {
            const Bytes16 w = load16(text.ptr + i);
            const Bytes16 m = reinterpret_cast<Bytes16>((w == pattern_a) | (w == pattern_b));
            if (any_lane(m)) {
                return i + first_lane(m);
            }
        }
    }
#endif
    for (; i < text.len; ++i) {
        if (text.ptr[i] == a || text.ptr[i] == b) {
            return i;
        }
    }
    return kNone;
}

uint32_t count_byte(Str text, char c) noexcept {
    uint32_t n = 0;
    uint32_t i = 0;
#ifdef QUILLET_SCAN_VECTORS
    const Bytes16 pattern = splat(c);
    // Each lane counts its matches (a match is all ones: minus one), for at
    // most 255 vectors before the lanes are summed.
    while (text.len - i >= 16) {
        const uint32_t vectors = (text.len - i) / 16 < 255 ? (text.len - i) / 16 : 255;
        Bytes16 lanes{};
        for (uint32_t k = 0; k < vectors; ++k, i += 16) {
            lanes -= reinterpret_cast<Bytes16>(load16(text.ptr + i) == pattern);
        }
        const Words2 halves = reinterpret_cast<Words2>(lanes);
        constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
        // Pairs of lanes, then the four sums of each half, then all of them.
        const uint64_t pairs = (halves[0] & kEvenBytes) + ((halves[0] >> 8U) & kEvenBytes) + (halves[1] & kEvenBytes) +
                               ((halves[1] >> 8U) & kEvenBytes);
        n += static_cast<uint32_t>((pairs * 0x0001000100010001ULL) >> 48U);
    }
#endif
    for (; i < text.len; ++i) {
        n += text.ptr[i] == c ? 1 : 0;
    }
    return n;
}

uint32_t find_non_ascii(Str text) noexcept {
    uint32_t i = 0;
#ifdef QUILLET_SCAN_VECTORS
    const Bytes16 ascii_max = splat(0x7F);
    if (text.len >= 16) {
        for (; i <= text.len - 16; i += 16) {
            const Bytes16 m = reinterpret_cast<Bytes16>(load16(text.ptr + i) > ascii_max);
            if (any_lane(m)) {
                return i + first_lane(m);
            }
        }
    }
#endif
    for (; i < text.len; ++i) {
        if (static_cast<unsigned char>(text.ptr[i]) >= 0x80U) {
            return i;
        }
    }
    return kNone;
}

}  // namespace quillet
