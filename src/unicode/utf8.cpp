// UTF-8 validity (see unicode.hpp).
#include "unicode/unicode.hpp"

namespace quillet::unicode {

// Walks the text one sequence at a time: the lead byte fixes the length and the second byte's
// range, so no code point is ever assembled.
uint32_t invalid_utf8(Str text) noexcept {
    uint32_t i = 0;
    while (i < text.len) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        uint32_t len = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        // C0 and C1 fall to the last branch: they could only encode values below 0x80.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            // E0 80 would start an overlong form, ED A0 the surrogate U+D800.
            lo = b0 == 0xE0 ? 0xA0 : 0x80;
            hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        // Subtracting cannot wrap, since i < text.len; i + len might.
        if (text.len - i < len) {
            return i;
        }
        for (uint32_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? lo : 0x80;
            const unsigned char max = k == 1 ? hi : 0xBF;
            if (b < min || b > max) {
                return i;
            }
        }
        i += len;
    }
    return kNone;
}

}  // namespace quillet::unicode
