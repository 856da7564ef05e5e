// Reading wire streams (see wire.hpp for the format and its rules): the
// call's input, and for tests and fuzzing the core's own answers.
#include "wire/wire.hpp"

#include "unicode/unicode.hpp"

namespace quillet::wire {

using tt::Kind;
using tt::Span;
using tt::Token;

namespace {

// Sets `error` to `what (record at byte N)`; always false, for `return`.
bool fault(Arena& arena, Str& error, uint32_t record_start, Str what) noexcept {
    StrBuf m(arena);
    m << what << " (record at byte " << record_start << ")";
    error = m.str();
    return false;
}

// Appends a copy of the input tree `tree` (its tokens, their texts still
// where the input's lie), its group ends moved to the new place.
void push_tree(Arena& arena, tt::Tape& out, tt::TokenTree tree) noexcept {
    const uint32_t from = tree.index();
    const uint32_t count = tree.end() - from;
    const uint32_t base = out.tokens.size();
    Token* to = out.tokens.extend(arena, count);
    const Token* source = tree.tape()->tokens.data() + from;
    for (uint32_t i = 0; i < count; ++i) {
        to[i] = source[i];
        to[i].end = source[i].end - from + base;
    }
}

// Whether an identifier or literal record with no text, read as the `n`-th
// token, may stand: the input is read without texts and the record carries
// its own handle.
[[gnu::always_inline]] inline bool may_lack_text(bool textless, uint32_t span, uint32_t n) noexcept {
    return textless && span == n + tt::kFirstInputHandle;
}

}  // namespace

LiteralHint literal_hint(Str text) noexcept {
    if (text.len >= 2 && text.front() == '"' && text.back() == '"') {
        for (uint32_t i = 1; i + 1 < text.len; ++i) {
            if (text[i] == '\\' || text[i] == '"' || text[i] == '\r') {
                return {0, 0};
            }
        }
        return {kLiteralPlainString, 0};
    }
    // Up to 19 digits, which always fit 64 bits; longer ones get no hint.
    uint32_t end = 0;
    uint64_t value = 0;
    while (end < text.len && text[end] >= '0' && text[end] <= '9') {
        if (end < 19) {
            value = value * 10 + static_cast<uint64_t>(text[end] - '0');
        }
        ++end;
    }
    if (end == 0 || end > 19) {
        return {0, 0};
    }
    const Str suffix = text.sub(end);
    for (uint32_t i = 0; i < kIntegerSuffixCount; ++i) {
        if (kIntegerSuffixes[i].name == suffix) {
            return value <= kIntegerSuffixes[i].max ? LiteralHint{kLiteralInteger, static_cast<uint8_t>(i)}
                                                    : LiteralHint{0, 0};
        }
    }
    return {0, 0};
}

namespace {

// Reads the record at `at` the long way, every check in order and every
// op: appends its tokens and moves `at` past it, or says what is wrong.
bool decode_record(Arena& arena, Str bytes, uint32_t& at, uint32_t span_count, tt::Tape& out, Vec<uint32_t>& open,
                   Str& error, const InputTrees* input, Texts texts) noexcept {
    const uint32_t start = at;
    WireRecord r{};
    if (bytes.len - at < sizeof r) {
        return fault(arena, error, start, "truncated record");
    }
    copy_bytes(&r, bytes.ptr + at, sizeof r);
    at += sizeof r;
    if (r.reserved != 0) {
        return fault(arena, error, start, "reserved byte set");
    }
    if (r.span >= span_count) {
        StrBuf m(arena);
        m << "span handle " << r.span << " out of range";
        return fault(arena, error, start, m.str());
    }
    const Span span = Span::host(r.span);
    const auto op = static_cast<Op>(r.op);
    const bool has_text = op == Op::Ident || op == Op::Literal || op == Op::ShownToken;
    // A re-spanned reference's payload is the handle, not text.
    const bool has_handle = op == Op::RespannedToken;
    if (!has_text && !has_handle && r.len != 0) {
        return fault(arena, error, start, "text length on an op without text");
    }
    WireShownToken shown{};
    if (op == Op::ShownToken) {
        if (bytes.len - at < sizeof shown) {
            return fault(arena, error, start, "truncated shown-token record");
        }
        copy_bytes(&shown, bytes.ptr + at, sizeof shown);
        at += sizeof shown;
    }
    if (bytes.len - at < r.len) {
        return fault(arena, error, start, "text runs past the end of the stream");
    }
    const Str text(bytes.ptr + at, r.len);
    at += r.len;
    // An ASCII run is valid UTF-8 and ends on a character's boundary: only
    // the rest from the first other byte on is checked.
    const uint32_t ascii = has_text && r.len != 0 ? find_non_ascii(text) : kNone;
    if (ascii != kNone && unicode::invalid_utf8(text.sub(ascii)) != kNone) {
        return fault(arena, error, start, "text is not valid UTF-8");
    }
    const uint32_t n = out.tokens.size();
    const Str none;
    const bool text_ok = !text.empty() || may_lack_text(texts == Texts::Optional, r.span, n);
    switch (op) {
        case Op::GroupOpen:
            if (r.arg0 > 3 || r.arg1 != 0) {
                return fault(arena, error, start, "bad group delimiter");
            }
            open.push(arena, n);
            out.tokens.push(arena, Token{Kind::Group, r.arg0, 0, 0, span, 0, n + 1, none.ptr});
            return true;
        case Op::GroupClose:
            if (open.empty() || r.span != 0 || r.arg0 != 0 || r.arg1 != 0) {
                return fault(arena, error, start,
                             open.empty() ? Str("group close without open") : Str("bad group close"));
            }
            out.tokens[open.back()].end = n;
            open.pop();
            return true;
        case Op::Ident:
            if (r.arg0 > 1 || r.arg1 != 0 || !text_ok) {
                return fault(arena, error, start, "bad identifier");
            }
            out.tokens.push(arena, Token{Kind::Ident, r.arg0, 0, 0, span, text.len, n + 1, text.ptr});
            return true;
        case Op::Punct:
            if (!tt::is_punct_char(static_cast<char>(r.arg0)) || r.arg1 > 1) {
                return fault(arena, error, start, "bad punctuation");
            }
            out.tokens.push(arena, Token{Kind::Punct, r.arg1, static_cast<char>(r.arg0), 0, span, 0, n + 1, none.ptr});
            return true;
        case Op::Literal: {
            bool ok = text_ok;
            if (ok && (r.arg0 != 0 || r.arg1 != 0)) {
                const LiteralHint h = input != nullptr ? literal_hint(text) : LiteralHint{0, 0};
                ok = input != nullptr && h.hint == r.arg0 && h.suffix == r.arg1;
            }
            if (!ok) {
                return fault(arena, error, start, "bad literal");
            }
            out.tokens.push(arena, Token{Kind::Literal, 0, 0, 0, span, text.len, n + 1, text.ptr});
            return true;
        }
        case Op::ShownToken: {
            if (r.arg0 != 0 || r.arg1 != 0 || shown.handle >= span_count || shown.offset > text.len ||
                shown.length > text.len - shown.offset) {
                return fault(arena, error, start, "bad shown-token record");
            }
            // The literal's source text: the value quoted, as the
            // compiler side writes it when the group is not an input's.
            StrBuf quoted(arena);
            tt::quote_string(quoted, text);
            const Str literal = quoted.str();
            out.tokens.push(arena, Token{Kind::Literal, 0, 0, 0, span, literal.len, n + 1, literal.ptr});
            return true;
        }
        case Op::InputTree: {
            const tt::TokenTree original = input != nullptr ? input->find(r.span) : tt::TokenTree();
            if (original.tape() == nullptr || r.arg0 != 0 || r.arg1 != 0) {
                return fault(arena, error, start, "bad input-tree reference");
            }
            push_tree(arena, out, original);
            return true;
        }
        case Op::RespannedToken: {
            uint32_t handle = 0;
            if (r.len == sizeof handle) {
                load_bytes(handle, text.ptr);
            }
            const tt::TokenTree original =
                input != nullptr && r.len == sizeof handle ? input->find(handle) : tt::TokenTree();
            if (original.tape() == nullptr || original.kind() == Kind::Group || r.arg0 != 0 || r.arg1 != 0) {
                return fault(arena, error, start, "bad re-spanned input-token reference");
            }
            push_tree(arena, out, original);
            out.tokens[n].span = span;
            return true;
        }
    }
    StrBuf m(arena);
    m << "unknown op " << uint32_t{r.op};
    return fault(arena, error, start, m.str());
}

// Reads the record at `record` (a whole record header lies there, `room`
// bytes from it to the stream's end) the short way if it is a common one
// and well formed: appends its token and moves `at` past it. Anything else
// is left to `decode_record`. The token is written in place, field by
// field: the core is built unoptimised, where a token built aside would be
// built and then copied. `textless` says whether an identifier or literal
// that carries its own handle may come without its text.
[[gnu::always_inline]] inline bool decode_plain(Arena& arena, const char* record, uint32_t room, uint32_t span_count,
                                                tt::Tape& out, Vec<uint32_t>& open, uint32_t& at,
                                                bool textless) noexcept {
    WireRecord r;  // every byte copied in: no clearing first
    load_bytes(r, record);
    if (r.reserved != 0 || r.span >= span_count || r.arg1 > 1) {
        return false;
    }
    const auto op = static_cast<Op>(r.op);
    const uint32_t n = out.tokens.size();
    Kind kind = Kind::Punct;
    uint8_t attr = r.arg0;
    char ch = 0;
    const char* text = nullptr;
    switch (op) {
        case Op::Punct:
            if (r.len != 0 || !tt::is_punct_char(static_cast<char>(r.arg0))) {
                return false;
            }
            attr = r.arg1;
            ch = static_cast<char>(r.arg0);
            break;
        case Op::Ident:
        case Op::Literal:
            text = record + sizeof r;
            if (r.arg1 != 0 || r.arg0 > (op == Op::Ident ? 1 : 0) || r.len > room - sizeof r ||
                (r.len == 0 ? !may_lack_text(textless, r.span, n) : find_non_ascii(Str(text, r.len)) != kNone)) {
                return false;
            }
            kind = op == Op::Ident ? Kind::Ident : Kind::Literal;
            break;
        case Op::GroupOpen:
            if (r.len != 0 || r.arg0 > 3 || r.arg1 != 0) {
                return false;
            }
            open.push(arena, n);
            kind = Kind::Group;
            break;
        case Op::GroupClose:
            if (r.len != 0 || r.span != 0 || r.arg0 != 0 || r.arg1 != 0 || open.empty()) {
                return false;
            }
            out.tokens[open.back()].end = n;
            open.pop();
            at += sizeof r;
            return true;
        default:
            return false;
    }
    Token* t = out.tokens.extend(arena, 1);
    t->kind = kind;
    t->attr = attr;
    t->ch = ch;
    t->reserved = 0;
    t->span = Span::host(r.span);
    t->len = r.len;
    t->end = n + 1;
    t->text = text;
    at += sizeof r + r.len;
    return true;
}

// Why a stream's start is not one this core reads (its span count or its
// header); always false, for `return`.
[[gnu::cold]] bool header_fault(Arena& arena, Str bytes, uint32_t span_count, const WireHeader& header,
                                Str& error) noexcept {
    StrBuf m(arena);
    if (span_count < 2) {
        m << "span count " << span_count << " leaves no room for call and mixed site";
    } else if (bytes.len < sizeof header) {
        m << "stream shorter than its header";
    } else if (header.magic != kWireMagic) {
        m << "stream does not start with the wire magic";
    } else if (header.version != kWireVersion) {
        m << "wire version " << uint32_t{header.version} << ", expected " << uint32_t{kWireVersion};
    } else {
        m << "reserved header field set to " << uint32_t{header.reserved} << ", expected 0";
    }
    error = m.str();
    return false;
}

}  // namespace

// One pass over the records with a stack of the open groups' indices on
// the tape; a group's end is set when its close is read. The common
// records, well formed, take the short way: a few tests and the token
// appended. Any other record takes the long way, which checks it in full
// and in order, so a malformed one is reported as the long way alone
// would report it.
bool decode(Arena& arena, Str bytes, uint32_t span_count, tt::Tape& out, Str& error, const InputTrees* input,
            Texts texts) noexcept {
    WireHeader header{};
    if (bytes.len >= sizeof header) {
        copy_bytes(&header, bytes.ptr, sizeof header);
    }
    if (span_count < 2 || bytes.len < sizeof header || header.magic != kWireMagic || header.version != kWireVersion ||
        header.reserved != 0) {
        return header_fault(arena, bytes, span_count, header, error);
    }

    out.tokens.clear();
    // A first guess of one token per two records' bytes, bounded by the
    // stream's size (a hostile stream cannot make the tape reserve more
    // than it holds); the tape grows past it as needed.
    out.tokens.reserve(arena, (bytes.len - sizeof header) / (2 * sizeof(WireRecord)) + 8);
    Vec<uint32_t> open;
    const bool textless = texts == Texts::Optional;
    uint32_t at = sizeof header;
    while (at != bytes.len) {
        if (bytes.len - at >= sizeof(WireRecord) &&
            decode_plain(arena, bytes.ptr + at, bytes.len - at, span_count, out, open, at, textless)) {
            continue;
        }
        if (!decode_record(arena, bytes, at, span_count, out, open, error, input, texts)) {
            return false;
        }
    }
    if (!open.empty()) {
        StrBuf m(arena);
        m << open.size() << " group(s) left open at the end of the stream";
        error = m.str();
        return false;
    }
    return true;
}

}  // namespace quillet::wire
