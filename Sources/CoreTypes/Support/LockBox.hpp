#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace norvane::CoreTypes {

/// A value behind its own mutex, for state touched from callbacks and
/// several threads. The lock is not recursive: the closure must not call out
/// to other services or back into the same box.
template <class T>
class LockBox final {
public:
    LockBox() = default;
    explicit LockBox(T value) : value_(std::move(value)) {}

    template <class F>
    decltype(auto) withLock(F&& f) {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, T&>>,
                      "return a copy: a reference would outlive the lock");
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

    template <class F>
    decltype(auto) withLock(F&& f) const {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, const T&>>,
                      "return a copy: a reference would outlive the lock");
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

    [[nodiscard]] T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    /// Replaces the value and hands back the old one.
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace norvane::CoreTypes
