// Reading wire streams (see wire.hpp for the format and its rules): the
// call's input, and for tests and fuzzing the core's own answers.
#include "bridge/wire.hpp"

#include "unicode/utf8.hpp"
#include "utils.hpp"

namespace quillet::bridge {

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

// How many tape records the records from byte `at` on make, from their
// headers alone (texts skipped): a group's close makes none, any other
// record one, an input tree at least one. A malformed stream is counted as
// far as it reads; decoding then reports it. Bounded by the stream's size,
// so a hostile stream cannot make the tape reserve more than it holds.
uint32_t count_records(Str bytes, uint32_t at) noexcept {
    uint32_t n = 0;
    while (bytes.len - at >= sizeof(WireRecord)) {
        WireRecord r{};
        copy_bytes(&r, bytes.ptr + at, sizeof r);
        const uint64_t size =
            uint64_t{sizeof r} + r.len + (static_cast<Op>(r.op) == Op::ShownString ? sizeof(WireShown) : 0);
        if (size > bytes.len - at) {
            break;
        }
        at += static_cast<uint32_t>(size);
        n += static_cast<Op>(r.op) == Op::GroupClose ? 0 : 1;
    }
    return n;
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

// One pass over the records with a stack of the open groups' indices on
// the tape; a group's end is set when its close is read. The records are
// counted first, and the tape's tokens are written straight into room
// reserved for them (an input tree, the one record that makes several,
// makes room for itself).
bool decode(Arena& arena, Str bytes, uint32_t span_count, tt::Tape& out, Str& error, const InputTrees* input) noexcept {
    if (span_count < 2) {
        StrBuf m(arena);
        m << "span count " << span_count << " leaves no room for call and mixed site";
        error = m.str();
        return false;
    }
    WireHeader header{};
    if (bytes.len < sizeof header) {
        error = "stream shorter than its header";
        return false;
    }
    copy_bytes(&header, bytes.ptr, sizeof header);
    if (header.magic != kWireMagic) {
        error = "stream does not start with the wire magic";
        return false;
    }
    if (header.version != kWireVersion || header.reserved != 0) {
        StrBuf m(arena);
        m << "wire version " << uint32_t{header.version} << ", expected " << uint32_t{kWireVersion};
        error = m.str();
        return false;
    }

    uint32_t left = count_records(bytes, sizeof header);  // tokens still to come, at least
    out.tokens.clear();
    Token* tokens = out.tokens.extend(arena, left);
    uint32_t n = 0;  // tokens written
    Vec<uint32_t> open;
    uint32_t at = sizeof header;
    while (at != bytes.len) {
        const uint32_t start = at;
        WireRecord r{};
        if (bytes.len - at < sizeof r) {
            out.tokens.truncate(n);
            return fault(arena, error, start, "truncated record");
        }
        copy_bytes(&r, bytes.ptr + at, sizeof r);
        at += sizeof r;
        if (r.reserved != 0) {
            out.tokens.truncate(n);
            return fault(arena, error, start, "reserved byte set");
        }
        if (r.span >= span_count) {
            out.tokens.truncate(n);
            StrBuf m(arena);
            m << "span handle " << r.span << " out of range";
            return fault(arena, error, start, m.str());
        }
        const Span span = Span::host(r.span);
        const auto op = static_cast<Op>(r.op);
        const bool has_text = op == Op::Ident || op == Op::Literal || op == Op::ShownString;
        if (!has_text && r.len != 0) {
            out.tokens.truncate(n);
            return fault(arena, error, start, "text length on an op without text");
        }
        WireShown shown{};
        if (op == Op::ShownString) {
            if (bytes.len - at < sizeof shown) {
                out.tokens.truncate(n);
                return fault(arena, error, start, "truncated shown-token record");
            }
            copy_bytes(&shown, bytes.ptr + at, sizeof shown);
            at += sizeof shown;
        }
        if (bytes.len - at < r.len) {
            out.tokens.truncate(n);
            return fault(arena, error, start, "text runs past the end of the stream");
        }
        const Str text(bytes.ptr + at, r.len);
        at += r.len;
        // An ASCII run is valid UTF-8 and ends on a character's boundary: only
        // the rest from the first other byte on is checked.
        const uint32_t ascii = r.len != 0 ? find_non_ascii(text) : kNoByte;
        if (ascii != kNoByte && unicode::invalid_utf8(text.sub(ascii)) != UINT32_MAX) {
            out.tokens.truncate(n);
            return fault(arena, error, start, "text is not valid UTF-8");
        }
        bool ok = true;
        Str what;
        // The token this record makes, if it makes one.
        bool emits = true;
        Kind kind = Kind::Punct;
        uint8_t sub = 0;
        char ch = 0;
        Str token_text;
        switch (op) {
            case Op::GroupOpen:
                if (r.arg0 > 3 || r.arg1 != 0) {
                    ok = false;
                    what = "bad group delimiter";
                    break;
                }
                open.push(arena, n);
                kind = Kind::Group;
                sub = r.arg0;
                break;
            case Op::GroupClose:
                if (open.empty() || r.span != 0 || r.arg0 != 0 || r.arg1 != 0) {
                    ok = false;
                    what = open.empty() ? Str("group close without open") : Str("bad group close");
                    break;
                }
                tokens[open.back()].end = n;
                open.pop();
                emits = false;
                break;
            case Op::Ident:
                if (r.arg0 > 1 || r.arg1 != 0 || text.empty()) {
                    ok = false;
                    what = "bad identifier";
                    break;
                }
                kind = Kind::Ident;
                sub = r.arg0;
                token_text = text;
                break;
            case Op::Punct:
                if (!tt::is_punct_char(static_cast<char>(r.arg0)) || r.arg1 > 1) {
                    ok = false;
                    what = "bad punctuation";
                    break;
                }
                sub = r.arg1;
                ch = static_cast<char>(r.arg0);
                break;
            case Op::Literal: {
                ok = !text.empty();
                if (ok && (r.arg0 != 0 || r.arg1 != 0)) {
                    const LiteralHint h = input != nullptr ? literal_hint(text) : LiteralHint{0, 0};
                    ok = input != nullptr && h.hint == r.arg0 && h.suffix == r.arg1;
                }
                if (!ok) {
                    what = "bad literal";
                    break;
                }
                kind = Kind::Literal;
                token_text = text;
                break;
            }
            case Op::ShownString: {
                if (r.arg0 != 0 || r.arg1 != 0 || shown.handle >= span_count || shown.offset > text.len ||
                    shown.length > text.len - shown.offset) {
                    ok = false;
                    what = "bad shown-token record";
                    break;
                }
                // The literal's source text: the value quoted, as the
                // compiler side writes it when the group is not an input's.
                StrBuf quoted(arena);
                tt::quote_string(quoted, text);
                kind = Kind::Literal;
                token_text = quoted.str();
                break;
            }
            case Op::InputTree: {
                const tt::TokenTree original = input != nullptr ? input->find(r.span) : tt::TokenTree();
                if (original.tape() == nullptr || r.arg0 != 0 || r.arg1 != 0) {
                    ok = false;
                    what = "bad input-tree reference";
                    break;
                }
                // Room for the tree and for every record after it.
                out.tokens.truncate(n);
                push_tree(arena, out, original);
                n = out.tokens.size();
                --left;
                tokens = out.tokens.extend(arena, left) - n;
                emits = false;
                break;
            }
            default: {
                StrBuf m(arena);
                m << "unknown op " << uint32_t{r.op};
                ok = false;
                what = m.str();
                break;
            }
        }
        if (!ok) {
            out.tokens.truncate(n);
            return fault(arena, error, start, what);
        }
        if (emits) {
            tokens[n] = Token{kind, sub, ch, 0, span, token_text.len, n + 1, token_text.ptr};
            ++n;
            --left;
        }
    }
    out.tokens.truncate(n);
    if (!open.empty()) {
        StrBuf m(arena);
        m << open.size() << " group(s) left open at the end of the stream";
        error = m.str();
        return false;
    }
    return true;
}

}  // namespace quillet::bridge
