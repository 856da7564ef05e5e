/*
 * Builds errors as singly linked lists of arena nodes and turns them into output tokens. The
 * constructor and both factories produce a one-node list through a shared helper, and combining
 * relinks existing nodes, so copies of an error share nodes and must not outlive the arena. Head
 * and tail are either both null or both set. Counting, indexing, printing and emitting walk from
 * the head, which keeps messages in the order they were combined.
 */
#include "error.hpp"

namespace quillet {

using tt::Delimiter;
using tt::Span;

namespace {

// Copies the text into the arena, so callers may pass a temporary; `next` stays null, making the
// node a complete list.
CompileError* message(Arena& arena, Span start, Span end, Str msg) noexcept {
    CompileError* m = make<CompileError>(arena);
    m->basic.start_span = start;
    m->basic.end_span = end;
    m->basic.msg = arena.copy(msg);
    return m;
}

}  // namespace

Error::Error(Arena& arena, Span span, Str msg) noexcept : first_(message(arena, span, span, msg)), last_(first_) {}

Error Error::spanned(Arena& arena, const Spans& spans, Str msg) noexcept {
    Error e;
    e.first_ = e.last_ = message(arena, spans.start, spans.end, msg);
    return e;
}

Error Error::showing_token(Arena& arena, Span span, Str prefix, tt::TokenTree token, Str suffix) noexcept {
    StrBuf msg(arena);
    msg << prefix;
    // Byte offsets into the finished message: after a 4-byte prefix, a token printed in 3 bytes is
    // recorded as start 4, length 3.
    const uint32_t shown_from = msg.size();
    tt::print(msg, token);
    const uint32_t shown_len = msg.size() - shown_from;
    msg << suffix;
    Error e;
    e.first_ = e.last_ = message(arena, span, span, msg.str());
    // Only a group's display depends on source spacing that the core cannot
    // see; every other token displays here exactly as the compiler shows it.
    const uint32_t handle = token.span().handle();
    if (token.is_group() && handle >= 2) {
        e.first_->basic.has_shown_token = true;
        e.first_->basic.shown_token = tt::HostTokenDisplay{shown_from, shown_len, handle};
    }
    return e;
}

// Takes constant time through the tail pointer. The two lists must share no nodes: appending a
// list to itself would close a cycle and the walks would not end.
void Error::combine(Error other) noexcept {
    if (other.first_ == nullptr) {
        return;
    }
    // An empty list has no tail to link from, so both pointers are taken over.
    if (first_ == nullptr) {
        *this = other;
        return;
    }
    last_->next = other.first_;
    last_ = other.last_;
}

uint32_t Error::count() const noexcept {
    uint32_t n = 0;
    for (const CompileError* m = first_; m != nullptr; m = m->next) {
        ++n;
    }
    return n;
}

const CompileError& Error::operator[](uint32_t n) const noexcept {
    const CompileError* m = first_;
    while (n-- > 0) {
        m = m->next;
    }
    return *m;
}

namespace {

void debug_span(StrBuf& out, Span span) noexcept {
    if (span.is_call_site()) {
        out << Str("CallSite");
    } else if (span.is_mixed_site()) {
        out << Str("MixedSite");
    } else {
        out << Str("Host(") << span.handle() << ')';
    }
}

}  // namespace

void Error::debug(StrBuf& out) const noexcept {
    out << Str("Error { messages: [");
    for (const CompileError* m = first_; m != nullptr; m = m->next) {
        if (m != first_) {
            out << Str(", ");
        }
        out << Str("Basic { start_span: ");
        debug_span(out, m->basic.start_span);
        out << Str(", end_span: ");
        debug_span(out, m->basic.end_span);
        out << Str(", msg: ");
        tt::quote_string(out, m->basic.msg);
        out << Str(" }");
    }
    out << Str("] }");
}

void Error::to_compile_error(builder::Writer& out) const noexcept {
    for (const CompileError* m = first_; m != nullptr; m = m->next) {
        const CompileError::Basic& b = m->basic;
        out.open(Delimiter::Parenthesis, b.end_span);
        out.ident("compile_error", b.start_span);
        out.punct('!', b.start_span);
        out.open(Delimiter::Parenthesis, b.end_span);
        // The recorded offsets index `msg`, so its text must stay as it was built.
        if (b.has_shown_token) {
            out.shown_string(b.msg, b.shown_token, b.end_span);
        } else {
            out.string(b.msg, b.end_span);
        }
        out.close();
        out.close();
    }
}

}  // namespace quillet
