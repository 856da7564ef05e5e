// Reads a macro's answer as the compiler side does, for the fuzz targets:
// the input's format plus InputTree references (resolved against the input
// trees by handle) and literal hints, which the compiler side trusts, so a
// hint that does not describe its text is a violated property.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/wire.hpp"
#include "check.hpp"
#include "tt/token.hpp"

namespace quillet::fuzz {

// Whether an answer's literal hint describes `text` truly.
inline bool hint_holds(std::uint8_t hint, std::uint8_t suffix, std::string_view text) {
    if (hint == 0) {
        return suffix == 0;
    }
    if (hint == bridge::kLiteralPlainString) {
        return suffix == 0 && text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
               text.substr(1, text.size() - 2).find_first_of("\\\"\r") == std::string_view::npos;
    }
    if (hint != bridge::kLiteralInteger || suffix >= bridge::kIntegerSuffixes.size()) {
        return false;
    }
    const bridge::IntegerSuffix& s = bridge::kIntegerSuffixes[suffix];
    if (text.size() <= s.name.size() || text.substr(text.size() - s.name.size()) != s.name) {
        return false;
    }
    const std::string_view digits = text.substr(0, text.size() - s.name.size());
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
    return value <= s.max;
}

// The answer's trees, or why they could not be read. Fails the property
// check outright on a literal hint that lies.
inline std::variant<tt::TokenStream, std::string> read_answer(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t span_count, const tt::TokenStream& input) {
    // The input trees by handle, as the compiler side keeps them.
    std::vector<const tt::TokenTree*> by_handle(span_count, nullptr);
    for_each_tree(input, [&](const tt::TokenTree& t) {
        if (t.span().kind() == tt::SpanKind::Host && t.span().handle() < span_count) {
            by_handle[t.span().handle()] = &t;
        }
    });
    std::size_t pos = 0;
    auto read = [&](void* out, std::size_t n) {
        if (bytes.size() - pos < n) {
            return false;
        }
        std::memcpy(out, bytes.data() + pos, n);
        pos += n;
        return true;
    };
    bridge::WireHeader header{};
    if (!read(&header, sizeof header) || header.magic != bridge::kWireMagic || header.version != bridge::kWireVersion ||
        header.reserved != 0) {
        return std::string("bad answer header");
    }
    auto span_of = [](std::uint32_t h) {
        return h == 0 ? tt::Span::call_site() : h == 1 ? tt::Span::mixed_site() : tt::Span::host(h);
    };
    struct Frame {
        std::vector<tt::TokenTree> trees;
        tt::Delimiter delimiter = tt::Delimiter::None;
        tt::Span span;
    };
    std::vector<Frame> stack(1);
    while (pos < bytes.size()) {
        const std::string at = " (record at byte " + std::to_string(pos) + ")";
        bridge::WireRecord r{};
        if (!read(&r, sizeof r)) {
            return "truncated record" + at;
        }
        if (r.span >= span_count || r.reserved != 0) {
            return "bad span or reserved byte" + at;
        }
        bridge::WireShown shown{};
        const auto op = static_cast<bridge::Op>(r.op);
        if (op == bridge::Op::ShownString && !read(&shown, sizeof shown)) {
            return "truncated shown record" + at;
        }
        if (bytes.size() - pos < r.len) {
            return "text past the end" + at;
        }
        const std::string text(reinterpret_cast<const char*>(bytes.data() + pos), r.len);
        pos += r.len;
        std::vector<tt::TokenTree>& trees = stack.back().trees;
        const tt::Span span = span_of(r.span);
        switch (op) {
            case bridge::Op::GroupOpen:
                if (r.arg0 > 3) {
                    return "bad delimiter" + at;
                }
                stack.push_back({{}, static_cast<tt::Delimiter>(r.arg0), span});
                break;
            case bridge::Op::GroupClose: {
                if (stack.size() == 1) {
                    return "unbalanced group close" + at;
                }
                Frame done = std::move(stack.back());
                stack.pop_back();
                stack.back().trees.emplace_back(
                    tt::Group(done.delimiter, tt::TokenStream(std::move(done.trees)), done.span));
                break;
            }
            case bridge::Op::Ident:
                if (text.empty() || r.arg0 > 1) {
                    return "bad identifier" + at;
                }
                trees.emplace_back(r.arg0 == 1 ? tt::Ident::new_raw(text, span) : tt::Ident(text, span));
                break;
            case bridge::Op::Punct:
                if (r.arg1 > 1 || r.arg0 == 0) {
                    return "bad punctuation" + at;
                }
                trees.emplace_back(tt::Punct(static_cast<char>(r.arg0), static_cast<tt::Spacing>(r.arg1), span));
                break;
            case bridge::Op::Literal:
                if (text.empty()) {
                    return "empty literal" + at;
                }
                if (!hint_holds(r.arg0, r.arg1, text)) {
                    fail("answer literal hint does not describe its text",
                         text + " hint " + std::to_string(r.arg0) + " suffix " + std::to_string(r.arg1));
                }
                trees.emplace_back(tt::Literal(text, span));
                break;
            case bridge::Op::ShownString:
                if (shown.offset > text.size() || shown.length > text.size() - shown.offset) {
                    return "shown range outside the value" + at;
                }
                trees.emplace_back(tt::Literal::string(text, span));
                break;
            case bridge::Op::InputTree: {
                const tt::TokenTree* original = by_handle[r.span];
                if (original == nullptr || r.len != 0) {
                    return "InputTree reference to no input tree" + at;
                }
                trees.push_back(*original);
                break;
            }
            default:
                return "unknown op" + at;
        }
    }
    if (stack.size() != 1) {
        return std::string("unclosed group at the end");
    }
    return tt::TokenStream(std::move(stack.front().trees));
}

}  // namespace quillet::fuzz
