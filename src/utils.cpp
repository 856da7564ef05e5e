#include "utils.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillet {

LinearResult& LinearResult::operator=(LinearResult&& other) noexcept {
    if (this != &other) {
        LinearResult old(std::move(*this));
        error_ = std::exchange(other.error_, std::nullopt);
        (void)old.take();
    }
    return *this;
}

LinearResult::~LinearResult() {
#ifdef QUILLET_DEBUG_CHECKS
    // Every user takes the gathered errors on every path; one left here would
    // be a report silently lost.
    if (error_) {
        std::fprintf(stderr, "Expected LinearResult to be handled: %s\n", error_->debug().c_str());
        std::abort();
    }
#endif
}

void LinearResult::push_err(Error err) {
    if (error_) {
        error_->combine(std::move(err));
    } else {
        error_ = std::move(err);
    }
}

tt::Ident dummy_ident() {
    return tt::Ident("__dummy__", tt::Span::mixed_site());
}

}  // namespace quillet
