// What every layer of the core stands on, with no library beneath it: the
// fixed-width types, a byte view, the host's memory hooks, one arena per
// call, the small containers the core needs, and the byte scans.
//
// The core is freestanding: it includes no header at all, not even the
// compiler's own, and throws nothing; the only destructors it runs are
// those that hand memory back to the host (the arena's, a writer's whose
// buffer was not handed over). Its integer types
// are the compiler's own (the same types as the standard library's, so code
// that includes both sees one type), and the only C library function it
// names is memcpy, which every host links. Every object of an expansion
// lives in the call's Arena and is plain data, so copying a record copies a
// few handles and the whole call's memory goes back to the host at once
// when the call returns.
#pragma once

namespace quillet {

// ---------------------------------------------------------------------------
// Fixed-width and size types: the compiler's builtin names for them, which
// are the standard library's types too; MSVC, which has no such names, uses
// its data model's types (the ones its own <stdint.h> names).

#if defined(__UINT32_TYPE__) && defined(__INT64_TYPE__) && defined(__UINTPTR_TYPE__)
using uint8_t = __UINT8_TYPE__;
using uint16_t = __UINT16_TYPE__;
using uint32_t = __UINT32_TYPE__;
using uint64_t = __UINT64_TYPE__;
using int8_t = __INT8_TYPE__;
using int16_t = __INT16_TYPE__;
using int32_t = __INT32_TYPE__;
using int64_t = __INT64_TYPE__;
using uintptr_t = __UINTPTR_TYPE__;
#else
using uint8_t = unsigned char;
using uint16_t = unsigned short;
using uint32_t = unsigned int;
using uint64_t = unsigned long long;
using int8_t = signed char;
using int16_t = short;
using int32_t = int;
using int64_t = long long;
using uintptr_t = decltype(sizeof 0);
#endif
using size_t = decltype(sizeof 0);
using ptrdiff_t = decltype(static_cast<char*>(nullptr) - static_cast<char*>(nullptr));

static_assert(sizeof(uint8_t) == 1 && sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4 && sizeof(uint64_t) == 8);
static_assert(sizeof(int8_t) == 1 && sizeof(int16_t) == 2 && sizeof(int32_t) == 4 && sizeof(int64_t) == 8);
static_assert(static_cast<uint8_t>(-1) == 255 && static_cast<unsigned char>(-1) == 255, "bytes are 8 bits");
static_assert(static_cast<uint32_t>(-1) > 0 && static_cast<uint64_t>(-1) > 0 && static_cast<uintptr_t>(-1) > 0);
static_assert(sizeof(size_t) == sizeof(void*) && sizeof(uintptr_t) == sizeof(void*) &&
              sizeof(ptrdiff_t) == sizeof(void*));

// The largest value of each type.
inline constexpr uint8_t kMaxU8 = 0xFF;
inline constexpr uint16_t kMaxU16 = 0xFFFF;
inline constexpr uint32_t kMaxU32 = 0xFFFFFFFFU;
inline constexpr uint64_t kMaxU64 = ~uint64_t{0};
inline constexpr int8_t kMaxI8 = 0x7F;
inline constexpr int16_t kMaxI16 = 0x7FFF;
inline constexpr int32_t kMaxI32 = 0x7FFFFFFF;
inline constexpr int64_t kMaxI64 = static_cast<int64_t>(kMaxU64 >> 1U);
inline constexpr size_t kMaxSize = ~size_t{0};
inline constexpr ptrdiff_t kMaxPtrdiff = static_cast<ptrdiff_t>(kMaxSize >> 1U);

// "Nothing here": what a search gives when it finds nothing, a table slot
// that holds no entry, a span join the host cannot make. Never a valid
// index, position or handle (no input reaches 4 GiB).
inline constexpr uint32_t kNone = kMaxU32;

// Bytes located elsewhere (a token's text in the input, a piece of the
// arena): a pointer and a length, never owning.
//
// The one-line members here and in the tape's handles (tt.hpp) are
// `gnu::always_inline`: the core is built unoptimised, where each would
// otherwise stay a call (a sixth of a small call's time in the core).
struct Str {
    const char* ptr = nullptr;
    uint32_t len = 0;

    constexpr Str() noexcept = default;
    [[gnu::always_inline]] constexpr Str(const char* p, uint32_t n) noexcept : ptr(p), len(n) {}
    // From a string literal: `Str("fmt")`. Evaluated as the code is
    // compiled (a function per literal length would reach the optimiser).
    template <uint32_t N>
    [[gnu::always_inline]] consteval Str(const char (&lit)[N]) noexcept
        : ptr(lit), len(N - 1) {}  // NOLINT(google-explicit-constructor)

    // A NUL-terminated text of unknown length.
    static constexpr Str from_cstr(const char* s) noexcept {
        uint32_t n = 0;
        while (s[n] != 0) {
            ++n;
        }
        return Str(s, n);
    }

    [[nodiscard, gnu::always_inline]] constexpr bool empty() const noexcept { return len == 0; }
    [[nodiscard, gnu::always_inline]] constexpr const char* begin() const noexcept { return ptr; }
    [[nodiscard, gnu::always_inline]] constexpr const char* end() const noexcept { return ptr + len; }
    [[nodiscard, gnu::always_inline]] constexpr char operator[](uint32_t i) const noexcept { return ptr[i]; }
    [[nodiscard, gnu::always_inline]] constexpr char front() const noexcept { return ptr[0]; }
    [[nodiscard, gnu::always_inline]] constexpr char back() const noexcept { return ptr[len - 1]; }

    // Bytes [from, from + n), clamped to the view.
    [[nodiscard]] constexpr Str sub(uint32_t from, uint32_t n = kMaxU32) const noexcept {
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
    // Index of the first `c` at or after `from`, or kNone.
    [[nodiscard]] constexpr uint32_t find(char c, uint32_t from = 0) const noexcept {
        for (uint32_t i = from; i < len; ++i) {
            if (ptr[i] == c) {
                return i;
            }
        }
        return kNone;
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

// A value or nothing, as plain data: what a look-ahead or an optional
// step yields. Default-constructed it holds nothing.
template <class T>
class Option {
public:
    constexpr Option() noexcept = default;
    [[gnu::always_inline]] constexpr Option(T value) noexcept
        : value_(value), has_(true) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard, gnu::always_inline]] constexpr bool has_value() const noexcept { return has_; }
    [[gnu::always_inline]] constexpr explicit operator bool() const noexcept { return has_; }

    // The value; there must be one.
    [[gnu::always_inline]] constexpr T& operator*() noexcept { return value_; }
    [[gnu::always_inline]] constexpr const T& operator*() const noexcept { return value_; }
    [[gnu::always_inline]] constexpr T* operator->() noexcept { return &value_; }
    [[gnu::always_inline]] constexpr const T* operator->() const noexcept { return &value_; }
    [[gnu::always_inline]] constexpr T& value() noexcept { return value_; }
    [[gnu::always_inline]] constexpr const T& value() const noexcept { return value_; }

    [[nodiscard, gnu::always_inline]] constexpr T value_or(T other) const noexcept { return has_ ? value_ : other; }
    constexpr void reset() noexcept { *this = Option(); }

private:
    T value_{};
    bool has_ = false;
};

}  // namespace quillet

// The C library's memcpy, which MSVC calls by name (GNU-style compilers use
// their builtin, which compiles to the same call or to moves in place).
#if !defined(__GNUC__) && !defined(__clang__)
extern "C" void* __cdecl memcpy(void* to, const void* from, decltype(sizeof 0) n);
#pragma intrinsic(memcpy)
#endif

namespace quillet {

// Copies `n` bytes: the core's one memcpy.
inline void copy_bytes(void* to, const void* from, size_t n) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_memcpy(to, from, n);
#else
    memcpy(to, from, n);
#endif
}

// ---------------------------------------------------------------------------
// The host: where memory comes from and where a fault is reported. Plain C
// layout, because the compiler side fills it in (see entry/entry.hpp).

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
    // The span covering both handles, or kNone when the host cannot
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
    [[gnu::always_inline]] explicit Arena(const QuilletHost& host) noexcept
        : host_(host), top_(first_), limit_(first_ + sizeof first_) {}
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

    [[nodiscard, gnu::always_inline]] const QuilletHost& host() const noexcept { return host_; }
    [[noreturn]] void fatal(Str message) const noexcept { quillet::fatal(host_, message); }
    // The span joining `a` and `b`, or kNone when the host cannot.
    [[nodiscard]] uint32_t join(uint32_t a, uint32_t b) const noexcept {
        return host_.join != nullptr ? host_.join(host_.ctx, a, b) : kNone;
    }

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
    // The first bytes come from here, inside the arena itself: a small call
    // (most are) asks the host for no memory at all.
    alignas(16) unsigned char first_[2048];
};

// Stops the program at once (a trap), where there is no host to report
// through: at an element index past a Vec's end, which only the
// debug-checks build looks for, and after a host's `fatal` that returned.
[[noreturn]] void trap() noexcept;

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

    [[nodiscard, gnu::always_inline]] uint32_t size() const noexcept { return size_; }
    [[nodiscard, gnu::always_inline]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard, gnu::always_inline]] T* data() noexcept { return data_; }
    [[nodiscard, gnu::always_inline]] const T* data() const noexcept { return data_; }
    [[nodiscard, gnu::always_inline]] T* begin() noexcept { return data_; }
    [[nodiscard, gnu::always_inline]] T* end() noexcept { return data_ + size_; }
    [[nodiscard, gnu::always_inline]] const T* begin() const noexcept { return data_; }
    [[nodiscard, gnu::always_inline]] const T* end() const noexcept { return data_ + size_; }
    [[nodiscard]] T& operator[](uint32_t i) noexcept {
        check_index(i);
        return data_[i];
    }
    [[nodiscard]] const T& operator[](uint32_t i) const noexcept {
        check_index(i);
        return data_[i];
    }
    [[nodiscard]] T& back() noexcept {
        check_index(size_ - 1);
        return data_[size_ - 1];
    }
    [[nodiscard]] const T& back() const noexcept {
        check_index(size_ - 1);
        return data_[size_ - 1];
    }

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
    void pop() noexcept {
        check_index(size_ - 1);
        --size_;
    }
    void clear() noexcept { size_ = 0; }
    void truncate(uint32_t n) noexcept {
        if (n < size_) {
            size_ = n;
        }
    }

private:
    [[gnu::always_inline]] static constexpr size_t align() noexcept { return alignof(T) < 16 ? alignof(T) : 16; }
    // An index past the end is a fault that the address sanitizer cannot
    // see (the arena block goes on beyond it), so the debug-checks build
    // stops there.
    void check_index([[maybe_unused]] uint32_t i) const noexcept {
#ifdef QUILLET_DEBUG_CHECKS
        if (i >= size_) {
            trap();
        }
#endif
    }

    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
};

// Text built piece by piece in the arena: messages, literal values.
class StrBuf {
public:
    [[gnu::always_inline]] explicit StrBuf(Arena& arena) noexcept : arena_(&arena) {}

    StrBuf& operator<<(Str text) noexcept;
    StrBuf& operator<<(char c) noexcept;
    // Decimal digits.
    StrBuf& operator<<(uint64_t n) noexcept;
    [[gnu::always_inline]] StrBuf& operator<<(uint32_t n) noexcept { return *this << static_cast<uint64_t>(n); }
    StrBuf& operator<<(int n) noexcept;

    // The text so far; stays valid while the arena lives, until more is
    // appended.
    [[nodiscard, gnu::always_inline]] Str str() const noexcept { return Str(bytes_.data(), bytes_.size()); }
    [[nodiscard, gnu::always_inline]] uint32_t size() const noexcept { return bytes_.size(); }
    void truncate(uint32_t n) noexcept { bytes_.truncate(n); }
    [[nodiscard, gnu::always_inline]] Arena& arena() const noexcept { return *arena_; }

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
inline void* operator new(quillet::size_t, quillet::Place place) noexcept {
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

// The offset of member `m` in struct `s`: the builtin that every compiler
// has, which <stddef.h>'s offsetof names.
#define QUILLET_OFFSETOF(s, m) __builtin_offsetof(s, m)

// Internal consistency check: a broken contract is a fatal fault reported
// through the host, never undefined behaviour.
#define QUILLET_CHECK(arena, cond, message) \
    do {                                    \
        if (!(cond)) {                      \
            (arena).fatal(message);         \
        }                                   \
    } while (false)

namespace quillet {

// ---------------------------------------------------------------------------
// Byte scans over a text, sixteen bytes at a time where the compiler has
// vector types (scan.cpp): the format-string and literal parsers run them
// over every byte of their input, so they are loops of their own rather
// than a call per character. Each gives an index counted from the start of
// `text`, or kNone.

// The first `c` at or after byte `from`.
[[nodiscard]] uint32_t find_byte(Str text, char c, uint32_t from) noexcept;
// The first byte at or after `from` that is `a` or `b`.
[[nodiscard]] uint32_t find_either(Str text, char a, char b, uint32_t from) noexcept;
// How many bytes of `text` are `c`.
[[nodiscard]] uint32_t count_byte(Str text, char c) noexcept;
// The first byte that is not ASCII (0x80 or above).
[[nodiscard]] uint32_t find_non_ascii(Str text) noexcept;

}  // namespace quillet
