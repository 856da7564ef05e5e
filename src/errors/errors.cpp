// Errors: building, combining, the debug form, and the accumulator.
#include "errors/errors.hpp"

namespace quillet {

using tt::Span;

namespace {

// Builds a one-message list node in the arena. The text is copied there, so callers may pass a
// temporary or a buffer they go on changing; `next` keeps its null default, which marks the end of
// the list.
CompileError* message(Arena& arena, Span start, Span end, Str msg) noexcept {
    CompileError* m = make<CompileError>(arena);
    m->basic.start_span = start;
    m->basic.end_span = end;
    m->basic.msg = arena.copy(msg);
    return m;
}

}  // namespace

// `last_` copies `first_`, which works because members are initialised in declaration order and
// `first_` is declared first.
Error::Error(Arena& arena, Span span, Str msg) noexcept : first_(message(arena, span, span, msg)), last_(first_) {}

Error Error::spanned(Arena& arena, const tt::Spans& spans, Str msg) noexcept {
    Error e;
    e.first_ = e.last_ = message(arena, spans.start, spans.end, msg);
    return e;
}

Error Error::with_shown_token(Arena& arena, Span span, Str prefix, tt::TokenTree token, Str suffix) noexcept {
    StrBuf msg(arena);
    msg << prefix;
    // Byte offsets into the finished text: after a 5-byte prefix, a token printing as 7 bytes
    // gives `shown_from` 5 and `shown_len` 7. The suffix must be appended after the length is
    // taken, or it would count as part of the token.
    const uint32_t shown_from = msg.size();
    tt::print(msg, token);
    const uint32_t shown_len = msg.size() - shown_from;
    msg << suffix;
    Error e;
    e.first_ = e.last_ = message(arena, span, span, msg.str());
    // Only a group's display depends on source spacing that the core cannot
    // see; every other token displays here exactly as the compiler shows it.
    const uint32_t handle = token.span().handle();
    if (token.is_group() && token.span().is_input()) {
        e.first_->basic.has_shown_token = true;
        e.first_->basic.shown_token = tt::ShownToken{shown_from, shown_len, handle};
    }
    return e;
}

// Links the lists in constant time without copying messages, so both errors share nodes
// afterwards. The lists must be disjoint: linking a list to itself would form a cycle that
// `count()` never leaves.
void Error::combine(Error other) noexcept {
    if (other.first_ == nullptr) {
        return;
    }
    if (first_ == nullptr) {
        *this = other;
        return;
    }
    // The old tail must be linked before `last_` moves on, or the appended messages would be
    // unreachable.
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

LinearResult& LinearResult::operator=(LinearResult&& other) noexcept {
    if (this != &other) {
        arena_ = other.arena_;
        // `take()` empties `other`, so its destructor check finds nothing left to report.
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

// Pushing A, then B, then C leaves A, B, C in that order, as `combine` appends at the tail.
void LinearResult::push_err(Error err) noexcept {
    if (error_) {
        error_->combine(err);
    } else {
        error_ = err;
    }
}

}  // namespace quillet
