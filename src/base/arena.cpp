// The host fault, the arena, its containers' growth and the text buffer.
#include "base/base.hpp"

namespace quillet {

void trap() noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    __debugbreak();
#else
    __builtin_trap();
#endif
    // Keeps the `noreturn` promise if execution resumes after the break, as it can under a
    // debugger.
    for (;;) {
    }
}

void fatal(const QuilletHost& host, Str message) noexcept {
    if (host.fatal != nullptr) {
        host.fatal(host.ctx, message.ptr, message.len);
    }
    // The host promised not to return; if it does, stop here all the same.
    trap();
}

namespace {

// The first block is small, so a small call takes little; each later one
// doubles, up to a cap, so a large call takes few.
constexpr size_t kFirstBlock = size_t{16} * 1024;
constexpr size_t kMaxBlock = size_t{4} * 1024 * 1024;

// The bytes to skip from `p` to the next multiple of `align`.
size_t padding(const unsigned char* p, size_t align) noexcept {
    // With `align` 16, an address ending in 3 gives (16 - 3) & 15 = 13; an aligned one gives 16 &
    // 15 = 0, which is why the outer mask is there.
    return (align - (reinterpret_cast<uintptr_t>(p) & (align - 1))) & (align - 1);
}

}  // namespace

void* Arena::alloc(size_t size, size_t align) noexcept {
    size_t pad = top_ == nullptr ? 0 : padding(top_, align);
    if (top_ == nullptr || size + pad > static_cast<size_t>(limit_ - top_)) {
        // Half the first size, so that the doubling below gives 16 KiB for the first block taken
        // from the host.
        const size_t previous = block_ != nullptr ? block_->size : kFirstBlock / 2;
        size_t block_size = previous < kMaxBlock ? previous * 2 : kMaxBlock;
        // The spare 16 bytes cover the padding, at most 15, so the request fits the new block
        // whatever its alignment.
        const size_t need = sizeof(Block) + size + 16;
        if (block_size < need) {
            block_size = need;
        }
        void* raw = host_.alloc(host_.ctx, block_size);
        if (raw == nullptr) {
            fatal("out of memory during expansion");
        }
        auto* block = static_cast<Block*>(raw);
        block->prev = block_;
        block->size = block_size;
        block_ = block;
        top_ = static_cast<unsigned char*>(raw) + sizeof(Block);
        limit_ = static_cast<unsigned char*>(raw) + block_size;
        pad = padding(top_, align);
    }
    last_ = top_ + pad;
    top_ = last_ + size;
    return last_;
}

void* Arena::grow(void* old, size_t old_size, size_t new_size, size_t align) noexcept {
    // Only the newest allocation can change size in place, since nothing lies after it; this also
    // needs room left in its block.
    if (old != nullptr && old == last_ && new_size <= static_cast<size_t>(limit_ - last_)) {
        top_ = last_ + new_size;
        return old;
    }
    void* fresh = alloc(new_size, align);
    if (old != nullptr && old_size != 0) {
        // Copies the old size in full, so a block that moves must not be shrinking. The old bytes
        // stay untouched until the arena is released.
        copy_bytes(fresh, old, old_size);
    }
    return fresh;
}

void* grow_storage(Arena& arena, void* data, uint32_t& cap, uint32_t want, size_t elem, size_t align) noexcept {
    void* grown = arena.grow(data, elem * size_t{cap}, elem * size_t{want}, align);
    cap = want;
    return grown;
}

Str Arena::copy(Str text) noexcept {
    if (text.empty()) {
        return Str();
    }
    auto* to = static_cast<char*>(alloc(text.len, 1));
    copy_bytes(to, text.ptr, text.len);
    return Str(to, text.len);
}

void Arena::release_all() noexcept {
    while (block_ != nullptr) {
        // Read before the release, because the link lives inside the block being handed back.
        Block* prev = block_->prev;
        host_.release(host_.ctx, block_, block_->size);
        block_ = prev;
    }
    // Back to the inline buffer, so the arena can allocate again; every earlier pointer into it is
    // dead.
    top_ = first_;
    limit_ = first_ + sizeof first_;
    last_ = nullptr;
}

StrBuf& StrBuf::operator<<(Str text) noexcept {
    if (!text.empty()) {
        copy_bytes(bytes_.extend(*arena_, text.len), text.ptr, text.len);
    }
    return *this;
}

StrBuf& StrBuf::operator<<(char c) noexcept {
    bytes_.push(*arena_, c);
    return *this;
}

StrBuf& StrBuf::operator<<(uint64_t n) noexcept {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    uint32_t count = 0;
    // Runs at least once, so 0 prints as "0". Digits come out lowest first: 305 is stored as 5, 0,
    // 3 and reversed below.
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    char* out = bytes_.extend(*arena_, count);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = digits[count - 1 - i];
    }
    return *this;
}

StrBuf& StrBuf::operator<<(int n) noexcept {
    if (n < 0) {
        *this << '-';
        // Widened before negating, since -2147483648 has no positive counterpart in `int`.
        return *this << static_cast<uint64_t>(-static_cast<int64_t>(n));
    }
    return *this << static_cast<uint64_t>(n);
}

}  // namespace quillet
