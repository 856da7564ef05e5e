// Reads a macro's answer as the compiler side does, for the fuzz targets:
// the input's format plus InputTree and RespannedToken references (resolved
// against the input trees by handle) and literal hints, which the compiler
// side trusts, so a hint that does not describe its text is a violated
// property. This reader is written apart from the core's decoder, so that
// the two check each other.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "host.hpp"
#include "tt/tt.hpp"
#include "wire/wire.hpp"

namespace quillet::fuzz {

// Whether an answer's literal hint describes `text` truly.
inline bool hint_holds(std::uint8_t hint, std::uint8_t suffix, std::string_view text) {
    // Hint 0 makes no claim about the text, so it passes for any text as long as the suffix byte
    // is 0 too.
    if (hint == 0) {
        return suffix == 0;
    }
    // The size test keeps a lone `"` from counting as both opening and closing quote. A backslash,
    // an inner quote or a carriage return rules the hint out, so the bytes between the quotes are
    // the string's value as they stand.
    if (hint == wire::kLiteralPlainString) {
        return suffix == 0 && text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
               text.substr(1, text.size() - 2).find_first_of("\\\"\r") == std::string_view::npos;
    }
    // The suffix is checked against the table's size here because it indexes the table just below.
    if (hint != wire::kLiteralInteger || suffix >= wire::kIntegerSuffixCount) {
        return false;
    }
    const wire::IntegerSuffix& s = wire::kIntegerSuffixes[suffix];
    const std::string_view name = test::view(s.name);
    // Text no longer than the suffix name is refused, so at least one digit is left once the name
    // is cut off.
    if (text.size() <= name.size() || text.substr(text.size() - name.size()) != name) {
        return false;
    }
    const std::string_view digits = text.substr(0, text.size() - name.size());
    // Nineteen digits give at most 9999999999999999999, which fits in 64 bits, so the sum below
    // cannot wrap around. A longer number fails even if its value would fit.
    if (digits.size() > 19) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // With a suffix named `u8` and a maximum of 255, `255u8` holds and `300u8` does not. An
    // underscore or a hex prefix has already failed the digit test.
    return value <= s.max;
}

// An answer read back: its trees, or why they could not be read.
struct Answer {
    tt::TokenStream stream;
    std::string error;
    // Success is judged by the error text alone: an empty stream without an error is a valid
    // answer, so every failure must carry a message.
    explicit operator bool() const { return error.empty(); }
};

// Reads `bytes` (copied into `arena` first, so the trees outlive the
// caller's buffer) as the answer to the call whose input trees are
// `input`. Fails the property check outright on a literal hint that lies.
inline Answer read_answer(Arena& arena, std::string_view bytes_in, std::uint32_t span_count, wire::InputTrees input) {
    const Str kept = arena.copy(test::str(bytes_in));
    const std::string_view bytes = test::view(kept);
    std::size_t pos = 0;
    auto read = [&](void* out, std::size_t n) {
        // `pos` never passes the end, so the subtraction cannot wrap, whereas `pos + n` could for
        // a huge `n`. A failed read leaves `pos` where it was.
        if (bytes.size() - pos < n) {
            return false;
        }
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return true;
    };
    auto failed = [](std::string why) { return Answer{tt::TokenStream(), std::move(why)}; };
    wire::WireHeader header{};
    if (!read(&header, sizeof header) || header.magic != wire::kWireMagic || header.version != wire::kWireVersion ||
        header.reserved != 0) {
        return failed("bad answer header");
    }
    tt::TapeBuilder b(arena);
    while (pos < bytes.size()) {
        // Taken before anything is read, so an error names the record's first byte and not the
        // place where reading stopped.
        const std::string at = " (record at byte " + std::to_string(pos) + ")";
        wire::WireRecord r{};
        if (!read(&r, sizeof r)) {
            return failed("truncated record" + at);
        }
        // Applies to every op, including those that ignore the span, and to InputTree, where this
        // field is the handle of the referenced tree.
        if (r.span >= span_count || r.reserved != 0) {
            return failed("bad span or reserved byte" + at);
        }
        wire::WireShownToken shown{};
        const auto op = static_cast<wire::Op>(r.op);
        // Only ShownToken has a second fixed part, which sits between the record and its text, so
        // it must be consumed before `r.len` bytes are taken as text.
        if (op == wire::Op::ShownToken && !read(&shown, sizeof shown)) {
            return failed("truncated shown record" + at);
        }
        if (bytes.size() - pos < r.len) {
            return failed("text past the end" + at);
        }
        const Str text(bytes.data() + pos, r.len);
        pos += r.len;
        const tt::Span span = tt::Span::host(r.span);
        switch (op) {
            case wire::Op::GroupOpen:
                if (r.arg0 > 3) {
                    return failed("bad delimiter" + at);
                }
                b.open(static_cast<tt::Delimiter>(r.arg0), span);
                break;
            case wire::Op::GroupClose:
                // Closing needs an open group, so the depth is checked before the builder is
                // called.
                if (b.depth() == 0) {
                    return failed("unbalanced group close" + at);
                }
                b.close();
                break;
            case wire::Op::Ident:
                if (text.empty() || r.arg0 > 1) {
                    return failed("bad identifier" + at);
                }
                b.ident(text, r.arg0 == 1, span);
                break;
            case wire::Op::Punct:
                if (r.arg1 > 1 || r.arg0 == 0) {
                    return failed("bad punctuation" + at);
                }
                b.punct(static_cast<char>(r.arg0), static_cast<tt::Spacing>(r.arg1), span);
                break;
            case wire::Op::Literal:
                if (text.empty()) {
                    return failed("empty literal" + at);
                }
                // A false hint aborts through `fail`, while malformed bytes come back to the
                // caller as an error.
                if (!hint_holds(r.arg0, r.arg1, test::view(text))) {
                    fail("answer literal hint does not describe its text", std::string(test::view(text)) + " hint " +
                                                                               std::to_string(r.arg0) + " suffix " +
                                                                               std::to_string(r.arg1));
                }
                b.literal(text, span);
                break;
            case wire::Op::ShownToken: {
                // Comparing with what is left after the offset avoids an overflowing sum: for a
                // text of 10 bytes, offset 8 and length 3 fail because 3 > 2.
                if (shown.offset > text.len || shown.length > text.len - shown.offset) {
                    return failed("shown range outside the value" + at);
                }
                StrBuf quoted(arena);
                // The literal is made from the whole text; the shown range is only checked and
                // leaves no trace in the tree.
                tt::quote_string(quoted, text);
                b.literal(quoted.str(), span);
                break;
            }
            case wire::Op::InputTree: {
                const tt::TokenTree original = input.find(r.span);
                if (original.tape() == nullptr || r.len != 0) {
                    return failed("InputTree reference to no input tree" + at);
                }
                // The tree again, token by token, its groups reopened.
                std::vector<std::uint32_t> ends;
                // A tree and all it contains fill the indices from `index()` up to `end()`, so one
                // loop copies any depth. The copies keep their own spans, unlike a respanned
                // token.
                for (std::uint32_t i = original.index(); i < original.end(); ++i) {
                    // A loop, since nested groups can end at the same index.
                    while (!ends.empty() && ends.back() == i) {
                        ends.pop_back();
                        b.close();
                    }
                    const tt::TokenTree t(original.tape(), i);
                    switch (t.kind()) {
                        case tt::Kind::Group:
                            b.open(t.delimiter(), t.span());
                            ends.push_back(t.end());
                            break;
                        case tt::Kind::Ident:
                            b.ident(t.text(), t.is_raw(), t.span());
                            break;
                        case tt::Kind::Punct:
                            b.punct(t.as_char(), t.spacing(), t.span());
                            break;
                        case tt::Kind::Literal:
                            b.literal(t.text(), t.span());
                            break;
                    }
                }
                // Groups that end where the whole tree ends are still open, because the loop stops
                // before reaching that index. A group at 4 with end 7 is closed here, after tokens
                // 5 and 6.
                for (std::size_t k = 0; k < ends.size(); ++k) {
                    b.close();
                }
                break;
            }
            case wire::Op::RespannedToken: {
                // The handle travels in the text because the span field holds the new span. It
                // stays 0 when the length is wrong, and the length test below refuses that record
                // whatever the lookup finds.
                std::uint32_t handle = 0;
                if (r.len == sizeof handle) {
                    std::memcpy(&handle, text.ptr, sizeof handle);
                }
                const tt::TokenTree t = input.find(handle);
                if (t.tape() == nullptr || r.len != sizeof handle || t.kind() == tt::Kind::Group) {
                    return failed("RespannedToken reference to no input token" + at);
                }
                switch (t.kind()) {
                    // Groups were refused above; the case only completes the switch.
                    case tt::Kind::Group:
                        break;
                    case tt::Kind::Ident:
                        b.ident(t.text(), t.is_raw(), span);
                        break;
                    case tt::Kind::Punct:
                        b.punct(t.as_char(), t.spacing(), span);
                        break;
                    case tt::Kind::Literal:
                        b.literal(t.text(), span);
                        break;
                }
                break;
            }
            // The op byte was cast unchecked, so values outside the enum end up here.
            default:
                return failed("unknown op" + at);
        }
    }
    if (b.depth() != 0) {
        return failed("unclosed group at the end");
    }
    // The tape goes into the arena because the returned stream refers to it, and the builder is
    // gone once this function returns.
    tt::Tape* tape = make<tt::Tape>(arena);
    *tape = b.tape();
    return Answer{tt::TokenStream(*tape), {}};
}

}  // namespace quillet::fuzz
