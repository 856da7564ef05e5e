// Tape building and walking.
#include "tt/tt.hpp"

namespace quillet::tt {

uint32_t TokenStream::size() const noexcept {
    uint32_t n = 0;
    // For `a (b c) d` the group at 1 has end 4, so `i` goes 0, 1, 4, 5 and the count is 3.
    for (uint32_t i = begin_; i < end_; i = tape_->tokens[i].end) {
        ++n;
    }
    return n;
}

TokenTree TokenStream::operator[](uint32_t n) const noexcept {
    uint32_t i = begin_;
    while (n-- > 0) {
        i = tape_->tokens[i].end;
    }
    return TokenTree(tape_, i);
}

void TapeBuilder::push(Kind kind, uint8_t attr, char ch, Span span, Str text) noexcept {
    const uint32_t index = tape_.tokens.size();
    // `index + 1` is final except for a group, whose end close() overwrites.
    tape_.tokens.push(*arena_, Token{kind, attr, ch, 0, span, text.len, index + 1, text.ptr});
}

void TapeBuilder::open(Delimiter delimiter, Span span) noexcept {
    // Must precede the push: the size is still the index the group's record will get.
    open_.push(*arena_, tape_.tokens.size());
    push(Kind::Group, static_cast<uint8_t>(delimiter), 0, span, Str());
}

void TapeBuilder::close() noexcept {
    QUILLET_CHECK(*arena_, !open_.empty(), "tape: a group closed that was never opened");
    // Closing adds no record, so an empty group at 3 ends at 4.
    tape_.tokens[open_.back()].end = tape_.tokens.size();
    open_.pop();
}

}  // namespace quillet::tt
