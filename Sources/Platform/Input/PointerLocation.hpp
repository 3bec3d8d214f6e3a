#pragma once

#include <mutex>

#include "CoreTypes/Geometry.hpp"

namespace norvane::Platform {

/// Where the pointer is, as the application framework reports it: in global
/// coordinates with the origin at the bottom-left corner of the main screen
/// and y growing upwards. Thread-safe.
class PointerLocating {
public:
    virtual ~PointerLocating() = default;
    [[nodiscard]] virtual CoreTypes::Point location() const = 0;
};

/// A pointer that stays where it is put.
class SimulatedPointerLocation final : public PointerLocating {
public:
    explicit SimulatedPointerLocation(CoreTypes::Point start = {}) : location_(start) {}

    [[nodiscard]] CoreTypes::Point location() const override {
        std::lock_guard lock(mutex_);
        return location_;
    }
    void set(CoreTypes::Point location) {
        std::lock_guard lock(mutex_);
        location_ = location;
    }

private:
    mutable std::mutex mutex_;
    CoreTypes::Point location_;
};

}  // namespace norvane::Platform
