/*
 * Builds the answer in one host-allocated buffer: a wire header, then records back to back, each a
 * fixed part followed by its text. Single tokens mostly go through `record`, while `write_stream`
 * walks an input tape and `write_image` replays precompiled runs with holes and literals between
 * them. Positions are kept as byte offsets, because growing may move the buffer. The buffer goes
 * back to the host on destruction unless `release` has handed it over first.
 */
#include "builder/builder.hpp"

namespace quillet::builder {

using wire::Op;
using wire::WireRecord;

namespace {

constexpr uint32_t kFirstCapacity = 4096;

}  // namespace

// The expected size only raises the first allocation: 1000 still gives 4096 bytes, 10000 gives
// 10000. The header is written here, so every record lies after it.
Writer::Writer(Arena& arena, wire::InputTrees input, uint32_t expected_size) noexcept
    : arena_(&arena), input_(input), first_capacity_(expected_size > kFirstCapacity ? expected_size : kFirstCapacity) {
    const wire::WireHeader h{wire::kWireMagic, wire::kWireVersion, 0};
    copy_bytes(reserve(sizeof h), &h, sizeof h);
}

Writer::~Writer() {
    if (data_ != nullptr) {
        const QuilletHost& host = arena_->host();
        host.release(host.ctx, data_, capacity_);
    }
}

// Only `data_` is cleared, which keeps the destructor from freeing the buffer; the size and
// capacity stay readable. No append may follow.
uint8_t* Writer::release() noexcept {
    uint8_t* out = data_;
    data_ = nullptr;
    return out;
}

// Doubles until the request fits: with capacity 4096, size 4000 and `n` 5000, 9000 bytes are
// wanted, so 8192 is passed over for 16384.
void Writer::grow(uint32_t n) noexcept {
    // Summed in 64 bits, since a 32-bit sum could wrap and pass for a small request.
    const uint64_t want = uint64_t{size_} + n;
    uint64_t cap = capacity_ == 0 ? first_capacity_ : uint64_t{capacity_} * 2;
    while (cap < want) {
        cap *= 2;
    }
    if (cap > kMaxU32) {
        arena_->fatal("the expansion is larger than 4 GiB");
    }
    const QuilletHost& host = arena_->host();
    uint8_t* fresh = nullptr;
    // The first buffer has nothing to resize and comes from `alloc`. A host without `resize` gets
    // allocate, copy, release, in that order, as the old bytes are the copy's source.
    if (data_ != nullptr && host.resize != nullptr) {
        fresh = static_cast<uint8_t*>(host.resize(host.ctx, data_, capacity_, cap));
    } else {
        fresh = static_cast<uint8_t*>(host.alloc(host.ctx, cap));
        if (fresh != nullptr && data_ != nullptr) {
            copy_bytes(fresh, data_, size_);
            host.release(host.ctx, data_, capacity_);
        }
    }
    if (fresh == nullptr) {
        arena_->fatal("out of memory while writing the expansion");
    }
    data_ = fresh;
    capacity_ = static_cast<uint32_t>(cap);
}

// The fixed part takes 12 bytes, so the identifier `foo` takes 15 and the next record starts
// unaligned; hence the byte-wise store.
void Writer::record(Op op, uint8_t arg0, uint8_t arg1, Span span, Str text) noexcept {
    const WireRecord r{static_cast<uint8_t>(op), arg0, arg1, 0, span.handle(), text.len};
    uint8_t* at = reserve(sizeof r + text.len);
    store_bytes(at, r);
    if (text.len != 0) {
        copy_bytes(at + sizeof r, text.ptr, text.len);
    }
}

void Writer::punct(char c, Spacing spacing, Span span) noexcept {
    record(Op::Punct, static_cast<uint8_t>(c), static_cast<uint8_t>(spacing), span, Str());
}

// Every character but the last is Joint: `::` becomes a Joint `:` then an Alone one. The operator
// table is consulted only in debug-check builds.
void Writer::op(Str op, Span span) noexcept {
#ifdef QUILLET_DEBUG_CHECKS
    bool known = op.len == 1 && tt::is_punct_char(op[0]);
    for (const Str table_op : kOperators) {
        known = known || op == table_op;
    }
    QUILLET_CHECK(*arena_, known, "unknown operator for the token builder");
#endif
    for (uint32_t i = 0; i < op.len; ++i) {
        punct(op[i], i + 1 < op.len ? Spacing::Joint : Spacing::Alone, span);
    }
}

void Writer::lifetime(Str name, Span span) noexcept {
    punct('\'', Spacing::Joint, span);
    ident(name, span);
}

void Writer::literal(Str text, Span span) noexcept {
    const wire::LiteralHint h = input_.tape != nullptr ? wire::literal_hint(text) : wire::LiteralHint{0, 0};
    record(Op::Literal, h.hint, h.suffix, span, text);
}

// The quoted text need only live until `literal` returns, because `record` copies it into the
// answer.
void Writer::string(Str value, Span span) noexcept {
    StrBuf text(*arena_);
    tt::quote_string(text, value);
    literal(text.str(), span);
}

// The record's length counts `value` alone, not the WireShownToken before it, so a walk over
// records must add that size itself, as `respan_from` does.
void Writer::shown_token(Str value, tt::ShownToken shown, Span span) noexcept {
    const WireRecord r{static_cast<uint8_t>(Op::ShownToken), 0, 0, 0, span.handle(), value.len};
    const wire::WireShownToken s{shown.handle, shown.offset, shown.length};
    uint8_t* at = reserve(sizeof r + sizeof s + value.len);
    copy_bytes(at, &r, sizeof r);
    copy_bytes(at + sizeof r, &s, sizeof s);
    if (value.len != 0) {
        copy_bytes(at + sizeof r + sizeof s, value.ptr, value.len);
    }
}

void Writer::open(Delimiter d, Span span) noexcept {
    record(Op::GroupOpen, static_cast<uint8_t>(d), 0, span, Str());
    ++depth_;
}

void Writer::close() noexcept {
    QUILLET_CHECK(*arena_, depth_ > 0, "builder: a group closed that was never opened");
    --depth_;
    record(Op::GroupClose, 0, 0, Span::call_site(), Str());
}

void Writer::tree(TokenTree tree) noexcept {
    stream(TokenStream(tree.tape(), tree.index(), tree.end()));
}

void Writer::stream(TokenStream stream) noexcept {
    write_stream(stream, nullptr);
}

// The input's own tokens go back as their handles and the span, its groups
// written out at the span; any other stream is written out token by token.
void Writer::stream_respanned(TokenStream stream, Span span) noexcept {
    write_stream(stream, &span);
}

// Walks the flat tape without recursion: a group's contents follow it directly, and `ends`
// remembers where each written-out group must be closed.
void Writer::write_stream(TokenStream stream, const Span* respan) noexcept {
    if (stream.empty()) {
        return;
    }
    const tt::Tape& tape = *stream.tape();
    const bool on_input = &tape == input_.tape;
    // A tree goes back by reference only with its own spans; re-spanned,
    // an input token other than a group goes back by its handle.
    const bool referable = on_input && respan == nullptr;
    // Where each open group ends, innermost last.
    Vec<uint32_t> ends;
    uint32_t i = stream.begin_index();
    const uint32_t end = stream.end_index();
    while (true) {
        // Several groups can end at one index: in `((a))` both end at 3, so two closes are due
        // there. This runs before the end test, or groups reaching the stream's end would stay
        // open.
        while (!ends.empty() && ends.back() == i) {
            ends.pop();
            close();
        }
        if (i >= end) {
            break;
        }
        const tt::Token& t = tape.tokens[i];
        // `referable` first: the common answer's tokens pay one test.
        if ((referable || (on_input && t.kind != tt::Kind::Group)) &&
            input_.find(t.span.handle()) == TokenTree(&tape, i)) {
            if (referable) {
                record(Op::InputTree, 0, 0, t.span, Str());
                // The reference stands for the whole tree, so a group's contents are skipped.
                i = t.end;
                continue;
            }
            const uint32_t handle = t.span.handle();
            // The record carries the new span and its 4-byte payload the token's own handle; the
            // payload is counted in the length, so walks step over it normally.
            const WireRecord r{static_cast<uint8_t>(Op::RespannedToken), 0, 0, 0, respan->handle(), sizeof handle};
            uint8_t* at = reserve(sizeof r + sizeof handle);
            store_bytes(at, r);
            store_bytes(at + sizeof r, handle);
            ++i;
            continue;
        }
        // Otherwise written out, at `*respan` when given. Never a token
        // without its text: the decoder takes one only at its own handle,
        // which `find` names.
        const Span span = respan != nullptr ? *respan : t.span;
        switch (t.kind) {
            case tt::Kind::Group:
                open(t.delimiter(), span);
                // For an empty group this is the next index, so it closes on the next pass.
                ends.push(*arena_, t.end);
                break;
            case tt::Kind::Ident:
                record(Op::Ident, t.attr, 0, span, Str(t.text, t.len));
                break;
            case tt::Kind::Punct:
                record(Op::Punct, static_cast<uint8_t>(t.ch), t.attr, span, Str());
                break;
            case tt::Kind::Literal:
                literal(Str(t.text, t.len), span);
                break;
        }
        ++i;
    }
}

// `from` must be a record boundary, such as a value of `mark`, because each step relies on the
// length read from the record before.
void Writer::respan_from(uint32_t from, Span span) noexcept {
    uint32_t at = from;
    while (at < size_) {
        WireRecord r;
        load_bytes(r, data_ + at);
        QUILLET_CHECK(*arena_, r.op != static_cast<uint8_t>(Op::InputTree),
                      "builder: re-spanning a region that names an input tree");
        if (r.op != static_cast<uint8_t>(Op::GroupClose)) {
            r.span = span.handle();
            store_bytes(data_ + at, r);
        }
        at += sizeof r + r.len + (r.op == static_cast<uint8_t>(Op::ShownToken) ? sizeof(wire::WireShownToken) : 0);
    }
}

// Only the size moves back. `depth_` is untouched, so groups opened since the mark must be closed
// before the reset.
void Writer::reset_to(uint32_t mark) noexcept {
    QUILLET_CHECK(*arena_, mark >= sizeof(wire::WireHeader) && mark <= size_, "builder: reset past the start");
    size_ = mark;
}

// ---------------------------------------------------------------------------
// Templates

void write_stream_piece(const void* what, Writer& w) noexcept {
    w.stream(*static_cast<const TokenStream*>(what));
}

void write_tree_piece(const void* what, Writer& w) noexcept {
    w.tree(*static_cast<const TokenTree*>(what));
}

void write_ident_piece(const void* what, Writer& w) noexcept {
    w.ident(*static_cast<const Ident*>(what));
}

// Groups inside the copied bytes don't change `depth_`, so they must balance by themselves across
// the runs of an image.
uint32_t Writer::raw(const uint8_t* bytes, uint32_t n) noexcept {
    const uint32_t at = size_;
    if (n != 0) {
        copy_bytes(reserve(n), bytes, n);
    }
    return at;
}

// Each run stores only its ends; `b` and `r` carry the previous ones. Adjacent holes give an empty
// run between them, which copies nothing.
void write_image(Writer& w, Span span, const uint8_t* bytes, const uint16_t* record_at, const ImageRun* runs,
                 const Piece* pieces) noexcept {
    uint32_t b = 0;
    uint32_t r = 0;
    for (const ImageRun* run = runs;; ++run) {
        const uint32_t at = w.raw(bytes + b, run->bytes_end - b);
        // The base is fetched after the copy, which may have moved the buffer. Offsets count from
        // the image's start, hence the `- b`: a run from image byte 40 copied to 100 puts the
        // record at 52 at 112.
        if (!span.is_call_site()) {
            // The image spells the call site (0): store the span instead.
            uint8_t* base = w.patch_base() + at - b;
            const uint32_t handle = span.handle();
            for (; r < run->records_end; ++r) {
                // The span follows the record's four one-byte fields, so it lies at offset 4.
                store_bytes(base + record_at[r] + 4, handle);
            }
        }
        // Needed for the call-site span too, where the loop above never advances `r`.
        r = run->records_end;
        b = run->bytes_end;
        switch (run->next) {
            case ImageRun::Hole:
                pieces[run->hole].write(pieces[run->hole].what, w);
                break;
            case ImageRun::Literal:
                // The literal's text lies after the records, in the image.
                w.literal(Str(reinterpret_cast<const char*>(bytes) + run->at, run->len), span);
                break;
            default:
                return;
        }
    }
}

}  // namespace quillet::builder
