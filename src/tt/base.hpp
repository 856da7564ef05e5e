// What every layer of the core stands on, with no library beneath it: a
// byte view, the host's memory hooks, one arena per call, and the two small
// containers the core needs.
//
// The core is freestanding: it includes only the compiler's own
// <stdint.h> and <stddef.h>, throws nothing and runs no destructor. Every
// object of an expansion lives in the call's Arena and is plain data, so
// copying a record copies a few handles and the whole call's memory goes
// back to the host at once when the call returns.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quillet {

// Bytes located elsewhere (a token's text in the input, a piece of the
// arena): a pointer and a length, never owning.
struct Str {
    const char* ptr = nullptr;
    uint32_t len = 0;

    constexpr Str() noexcept = default;
    constexpr Str(const char* p, uint32_t n) noexcept : ptr(p), len(n) {}
    // From a string literal: `Str("fmt")`. Evaluated as the code is
    // compiled (a function per literal length would reach the optimiser).
    template <uint32_t N>
    consteval Str(const char (&lit)[N]) noexcept : ptr(lit), len(N - 1) {}  // NOLINT(google-explicit-constructor)

    // A NUL-terminated text of unknown length.
    static constexpr Str from_cstr(const char* s) noexcept {
        uint32_t n = 0;
        while (s[n] != 0) {
            ++n;
        }
        return Str(s, n);
    }

    [[nodiscard]] constexpr bool empty() const noexcept { return len == 0; }
    [[nodiscard]] constexpr const char* begin() const noexcept { return ptr; }
    [[nodiscard]] constexpr const char* end() const noexcept { return ptr + len; }
    [[nodiscard]] constexpr char operator[](uint32_t i) const noexcept { return ptr[i]; }
    [[nodiscard]] constexpr char front() const noexcept { return ptr[0]; }
    [[nodiscard]] constexpr char back() const noexcept { return ptr[len - 1]; }

    // Bytes [from, from + n), clamped to the view.
    [[nodiscard]] constexpr Str sub(uint32_t from, uint32_t n = UINT32_MAX) const noexcept {
        if (from > len) {
            from = len;
        }
        if (n > len - from) {
            n = len - from;
        }
        return Str(ptr + from, n);
    }
    [[nodiscard]] constexpr bool starts_with(Str prefix) const noexcept {
        return prefix.len <= len && sub(0, prefix.len) == prefix;
    }
    [[nodiscard]] constexpr bool ends_with(Str suffix) const noexcept {
        return suffix.len <= len && sub(len - suffix.len) == suffix;
    }
    // Index of the first `c` at or after `from`, or UINT32_MAX.
    [[nodiscard]] constexpr uint32_t find(char c, uint32_t from = 0) const noexcept {
        for (uint32_t i = from; i < len; ++i) {
            if (ptr[i] == c) {
                return i;
            }
        }
        return UINT32_MAX;
    }

    [[nodiscard]] constexpr bool operator==(Str other) const noexcept {
        if (len != other.len) {
            return false;
        }
        for (uint32_t i = 0; i < len; ++i) {
            if (ptr[i] != other.ptr[i]) {
                return false;
            }
        }
        return true;
    }
};

// Copies `n` bytes; the core's one memcpy (the compiler's builtin, which
// the C library every host links provides).
inline void copy_bytes(void* to, const void* from, size_t n) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_memcpy(to, from, n);
#else
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < n; ++i) {
        t[i] = f[i];
    }
#endif
}

// ---------------------------------------------------------------------------
// The host: where memory comes from and where a fault is reported. Plain C
// layout, because the compiler side fills it in (see bridge/wire.hpp).

extern "C" {
struct QuilletHost {
    void* ctx;
    // `size` bytes aligned to 16, or null when memory is exhausted.
    void* (*alloc)(void* ctx, size_t size);
    // Hands back a block from `alloc`, with the size it was asked for.
    void (*release)(void* ctx, void* block, size_t size);
    // Reports an internal fault (a broken contract or exhausted memory)
    // and does not return: the host aborts with the message.
    void (*fatal)(void* ctx, const char* message, size_t len);
    // The span covering both handles, or UINT32_MAX when the host cannot
    // join spans (the compiler cannot). May be null: spans never join.
    uint32_t (*join)(void* ctx, uint32_t a, uint32_t b);
    // Grows or shrinks a block from `alloc` to `new_size` bytes, keeping its
    // contents (moved if need be), or gives null and leaves it as it was.
    // May be null: growing then allocates anew and copies. The answer grows
    // this way, so a large one needs no second copy beside it.
    void* (*resize)(void* ctx, void* block, size_t old_size, size_t new_size);
};
}

// Reports `message` through the host and stops; never returns.
[[noreturn]] void fatal(const QuilletHost& host, Str message) noexcept;

// ---------------------------------------------------------------------------
// The arena: every allocation of one call is a bump in it; it is released
// whole, block by block, when the call is done.

class Arena {
public:
    explicit Arena(const QuilletHost& host) noexcept : host_(host), top_(first_), limit_(first_ + sizeof first_) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { release_all(); }

    // `size` bytes aligned to `align` (a power of two, at most 16). Never
    // fails: exhausted memory is a fatal fault.
    void* alloc(size_t size, size_t align = 16) noexcept;
    // Grows the block at `old` (of `old_size` bytes, from this arena) to
    // `new_size`, in place when it is the newest block, else by copying.
    void* grow(void* old, size_t old_size, size_t new_size, size_t align = 16) noexcept;

    template <class T>
    T* alloc_array(size_t n) noexcept {
        return static_cast<T*>(alloc(sizeof(T) * (n == 0 ? 1 : n), alignof(T) < 16 ? alignof(T) : 16));
    }

    // A copy of `text` in the arena.
    Str copy(Str text) noexcept;

    [[nodiscard]] const QuilletHost& host() const noexcept { return host_; }
    [[noreturn]] void fatal(Str message) const noexcept { quillet::fatal(host_, message); }
    // The span joining `a` and `b`, or UINT32_MAX when the host cannot.
    [[nodiscard]] uint32_t join(uint32_t a, uint32_t b) const noexcept {
        return host_.join != nullptr ? host_.join(host_.ctx, a, b) : UINT32_MAX;
    }

    // Bytes handed out so far and blocks taken from the host.
    [[nodiscard]] size_t used() const noexcept { return used_; }

    void release_all() noexcept;

private:
    struct Block {
        Block* prev;
        size_t size;  // bytes of the whole block, this header included
    };

    QuilletHost host_;
    Block* block_ = nullptr;
    unsigned char* top_ = nullptr;
    unsigned char* limit_ = nullptr;
    unsigned char* last_ = nullptr;  // start of the newest allocation
    size_t used_ = 0;
    // The first bytes come from here, inside the arena itself: a small call
    // (most are) asks the host for no memory at all.
    alignas(16) unsigned char first_[2048];
};

// The storage at `data` (room for `cap` elements of `elem` bytes, from
// `arena`) grown to room for `want` elements, more than `cap`; `cap`
// becomes `want`. The old room is copied whole.
void* grow_storage(Arena& arena, void* data, uint32_t& cap, uint32_t want, size_t elem, size_t align) noexcept;

// A growable array in the arena, for plain (trivially copyable) data only:
// growing copies bytes and nothing is ever destroyed. A Vec is itself plain
// data, so records holding one copy as a pointer and two counts.
template <class T>
class Vec {
    static_assert(__is_trivially_copyable(T), "arena arrays hold plain data only");

public:
    Vec() noexcept = default;

    [[nodiscard]] uint32_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] T* begin() noexcept { return data_; }
    [[nodiscard]] T* end() noexcept { return data_ + size_; }
    [[nodiscard]] const T* begin() const noexcept { return data_; }
    [[nodiscard]] const T* end() const noexcept { return data_ + size_; }
    [[nodiscard]] T& operator[](uint32_t i) noexcept { return data_[i]; }
    [[nodiscard]] const T& operator[](uint32_t i) const noexcept { return data_[i]; }
    [[nodiscard]] T& back() noexcept { return data_[size_ - 1]; }
    [[nodiscard]] const T& back() const noexcept { return data_[size_ - 1]; }

    // The growing steps are inlined where they are used, around one
    // compiled growth for every element type (`grow_storage`): a copy of
    // each per element type would cost the build more than the few
    // instructions each call site holds.
    [[gnu::always_inline]] void reserve(Arena& arena, uint32_t n) noexcept {
        if (n > cap_) {
            data_ = static_cast<T*>(grow_storage(arena, data_, cap_, n, sizeof(T), align()));
        }
    }
    [[gnu::always_inline]] void push(Arena& arena, const T& value) noexcept {
        if (size_ == cap_) {
            data_ = static_cast<T*>(grow_storage(arena, data_, cap_, cap_ < 8 ? 8 : cap_ * 2, sizeof(T), align()));
        }
        data_[size_++] = value;
    }
    // Appends `n` elements left as they are, and returns the first.
    [[gnu::always_inline]] T* extend(Arena& arena, uint32_t n) noexcept {
        if (cap_ - size_ < n) {
            const uint32_t want = size_ + n;
            data_ = static_cast<T*>(
                grow_storage(arena, data_, cap_, want < cap_ * 2 ? cap_ * 2 : want, sizeof(T), align()));
        }
        T* first = data_ + size_;
        size_ += n;
        return first;
    }
    void pop() noexcept { --size_; }
    void clear() noexcept { size_ = 0; }
    void truncate(uint32_t n) noexcept {
        if (n < size_) {
            size_ = n;
        }
    }

private:
    static constexpr size_t align() noexcept { return alignof(T) < 16 ? alignof(T) : 16; }
    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
};

// Text built piece by piece in the arena: messages, literal values.
class StrBuf {
public:
    explicit StrBuf(Arena& arena) noexcept : arena_(&arena) {}

    StrBuf& operator<<(Str text) noexcept;
    StrBuf& operator<<(char c) noexcept;
    // Decimal digits.
    StrBuf& operator<<(uint64_t n) noexcept;
    StrBuf& operator<<(uint32_t n) noexcept { return *this << static_cast<uint64_t>(n); }
    StrBuf& operator<<(int n) noexcept;

    // The text so far; stays valid while the arena lives, until more is
    // appended.
    [[nodiscard]] Str str() const noexcept { return Str(bytes_.data(), bytes_.size()); }
    [[nodiscard]] uint32_t size() const noexcept { return bytes_.size(); }
    void truncate(uint32_t n) noexcept { bytes_.truncate(n); }
    [[nodiscard]] Arena& arena() const noexcept { return *arena_; }

private:
    Arena* arena_;
    Vec<char> bytes_;
};

}  // namespace quillet

// Placement construction in arena memory, without the standard <new>: the
// tag type keeps this form apart from the library's own.
namespace quillet {
struct Place {
    void* at;
};
}  // namespace quillet
inline void* operator new(size_t, quillet::Place place) noexcept {
    return place.at;
}
inline void operator delete(void*, quillet::Place) noexcept {}

namespace quillet {
// A new T in the arena, built from `args`.
template <class T, class... Args>
T* make(Arena& arena, Args&&... args) noexcept {
    return new (Place{arena.alloc(sizeof(T), alignof(T) < 16 ? alignof(T) : 16)}) T(static_cast<Args&&>(args)...);
}
}  // namespace quillet

// Internal consistency check: a broken contract is a fatal fault reported
// through the host, never undefined behaviour.
#define QUILLET_CHECK(arena, cond, message) \
    do {                                    \
        if (!(cond)) {                      \
            (arena).fatal(message);         \
        }                                   \
    } while (false)
