#include "utils.hpp"

namespace quillet {

LinearResult& LinearResult::operator=(LinearResult&& other) noexcept {
    if (this != &other) {
        arena_ = other.arena_;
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

void LinearResult::push_err(Error err) noexcept {
    if (error_) {
        error_->combine(err);
    } else {
        error_ = err;
    }
}

tt::Ident dummy_ident() noexcept {
    return tt::Ident(Str("__dummy__"), tt::Span::mixed_site());
}

}  // namespace quillet
