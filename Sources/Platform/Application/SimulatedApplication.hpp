/*
 * Implements the application interface in memory: requests change only private fields, which the
 * getters read back, and the window list is whatever setWindows was given last.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Application/Application.hpp"

namespace norvane::Platform {

/// An application that records what was asked of it. It starts as a
/// menu-bar app without windows.
class SimulatedApplication final : public Application {
public:
    void setActivationPolicy(ActivationPolicy policy) override;
    void activateIgnoringOtherApps() override;
    [[nodiscard]] std::vector<ApplicationWindow> windows() const override { return windows_; }
    void makeKeyAndOrderFront(std::uint64_t window) override;
    void setDockBadge(const std::string& label) override;

    // Replaces the whole list, and windows() then returns it in this order. keyWindow_ stays as it
    // was, even if its window is not in the new list.
    void setWindows(std::vector<ApplicationWindow> windows) { windows_ = std::move(windows); }

    [[nodiscard]] ActivationPolicy activationPolicy() const { return policy_; }
    [[nodiscard]] std::size_t activationCount() const { return activations_; }
    /// The window made key last, if any.
    [[nodiscard]] std::optional<std::uint64_t> keyWindow() const { return keyWindow_; }
    // Counts requests, not distinct windows: asking for the same window twice gives 2.
    [[nodiscard]] std::size_t keyWindowCount() const { return keyWindowCount_; }
    [[nodiscard]] const std::string& dockBadge() const { return badge_; }

private:
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::size_t activations_ = 0;
    std::vector<ApplicationWindow> windows_;
    std::optional<std::uint64_t> keyWindow_;
    std::size_t keyWindowCount_ = 0;
    std::string badge_;
};

}  // namespace norvane::Platform
