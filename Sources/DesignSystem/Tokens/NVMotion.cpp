/*
 * Keeps the Reduce Motion flag in one function-local atomic, seeded from the environment on first
 * use and then read or overwritten by the two accessors.
 */
#include "DesignSystem/Tokens/NVMotion.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace norvane::DesignSystem {

namespace {

std::atomic<bool>& reduceMotionSwitch() {
    static std::atomic<bool> on = [] {
        const char* value = std::getenv("NORVANE_REDUCE_MOTION");
        // Exactly "1" turns it on; unset, empty or "true" leaves it off.
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

}  // namespace

bool NVMotion::reduceMotion() {
    return reduceMotionSwitch().load(std::memory_order_relaxed);
}

void NVMotion::setReduceMotion(bool on) {
    reduceMotionSwitch().store(on, std::memory_order_relaxed);
}

}  // namespace norvane::DesignSystem
