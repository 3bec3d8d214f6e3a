#pragma once

#include <mutex>
#include <utility>

namespace norvane::CoreTypes {

/// A value behind its own mutex, for state touched from callbacks and
/// several threads. The closure must not call out to other services.
template <class T>
class LockBox {
public:
    LockBox() = default;
    explicit LockBox(T value) : value_(std::move(value)) {}

    template <class F>
    decltype(auto) withLock(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

    template <class F>
    decltype(auto) withLock(F&& f) const {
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
