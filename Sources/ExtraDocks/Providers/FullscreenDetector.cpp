/*
 * Decides which screens are covered by comparing the frontmost application's windows with each
 * screen's bounds, afresh at every call. Separately, space changes and application activations are
 * turned into main-queue broadcasts that carry no answer, so a subscriber has to call
 * fullscreenDisplays with its own screens to learn the new state.
 */
#include "ExtraDocks/Providers/FullscreenDetector.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "ExtraDocks/Providers/MainQueuePublication.hpp"

namespace norvane::ExtraDocks {

using CoreTypes::Rect;

std::shared_ptr<FullscreenDetector> FullscreenDetector::make(
    std::shared_ptr<Platform::Workspace> workspace, std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    std::shared_ptr<FullscreenDetector> detector(new FullscreenDetector(std::move(workspace)));
    // Both handlers need the queue, so it is copied into each; moving it would leave the second
    // one with a null queue.
    for (const auto name : {Platform::WorkspaceNotification::activeSpaceDidChange,
                            Platform::WorkspaceNotification::didActivateApplication}) {
        detector->registration_.add(
            std::string(name),
            publishOnMainQueue(detector, &FullscreenDetector::publish, mainQueue));
    }
    return detector;
}

// workspace_ is declared before registration_ and so is initialized first; the notification centre
// must be read from the member because the parameter has been moved from.
FullscreenDetector::FullscreenDetector(std::shared_ptr<Platform::Workspace> workspace)
    : workspace_(std::move(workspace)), registration_(workspace_->notificationCenter()) {}

std::set<CoreTypes::DisplayRef> FullscreenDetector::fullscreenDisplays(
    const std::vector<DockScreen>& screens) {
    const auto frontmost = workspace_->frontmostApplication();
    if (!frontmost) {
        return {};
    }
    std::vector<Rect> windows;
    for (const auto& window : workspace_->onScreenWindows().value_or(std::vector<Platform::WindowInfo>{})) {
        if (window.ownerProcessIdentifier == frontmost->processIdentifier && window.layer == 0 &&
            window.bounds) {
            windows.push_back(*window.bounds);
        }
    }
    std::set<CoreTypes::DisplayRef> covered;
    for (const auto& screen : screens) {
        const Rect& b = screen.coreGraphicsBounds;
        // One window must reach all four edges by itself; two half-screen windows do not add up.
        // On a screen from (0, 0) to (1440, 900), a window from (1, 1) to (1439, 899) covers it,
        // while one whose top is at 25 does not, since 25 > 0 + 2. A window larger than the screen
        // passes too.
        const bool isCovered = std::any_of(windows.begin(), windows.end(), [&b](const Rect& r) {
            return r.minX() <= b.minX() + kEdgeTolerance && r.minY() <= b.minY() + kEdgeTolerance &&
                   r.maxX() >= b.maxX() - kEdgeTolerance && r.maxY() >= b.maxY() - kEdgeTolerance;
        });
        if (isCovered) {
            covered.insert(screen.identity);
        }
    }
    return covered;
}

CoreTypes::Subscription<FullscreenChange> FullscreenDetector::updates() {
    return broadcaster_.subscribe();
}

void FullscreenDetector::publish() {
    broadcaster_.broadcast(FullscreenChange{});
}

}  // namespace norvane::ExtraDocks
