#include "bridge/wire.hpp"

#include "lexer/lexer.hpp"

#include <stdexcept>
#include <utility>

namespace quillet::bridge {

using tt::Delimiter;
using tt::Group;
using tt::Ident;
using tt::Literal;
using tt::Punct;
using tt::Spacing;
using tt::Span;
using tt::TokenStream;
using tt::TokenTree;

namespace {

bool is_punct_char(std::uint8_t c) noexcept {
    static constexpr std::string_view chars = "=<>!~+-*/%^&|@.,;:#$?'";
    return c != 0 && chars.find(static_cast<char>(c)) != std::string_view::npos;
}

Span span_of(std::uint32_t handle) noexcept {
    switch (handle) {
        case kCallSiteHandle:
            return Span::call_site();
        case kMixedSiteHandle:
            return Span::mixed_site();
        default:
            return Span::host(handle);
    }
}

std::uint32_t handle_of(Span span) noexcept {
    switch (span.kind()) {
        case tt::SpanKind::MixedSite:
            return kMixedSiteHandle;
        case tt::SpanKind::Host:
            return span.handle();
        case tt::SpanKind::CallSite:
        case tt::SpanKind::Lexed:
            break;
    }
    return kCallSiteHandle;
}

class Reader {
public:
    explicit Reader(ByteView bytes) noexcept : bytes_(bytes) {}

    [[nodiscard]] std::size_t pos() const noexcept { return pos_; }
    [[nodiscard]] bool at_end() const noexcept { return pos_ == bytes_.size(); }
    [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - pos_; }

    // Copies the next sizeof(T) bytes into `value`; false when too few are left.
    template <class T>
    bool read(T& value) noexcept {
        if (left() < sizeof(T)) {
            return false;
        }
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    bool text(std::uint32_t len, std::string_view& out) noexcept {
        if (left() < len) {
            return false;
        }
        out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), len);
        pos_ += len;
        return true;
    }

private:
    ByteView bytes_;
    std::size_t pos_ = 0;
};

struct DecodeFrame {
    std::vector<TokenTree> trees;
    Delimiter delimiter = Delimiter::None;
    Span span;
};

DecodeError fault(std::size_t record_start, std::string_view what) {
    return DecodeError{std::string(what) + " (record at byte " + std::to_string(record_start) + ")"};
}

class Writer {
public:
    // `tokens` counts the top level only: answers nest, so start from a page.
    explicit Writer(std::size_t tokens)
        : out_(sizeof(WireHeader) + at_least(tokens * (sizeof(WireRecord) + 8), 4096)) {}

    void header() {
        const WireHeader h{kWireMagic, kWireVersion, 0};
        put(&h, sizeof h);
    }

    void record(Op op, std::uint8_t arg0, std::uint8_t arg1, std::uint32_t span, std::string_view text) {
        const WireRecord r{static_cast<std::uint8_t>(op), arg0, arg1, 0, span, length(text)};
        put(&r, sizeof r);
        put(text.data(), text.size());
    }

    void shown(std::uint32_t span, const tt::HostTokenDisplay& shown, std::string_view value) {
        const WireRecord r{static_cast<std::uint8_t>(Op::ShownString), 0, 0, 0, span, length(value)};
        const WireShown s{shown.handle, shown.offset, shown.length};
        put(&r, sizeof r);
        put(&s, sizeof s);
        put(value.data(), value.size());
    }

    std::vector<std::uint8_t> take() && {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    static std::size_t at_least(std::size_t n, std::size_t floor) noexcept { return n < floor ? floor : n; }

    static std::uint32_t length(std::string_view text) {
        if (text.size() > UINT32_MAX) {
            throw std::length_error("token text longer than 4 GiB");
        }
        return static_cast<std::uint32_t>(text.size());
    }

    // The buffer is kept at its capacity and `size_` marks its end, so a
    // record costs a bounds check and a copy.
    void put(const void* data, std::size_t n) {
        if (n == 0) {
            return;
        }
        if (out_.size() - size_ < n) {
            out_.resize(at_least(out_.size() * 2, size_ + n));
        }
        std::memcpy(out_.data() + size_, data, n);
        size_ += n;
    }

    std::vector<std::uint8_t> out_;
    std::size_t size_ = 0;
};

// The literal hint of an answer's Literal record (see wire.hpp): what the
// compiler side would find out about the text itself, found here once.
std::pair<std::uint8_t, std::uint8_t> literal_hint(std::string_view text) noexcept {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        const std::string_view body = text.substr(1, text.size() - 2);
        if (body.find_first_of("\\\"\r") == std::string_view::npos) {
            return {kLiteralPlainString, 0};
        }
        return {0, 0};
    }
    // Up to 19 digits, which always fit 64 bits; longer ones get no hint.
    std::size_t end = 0;
    std::uint64_t value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[end] - '0');
        ++end;
    }
    if (end == 0 || end > 19) {
        return {0, 0};
    }
    const std::string_view suffix = text.substr(end);
    for (std::size_t i = 0; i < kIntegerSuffixes.size(); ++i) {
        if (kIntegerSuffixes[i].name == suffix) {
            return value <= kIntegerSuffixes[i].max
                       ? std::pair<std::uint8_t, std::uint8_t>{kLiteralInteger, static_cast<std::uint8_t>(i)}
                       : std::pair<std::uint8_t, std::uint8_t>{0, 0};
        }
    }
    return {0, 0};
}

// `decode`, and for an answer (`input` given) InputTree records and
// literal hints, each of which must be the one the core's encoder writes.
std::variant<TokenStream, DecodeError> decode_stream(ByteView bytes, std::uint32_t span_count,
                                                     const InputTrees* input) {
    if (span_count < 2) {
        return DecodeError{"span count " + std::to_string(span_count) + " leaves no room for call and mixed site"};
    }
    Reader reader(bytes);
    WireHeader header{};
    if (!reader.read(header)) {
        return DecodeError{"stream shorter than its header"};
    }
    if (header.magic != kWireMagic) {
        return DecodeError{"stream does not start with the wire magic"};
    }
    if (header.version != kWireVersion || header.reserved != 0) {
        return DecodeError{"wire version " + std::to_string(header.version) + ", expected " +
                           std::to_string(kWireVersion)};
    }

    std::vector<DecodeFrame> stack(1);
    while (!reader.at_end()) {
        const std::size_t start = reader.pos();
        WireRecord r{};
        if (!reader.read(r)) {
            return fault(start, "truncated record");
        }
        if (r.reserved != 0) {
            return fault(start, "reserved byte set");
        }
        if (r.span >= span_count) {
            return fault(start, "span handle " + std::to_string(r.span) + " out of range");
        }
        const Span span = span_of(r.span);
        const auto op = static_cast<Op>(r.op);
        const bool has_text = op == Op::Ident || op == Op::Literal || op == Op::ShownString;
        if (!has_text && r.len != 0) {
            return fault(start, "text length on an op without text");
        }
        WireShown shown{};
        if (op == Op::ShownString && !reader.read(shown)) {
            return fault(start, "truncated shown-token record");
        }
        std::string_view text;
        if (!reader.text(r.len, text)) {
            return fault(start, "text runs past the end of the stream");
        }
        if (lexer::invalid_utf8(text)) {
            return fault(start, "text is not valid UTF-8");
        }
        std::vector<TokenTree>& trees = stack.back().trees;
        switch (op) {
            case Op::GroupOpen:
                if (r.arg0 > 3 || r.arg1 != 0) {
                    return fault(start, "bad group delimiter");
                }
                stack.push_back(DecodeFrame{{}, static_cast<Delimiter>(r.arg0), span});
                break;
            case Op::GroupClose: {
                if (stack.size() == 1 || r.span != 0 || r.arg0 != 0 || r.arg1 != 0) {
                    return fault(start, stack.size() == 1 ? "group close without open" : "bad group close");
                }
                DecodeFrame done = std::move(stack.back());
                stack.pop_back();
                stack.back().trees.emplace_back(Group(done.delimiter, TokenStream(std::move(done.trees)), done.span));
                break;
            }
            case Op::Ident:
                if (r.arg0 > 1 || r.arg1 != 0 || text.empty()) {
                    return fault(start, "bad identifier");
                }
                if (r.arg0 == 1) {
                    trees.emplace_back(Ident::new_raw(std::string(text), span));
                } else {
                    trees.emplace_back(Ident(std::string(text), span));
                }
                break;
            case Op::Punct:
                if (!is_punct_char(r.arg0) || r.arg1 > 1) {
                    return fault(start, "bad punctuation");
                }
                trees.emplace_back(Punct(static_cast<char>(r.arg0), static_cast<Spacing>(r.arg1), span));
                break;
            case Op::Literal:
                if (text.empty() || ((r.arg0 != 0 || r.arg1 != 0) &&
                                     (input == nullptr || literal_hint(text) != std::pair{r.arg0, r.arg1}))) {
                    return fault(start, "bad literal");
                }
                trees.emplace_back(Literal(std::string(text), span));
                break;
            case Op::ShownString:
                if (r.arg0 != 0 || r.arg1 != 0 || shown.handle >= span_count || shown.offset > text.size() ||
                    shown.length > text.size() - shown.offset) {
                    return fault(start, "bad shown-token record");
                }
                trees.emplace_back(
                    Literal::string(text, tt::HostTokenDisplay{shown.offset, shown.length, shown.handle}, span));
                break;
            case Op::InputTree: {
                const TokenTree* original = input != nullptr ? input->find(r.span) : nullptr;
                if (original == nullptr || r.arg0 != 0 || r.arg1 != 0) {
                    return fault(start, "bad input-tree reference");
                }
                trees.push_back(*original);
                break;
            }
            default:
                return fault(start, "unknown op " + std::to_string(r.op));
        }
    }
    if (stack.size() != 1) {
        return DecodeError{std::to_string(stack.size() - 1) + " group(s) left open at the end of the stream"};
    }
    return TokenStream(std::move(stack.front().trees));
}

}  // namespace

InputTrees::InputTrees(const TokenStream& input, std::uint32_t span_count) : keep_(input), by_handle_(span_count) {
    tt::for_each_tree(keep_, [this](const TokenTree& tree) {
        const Span span = tree.span();
        if (span.kind() == tt::SpanKind::Host && span.handle() < by_handle_.size()) {
            by_handle_[span.handle()] = &tree;
        }
    });
}

namespace {

// The handle of the input tree that `tree` is, unchanged; 0 if none.
std::uint32_t unchanged_input(const TokenTree& tree, const InputTrees& input) noexcept {
    const Span span = tree.span();
    if (span.kind() != tt::SpanKind::Host) {
        return 0;
    }
    const TokenTree* original = input.find(span.handle());
    if (original == nullptr) {
        return 0;
    }
    bool same = false;
    if (const Group* g = tree.group()) {
        const Group* o = original->group();
        // A shared sequence is never changed in place, so sharing it means
        // holding the very same trees.
        same = o != nullptr && o->delimiter() == g->delimiter() && o->span() == span &&
               g->stream().shares_with(o->stream());
    } else if (const Ident* i = tree.ident()) {
        const Ident* o = original->ident();
        same = o != nullptr && o->is_raw() == i->is_raw() && o->name() == i->name();
    } else if (const Punct* p = tree.punct()) {
        const Punct* o = original->punct();
        same = o != nullptr && o->as_char() == p->as_char() && o->spacing() == p->spacing();
    } else if (const Literal* l = tree.literal()) {
        const Literal* o = original->literal();
        same = o != nullptr && !l->shown_token() && !o->shown_token() && o->to_string() == l->to_string();
    }
    return same ? span.handle() : 0;
}

// `encode`, and for an answer (`input` given) the InputTree references and
// the literal hints.
std::vector<std::uint8_t> encode_stream(const TokenStream& stream, const InputTrees* input) {
    Writer w(stream.size());
    w.header();
    struct Frame {
        const TokenTree* next;
        const TokenTree* end;
    };
    std::vector<Frame> stack;
    stack.push_back({stream.begin(), stream.end()});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            if (!stack.empty()) {
                w.record(Op::GroupClose, 0, 0, 0, {});
            }
            continue;
        }
        const TokenTree& t = *f.next++;
        if (input != nullptr) {
            if (const std::uint32_t handle = unchanged_input(t, *input); handle != 0) {
                w.record(Op::InputTree, 0, 0, handle, {});
                continue;
            }
        }
        if (const Group* g = t.group()) {
            w.record(Op::GroupOpen, static_cast<std::uint8_t>(g->delimiter()), 0, handle_of(g->span()), {});
            stack.push_back({g->stream().begin(), g->stream().end()});
        } else if (const Ident* i = t.ident()) {
            w.record(Op::Ident, i->is_raw() ? 1 : 0, 0, handle_of(i->span()), i->name());
        } else if (const Punct* p = t.punct()) {
            w.record(Op::Punct, static_cast<std::uint8_t>(p->as_char()), static_cast<std::uint8_t>(p->spacing()),
                     handle_of(p->span()), {});
        } else if (const Literal* l = t.literal()) {
            if (l->shown_token()) {
                w.shown(handle_of(l->span()), *l->shown_token(), l->string_value());
            } else {
                const auto [hint, suffix] =
                    input != nullptr ? literal_hint(l->to_string()) : std::pair<std::uint8_t, std::uint8_t>{0, 0};
                w.record(Op::Literal, hint, suffix, handle_of(l->span()), l->to_string());
            }
        }
    }
    return std::move(w).take();
}

}  // namespace

std::variant<TokenStream, DecodeError> decode(ByteView bytes, std::uint32_t span_count) {
    return decode_stream(bytes, span_count, nullptr);
}

std::variant<TokenStream, DecodeError> decode_answer(ByteView bytes, std::uint32_t span_count,
                                                     const InputTrees& input) {
    return decode_stream(bytes, span_count, &input);
}

std::vector<std::uint8_t> encode(const TokenStream& stream) {
    return encode_stream(stream, nullptr);
}

std::vector<std::uint8_t> encode_answer(const TokenStream& stream, const InputTrees& input) {
    return encode_stream(stream, &input);
}

Outcome message_outcome(Status status, std::string_view message) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(message.data());
    return Outcome{status, std::vector<std::uint8_t>(p, p + message.size())};
}

}  // namespace quillet::bridge
