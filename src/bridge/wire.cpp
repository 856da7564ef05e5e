// Reading wire streams (see wire.hpp for the format and its rules): the
// call's input, and for tests and fuzzing the core's own answers.
#include "bridge/wire.hpp"

#include "unicode/utf8.hpp"

namespace quillet::bridge {

using tt::Kind;
using tt::Span;
using tt::Token;

namespace {

// proc_macro's punctuation characters, by byte value.
struct PunctTable {
    bool is[256];
};
constexpr PunctTable make_punct_table() noexcept {
    PunctTable t{};
    const char chars[] = "=<>!~+-*/%^&|@.,;:#$?'";
    for (const char c : chars) {
        if (c != 0) {
            t.is[static_cast<uint8_t>(c)] = true;
        }
    }
    return t;
}
constexpr PunctTable kPunct = make_punct_table();

// Reads fields byte-wise from the stream: nothing in it is aligned.
class Reader {
public:
    explicit Reader(Str bytes) noexcept : bytes_(bytes) {}

    [[nodiscard]] uint32_t pos() const noexcept { return pos_; }
    [[nodiscard]] bool at_end() const noexcept { return pos_ == bytes_.len; }
    [[nodiscard]] uint32_t left() const noexcept { return bytes_.len - pos_; }

    // Copies the next sizeof(T) bytes into `value`; false when too few are left.
    template <class T>
    bool read(T& value) noexcept {
        if (left() < sizeof(T)) {
            return false;
        }
        copy_bytes(&value, bytes_.ptr + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    // The next `len` bytes, located where they lie.
    bool text(uint32_t len, Str& out) noexcept {
        if (left() < len) {
            return false;
        }
        out = Str(bytes_.ptr + pos_, len);
        pos_ += len;
        return true;
    }

private:
    Str bytes_;
    uint32_t pos_ = 0;
};

// Sets `error` to `what (record at byte N)`; always false, for `return`.
bool fault(Arena& arena, Str& error, uint32_t record_start, Str what) noexcept {
    StrBuf m(arena);
    m << what << " (record at byte " << record_start << ")";
    error = m.str();
    return false;
}

void push(Arena& arena, tt::Tape& out, Kind kind, uint8_t sub, char ch, Span span, Str text) noexcept {
    const uint32_t index = out.tokens.size();
    out.tokens.push(arena, Token{kind, sub, ch, 0, span, text.len, index + 1, text.ptr});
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

// How many tape records the stream's records make, from the record
// headers alone (texts skipped): a group's close makes none, any other
// record one, an input tree at least one. A malformed stream is counted as
// far as it reads; decoding then reports it. Bounded by the stream's size,
// so a hostile stream cannot make the tape reserve more than it holds.
uint32_t count_records(Str bytes) noexcept {
    Reader reader(bytes);
    WireHeader header{};
    if (!reader.read(header)) {
        return 0;
    }
    uint32_t n = 0;
    while (!reader.at_end()) {
        WireRecord r{};
        WireShown shown{};
        Str text;
        if (!reader.read(r) || (static_cast<Op>(r.op) == Op::ShownString && !reader.read(shown)) ||
            !reader.text(r.len, text)) {
            break;
        }
        n += static_cast<Op>(r.op) == Op::GroupClose ? 0 : 1;
    }
    return n;
}

}  // namespace

bool is_punct_char(uint8_t c) noexcept {
    return kPunct.is[c];
}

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
// the tape; a group's end is set when its close is read.
bool decode(Arena& arena, Str bytes, uint32_t span_count, tt::Tape& out, Str& error, const InputTrees* input) noexcept {
    if (span_count < 2) {
        StrBuf m(arena);
        m << "span count " << span_count << " leaves no room for call and mixed site";
        error = m.str();
        return false;
    }
    Reader reader(bytes);
    WireHeader header{};
    if (!reader.read(header)) {
        error = "stream shorter than its header";
        return false;
    }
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

    out.tokens.clear();
    out.tokens.reserve(arena, count_records(bytes));
    Vec<uint32_t> open;
    while (!reader.at_end()) {
        const uint32_t start = reader.pos();
        WireRecord r{};
        if (!reader.read(r)) {
            return fault(arena, error, start, "truncated record");
        }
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
        const bool has_text = op == Op::Ident || op == Op::Literal || op == Op::ShownString;
        if (!has_text && r.len != 0) {
            return fault(arena, error, start, "text length on an op without text");
        }
        WireShown shown{};
        if (op == Op::ShownString && !reader.read(shown)) {
            return fault(arena, error, start, "truncated shown-token record");
        }
        Str text;
        if (!reader.text(r.len, text)) {
            return fault(arena, error, start, "text runs past the end of the stream");
        }
        if (unicode::invalid_utf8(text) != UINT32_MAX) {
            return fault(arena, error, start, "text is not valid UTF-8");
        }
        switch (op) {
            case Op::GroupOpen:
                if (r.arg0 > 3 || r.arg1 != 0) {
                    return fault(arena, error, start, "bad group delimiter");
                }
                open.push(arena, out.tokens.size());
                push(arena, out, Kind::Group, r.arg0, 0, span, Str());
                break;
            case Op::GroupClose:
                if (open.empty() || r.span != 0 || r.arg0 != 0 || r.arg1 != 0) {
                    return fault(arena, error, start,
                                 open.empty() ? Str("group close without open") : Str("bad group close"));
                }
                out.tokens[open.back()].end = out.tokens.size();
                open.pop();
                break;
            case Op::Ident:
                if (r.arg0 > 1 || r.arg1 != 0 || text.empty()) {
                    return fault(arena, error, start, "bad identifier");
                }
                push(arena, out, Kind::Ident, r.arg0, 0, span, text);
                break;
            case Op::Punct:
                if (!is_punct_char(r.arg0) || r.arg1 > 1) {
                    return fault(arena, error, start, "bad punctuation");
                }
                push(arena, out, Kind::Punct, r.arg1, static_cast<char>(r.arg0), span, Str());
                break;
            case Op::Literal: {
                bool ok = !text.empty();
                if (ok && (r.arg0 != 0 || r.arg1 != 0)) {
                    const LiteralHint h = input != nullptr ? literal_hint(text) : LiteralHint{0, 0};
                    ok = input != nullptr && h.hint == r.arg0 && h.suffix == r.arg1;
                }
                if (!ok) {
                    return fault(arena, error, start, "bad literal");
                }
                push(arena, out, Kind::Literal, 0, 0, span, text);
                break;
            }
            case Op::ShownString: {
                if (r.arg0 != 0 || r.arg1 != 0 || shown.handle >= span_count || shown.offset > text.len ||
                    shown.length > text.len - shown.offset) {
                    return fault(arena, error, start, "bad shown-token record");
                }
                // The literal's source text: the value quoted, as the
                // compiler side writes it when the group is not an input's.
                StrBuf quoted(arena);
                tt::quote_string(quoted, text);
                push(arena, out, Kind::Literal, 0, 0, span, quoted.str());
                break;
            }
            case Op::InputTree: {
                const tt::TokenTree original = input != nullptr ? input->find(r.span) : tt::TokenTree();
                if (original.tape() == nullptr || r.arg0 != 0 || r.arg1 != 0) {
                    return fault(arena, error, start, "bad input-tree reference");
                }
                push_tree(arena, out, original);
                break;
            }
            default: {
                StrBuf m(arena);
                m << "unknown op " << uint32_t{r.op};
                return fault(arena, error, start, m.str());
            }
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

}  // namespace quillet::bridge
