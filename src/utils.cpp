#include "utils.hpp"

namespace quillet {

LinearResult& LinearResult::operator=(LinearResult&& other) noexcept {
    if (this != &other) {
        arena_ = other.arena_;
        error_ = other.take();
    }
    return *this;
}

LinearResult::~LinearResult() {
#ifdef QUILLET_DEBUG_CHECKS
    // Every user takes the gathered errors on every path; one left here would
    // be a report silently lost.
    if (error_) {
        StrBuf msg(*arena_);
        msg << Str("Expected LinearResult to be handled: ");
        error_->debug(msg);
        arena_->fatal(msg.str());
    }
#endif
}

void LinearResult::push_err(Error err) noexcept {
    if (error_) {
        error_->combine(err);
    } else {
        error_ = err;
    }
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLows = kOnes * 0x7F;
constexpr uint64_t kHighs = kOnes * 0x80;

// The eight bytes at `p` as one word, the first byte lowest (one load where
// the compiler knows the byte order is that of the machine).
inline uint64_t load_word(const char* p) noexcept {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t w = 0;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
#else
    uint64_t w = 0;
    for (int k = 7; k >= 0; --k) {
        w = (w << 8U) | static_cast<unsigned char>(p[k]);
    }
    return w;
#endif
}

// A high bit in the lowest zero byte of `w`; bits above it may be set
// too (a borrow), bits below it never are.
inline uint64_t lowest_zero_byte(uint64_t w) noexcept {
    return (w - kOnes) & ~w & kHighs;
}

// A high bit in exactly the bytes of `w` that are zero.
inline uint64_t zero_bytes(uint64_t w) noexcept {
    return ~(((w & kLows) + kLows) | w | kLows);
}

// Which byte holds the lowest high bit of `m` (not zero).
inline uint32_t lowest_flagged(uint64_t m) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<uint32_t>(__builtin_ctzll(m)) / 8;
#else
    uint32_t k = 0;
    while ((m & 0x80U) == 0) {
        m >>= 8U;
        ++k;
    }
    return k;
#endif
}

}  // namespace

uint32_t find_byte(Str text, char c, uint32_t from) noexcept {
    const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    uint32_t i = from;
    if (text.len >= 8) {
        for (; i <= text.len - 8; i += 8) {
            const uint64_t m = lowest_zero_byte(load_word(text.ptr + i) ^ pattern);
            if (m != 0) {
                return i + lowest_flagged(m);
            }
        }
    }
    for (; i < text.len; ++i) {
        if (text.ptr[i] == c) {
            return i;
        }
    }
    return kNoByte;
}

uint32_t find_either(Str text, char a, char b, uint32_t from) noexcept {
    const uint64_t pattern_a = kOnes * static_cast<unsigned char>(a);
    const uint64_t pattern_b = kOnes * static_cast<unsigned char>(b);
    uint32_t i = from;
    if (text.len >= 8) {
        for (; i <= text.len - 8; i += 8) {
            const uint64_t w = load_word(text.ptr + i);
            // The lowest flag of either is a true match: false ones lie
            // only above a true one of the same test.
            const uint64_t m = lowest_zero_byte(w ^ pattern_a) | lowest_zero_byte(w ^ pattern_b);
            if (m != 0) {
                return i + lowest_flagged(m);
            }
        }
    }
    for (; i < text.len; ++i) {
        if (text.ptr[i] == a || text.ptr[i] == b) {
            return i;
        }
    }
    return kNoByte;
}

uint32_t count_byte(Str text, char c) noexcept {
    const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    uint32_t n = 0;
    uint32_t i = 0;
    if (text.len >= 8) {
        for (; i <= text.len - 8; i += 8) {
            // One flag per matching byte, summed by the multiply into the top byte.
            n += static_cast<uint32_t>((((zero_bytes(load_word(text.ptr + i) ^ pattern) >> 7U) * kOnes) >> 56U));
        }
    }
    for (; i < text.len; ++i) {
        n += text.ptr[i] == c ? 1 : 0;
    }
    return n;
}

tt::Ident dummy_ident() noexcept {
    return tt::Ident(Str("__dummy__"), tt::Span::mixed_site());
}

}  // namespace quillet
