// A reference-counted handle to one heap value, for the token model's shared
// sequences and literal extras.
//
// It does what the model needs of std::shared_ptr and no more: clone by a
// count increment, tell whether a handle is the only one (copy on write),
// free the value with the last handle. The count lives in the same block as
// the value. It is kept here rather than taken from <memory> because that
// header alone costs about a fifth of a second in every translation unit.
//
// The count is atomic: the compiler may call into the core from several
// threads, and handles to one value may be released on different threads.
#pragma once

#include <cstddef>
#include <utility>

namespace quillet::tt {

template <class T>
class Shared {
public:
    Shared() noexcept = default;
    Shared(const Shared& other) noexcept : box_(other.box_) {
        if (box_ != nullptr) {
            // A new owner needs no ordering: it was handed the value by an
            // existing one.
            __atomic_fetch_add(&box_->refs, 1, __ATOMIC_RELAXED);
        }
    }
    Shared(Shared&& other) noexcept : box_(other.box_) { other.box_ = nullptr; }
    // One assignment for copies and moves: the argument takes the old value
    // and releases it on return.
    Shared& operator=(Shared other) noexcept {
        std::swap(box_, other.box_);
        return *this;
    }
    ~Shared() { release(); }

    // A handle to a new value built from `args`, its only one.
    template <class... Args>
    [[nodiscard]] static Shared make(Args&&... args) {
        Shared s;
        s.box_ = new Box(std::forward<Args>(args)...);
        return s;
    }

    [[nodiscard]] explicit operator bool() const noexcept { return box_ != nullptr; }
    [[nodiscard]] T& operator*() const noexcept { return box_->value; }
    [[nodiscard]] T* operator->() const noexcept { return &box_->value; }

    // True when this is the value's only handle, so that changing the value
    // in place is seen by no one else. The acquire pairs with the release of
    // the handles other threads let go of: their last reads come before our
    // writes.
    [[nodiscard]] bool unique() const noexcept {
        return box_ != nullptr && __atomic_load_n(&box_->refs, __ATOMIC_ACQUIRE) == 1;
    }

    // True when both are handles to the same value (or both empty).
    [[nodiscard]] bool operator==(const Shared& other) const noexcept { return box_ == other.box_; }

private:
    struct Box {
        template <class... Args>
        explicit Box(Args&&... args) : value(std::forward<Args>(args)...) {}
        T value;
        std::size_t refs = 1;
    };

    void release() noexcept {
        // The last owner frees the value after every other owner's use of
        // it: release publishes our uses, acquire sees everyone else's.
        if (box_ != nullptr && __atomic_sub_fetch(&box_->refs, 1, __ATOMIC_ACQ_REL) == 0) {
            delete box_;
        }
        box_ = nullptr;
    }

    Box* box_ = nullptr;
};

}  // namespace quillet::tt
