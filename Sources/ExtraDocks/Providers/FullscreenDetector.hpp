#pragma once

#include <memory>
#include <set>
#include <vector>

#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::ExtraDocks {

/// Which screens a window of the frontmost application covers, as a
/// full-screen application does. Signals after every space change and every
/// application activation, from its construction on, one element per
/// notification from the main queue. Main thread only.
class FullscreenDetector final : public FullscreenDetecting {
public:
    /// A window covers a screen when it reaches each of its edges to within this.
    static constexpr double kEdgeTolerance = 2.0;

    static std::shared_ptr<FullscreenDetector> make(std::shared_ptr<Platform::Workspace> workspace,
                                                    std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    /// The identities of those of `screens` (by their window-server bounds)
    /// that a layer-0 window of the frontmost application covers; empty
    /// without a frontmost application or window list.
    [[nodiscard]] std::set<CoreTypes::DisplayRef> fullscreenDisplays(
        const std::vector<DockScreen>& screens) override;
    [[nodiscard]] CoreTypes::Subscription<FullscreenChange> updates() override;

private:
    explicit FullscreenDetector(std::shared_ptr<Platform::Workspace> workspace);
    void publish();

    std::shared_ptr<Platform::Workspace> workspace_;
    CoreTypes::Broadcaster<FullscreenChange> broadcaster_;
    Platform::ObserverRegistration registration_;
};

}  // namespace norvane::ExtraDocks
