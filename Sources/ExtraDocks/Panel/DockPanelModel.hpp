#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "ExtraDocks/Model/DockConfig.hpp"
#include "ExtraDocks/Model/DockScreen.hpp"
#include "ExtraDocks/Panel/DockRowModel.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::ExtraDocks {

/// What one update of a panel shows and where.
struct DockPanelState {
    std::vector<DockPresentationItem> items{};
    DockRowLayout layout{};
    /// The tile size that fits the screen.
    double tileSize = 48;
    /// The panel in the framework's coordinates (origin at the main screen's
    /// bottom-left corner, y up), at the bottom edge of the screen.
    CoreTypes::Rect frame{};

    bool operator==(const DockPanelState&) const = default;
};

/// The plain half of one extra dock panel: which tiles its row shows, in
/// which order, how large, and where the panel goes. Main thread only.
class DockPanelModel {
public:
    /// The most tiles a row takes of the applications and of the other
    /// tiles, far more than a screen can show; the rest are dropped (and
    /// logged), so a huge Dock file cannot stall the main thread.
    static constexpr std::size_t maxTilesPerSection = 1000;

    explicit DockPanelModel(std::shared_ptr<const Platform::Workspace> workspace);

    /// Rebuilds the row for the inputs and remembers the screen's identity.
    const DockPanelState& update(const DockConfig& config,
                                 const std::set<std::string>& runningBundleIdentifiers,
                                 const DockScreen& screen);
    [[nodiscard]] const DockPanelState& state() const { return state_; }
    /// The screen given at the last update.
    [[nodiscard]] const CoreTypes::DisplayRef& displayIdentity() const { return displayIdentity_; }

    /// The Dock's applications, the running regular applications the Dock
    /// lacks (when recents are shown), then the Dock's other tiles; at most
    /// `maxTilesPerSection` of the applications and of the others.
    [[nodiscard]] std::vector<DockItem> renderedItems(
        const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers) const;
    /// Drops the icons of tiles that left the row, then describes each tile.
    std::vector<DockPresentationItem> presentationItems(
        const std::vector<DockItem>& rendered, const std::set<std::string>& runningBundleIdentifiers);

    /// The configured size (at least 16), shrunk a point at a time, never
    /// below 16, until the glass fits the screen less 24.
    [[nodiscard]] static double fittedTileSize(double configured, const DockRowLayout& layout,
                                               double screenWidth);
    /// The glass and 72 on each side (no wider than the screen), centred on
    /// the screen's bottom edge.
    [[nodiscard]] static CoreTypes::Rect frame(const CoreTypes::Rect& screenFrame,
                                               const DockRowLayout& layout, double tileSize);

    [[nodiscard]] DockIconCache& iconCache() { return iconCache_; }

private:
    std::shared_ptr<const Platform::Workspace> workspace_;
    DockIconCache iconCache_;
    CoreTypes::DisplayRef displayIdentity_{};
    DockPanelState state_{};
    /// Tiles the last update dropped, so that a drop is logged once.
    std::size_t dropped_ = 0;
};

}  // namespace norvane::ExtraDocks
