/*
 * Stores the last policy, key window and badge asked for, and counts activations and key-window
 * requests, for the header's getters to read.
 */
#include "Platform/Application/SimulatedApplication.hpp"

namespace norvane::Platform {

void SimulatedApplication::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
}

void SimulatedApplication::activateIgnoringOtherApps() {
    ++activations_;
}

void SimulatedApplication::makeKeyAndOrderFront(std::uint64_t window) {
    keyWindow_ = window;
    ++keyWindowCount_;
}

void SimulatedApplication::setDockBadge(const std::string& label) {
    badge_ = label;
}

}  // namespace norvane::Platform
