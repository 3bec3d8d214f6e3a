#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "ExtraDocks/Model/DockConfig.hpp"
#include "ExtraDocks/Model/DockScreen.hpp"

namespace norvane::ExtraDocks {

// The six contracts the extra-dock coordinator consumes. Every member is
// called on the main thread. Each `updates()` call is a new subscription that
// delivers later changes only, never the value current when it subscribed,
// and ends when the subscription is dropped.

/// The screens that can carry a panel.
class DockScreenProviding {
public:
    virtual ~DockScreenProviding() = default;
    /// Computed afresh at each call, in the platform's screen order.
    [[nodiscard]] virtual std::vector<DockScreen> current() = 0;
    /// Each element is the full new list.
    [[nodiscard]] virtual CoreTypes::Subscription<std::vector<DockScreen>> updates() = 0;
};

/// The native Dock's layout.
class DockConfigProvider {
public:
    virtual ~DockConfigProvider() = default;
    /// The layout last read, without waiting for the file.
    [[nodiscard]] virtual DockConfig current() const = 0;
    /// Each element is a full layout.
    [[nodiscard]] virtual CoreTypes::Subscription<DockConfig> updates() = 0;
    /// Arms the watch and reads the file before it returns.
    virtual void start() = 0;
    /// Ends the watch; harmless when not started.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isWatching() const = 0;
};

/// The bundle identifiers of the running applications.
class RunningAppsTracking {
public:
    virtual ~RunningAppsTracking() = default;
    /// The full set at each call.
    [[nodiscard]] virtual std::set<std::string> current() const = 0;
    /// Delivers only while started.
    [[nodiscard]] virtual CoreTypes::Subscription<std::set<std::string>> updates() = 0;
    virtual void start() = 0;
    /// Harmless when not started.
    virtual void stop() = 0;
};

/// An element of `FullscreenDetecting::updates`: the answer may have changed.
struct FullscreenChange {
    bool operator==(const FullscreenChange&) const = default;
};

/// Which screens a full-screen window covers. Observes from construction on.
class FullscreenDetecting {
public:
    virtual ~FullscreenDetecting() = default;
    /// Computed afresh; only identities of the given screens.
    [[nodiscard]] virtual std::set<CoreTypes::DisplayRef> fullscreenDisplays(
        const std::vector<DockScreen>& screens) = 0;
    [[nodiscard]] virtual CoreTypes::Subscription<FullscreenChange> updates() = 0;
};

/// One extra dock panel on one display.
class DockPanelControlling {
public:
    virtual ~DockPanelControlling() = default;
    /// The display the panel was made for.
    [[nodiscard]] virtual CoreTypes::DisplayRef displayIdentity() const = 0;
    /// Re-renders with the inputs and re-places the panel on the screen; the
    /// inputs may be unchanged.
    virtual void update(const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers,
                        const DockScreen& screen) = 0;
    /// Takes the panel off screen for good; called once, after the owner
    /// dropped the panel from its table.
    virtual void close() = 0;
};

/// Makes panels.
class DockPanelBuilding {
public:
    virtual ~DockPanelBuilding() = default;
    /// A panel already shown on `screen` with the inputs.
    [[nodiscard]] virtual std::shared_ptr<DockPanelControlling> makePanel(
        const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers,
        const DockScreen& screen) = 0;
};

}  // namespace norvane::ExtraDocks
