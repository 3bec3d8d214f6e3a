/*
 * Picks the display under the pointer and moves its brightness by a number of presses, first on
 * the monitor itself and then in software. Each stage answers with an empty optional to pass
 * control on, so a failed hardware read or write falls through to the software path where that
 * works. The hardware path reads the current level from the monitor at each step, while the
 * software path starts from the level it last set.
 */
#include "Composition/Brightness/CursorDisplayBrightnessStepper.hpp"

#include <algorithm>
#include <utility>

namespace norvane::Composition {

using Automation::BrightnessStep;
using CoreTypes::DDCControl;
using CoreTypes::DDCError;
using CoreTypes::DisplayError;
using CoreTypes::LiveDisplay;

namespace {

/// As the platform tests a point against a rectangle: the far edges belong
/// to the neighbour.
bool contains(const CoreTypes::Rect& rect, const CoreTypes::Point& point) {
    // With one display from x 0 to 1920 and the next from 1920 to 3840, a pointer at 1920 matches
    // only the second.
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() &&
           point.y < rect.maxY();
}

}  // namespace

CursorDisplayBrightnessStepper::CursorDisplayBrightnessStepper(
    std::shared_ptr<CoreTypes::DisplayProviding> displays,
    std::shared_ptr<CoreTypes::DDCControlling> ddc, CursorLocation cursorLocation)
    : displays_(std::move(displays)),
      ddc_(std::move(ddc)),
      cursorLocation_(std::move(cursorLocation)) {}

std::optional<BrightnessStep> CursorDisplayBrightnessStepper::step(int presses) {
    std::lock_guard serialised(stepping_);
    const auto target = targetDisplay();
    if (!target) {
        return std::nullopt;
    }
    const auto capabilities = ddc_->capabilities(target->displayID);
    if (capabilities.supportedControls.contains(DDCControl::brightness)) {
        if (const auto level = stepHardware(target->displayID, presses)) {
            return BrightnessStep{*level, target->name};
        }
    }
    if (capabilities.softwareBrightnessFunctional) {
        if (const auto level = stepSoftware(target->displayID, presses)) {
            return BrightnessStep{*level, target->name};
        }
    }
    return std::nullopt;
}

std::optional<LiveDisplay> CursorDisplayBrightnessStepper::targetDisplay() const {
    CoreTypes::DisplayTopology topology;
    try {
        topology = displays_->snapshot();
    } catch (const DisplayError&) {
        return std::nullopt;
    }
    const auto& list = topology.displays;
    if (list.empty()) {
        return std::nullopt;
    }
    const auto pointer = cursorLocation_();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const LiveDisplay& d) { return contains(d.bounds, pointer); });
    // A pointer outside all bounds selects the main display, and failing that the first in the
    // list, which the check above has shown to exist.
    if (it == list.end()) {
        it = std::find_if(list.begin(), list.end(), [](const LiveDisplay& d) { return d.isMain; });
    }
    return it != list.end() ? *it : list.front();
}

std::optional<double> CursorDisplayBrightnessStepper::stepHardware(std::uint32_t displayID,
                                                                   int presses) {
    std::int64_t current = 0;
    try {
        current = ddc_->read(DDCControl::brightness, displayID);
    } catch (const DDCError&) {
        return std::nullopt;
    }
    // From 97, one press up gives 103, held to 100; two presses down give 85.
    const std::int64_t target =
        std::clamp<std::int64_t>(current + kHardwareStep * std::int64_t{presses}, 0, 100);
    // At a bound nothing is written, yet the level is still returned, so the step counts as done
    // and the software path is not tried.
    if (target != current) {
        try {
            ddc_->write(DDCControl::brightness, target, displayID);
        } catch (const DDCError&) {
            return std::nullopt;
        }
    }
    return static_cast<double>(target) / 100.0;
}

std::optional<double> CursorDisplayBrightnessStepper::stepSoftware(std::uint32_t displayID,
                                                                   int presses) {
    // A display not stepped in software before counts as full: one press down gives 0.9375.
    const auto known = softwareLevels_.find(displayID);
    const double current = known != softwareLevels_.end() ? known->second : 1.0;
    // Fifteen presses down from 1.0 reach 0.0625; the sixteenth would give 0 and stops at 0.05.
    const double next = std::clamp(current + kSoftwareStep * presses, kSoftwareFloor, 1.0);
    try {
        // Set even at a bound, so the display shows what the level says.
        ddc_->setSoftwareBrightness(next, displayID);
    } catch (const DDCError&) {
        return std::nullopt;
    }
    // Recorded only once the call has succeeded, so after a failure the next step starts from the
    // last level set.
    softwareLevels_[displayID] = next;
    return next;
}

}  // namespace norvane::Composition
