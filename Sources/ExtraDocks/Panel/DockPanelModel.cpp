/*
 * Computes all that one extra dock panel shows from the Dock configuration, the set of running
 * bundle identifiers and the screen. An update runs as a chain in which each step feeds the next:
 * choose the tiles, describe them, count them into a layout, shrink the tile size to the screen,
 * then place the panel. The result is built apart and replaces the stored state at the end. The
 * icon cache is the part that carries over between updates, trimmed to the tiles of the new row.
 */
#include "ExtraDocks/Panel/DockPanelModel.hpp"

#include <algorithm>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"
#include "ExtraDocks/Panel/DockViewGeometry.hpp"

namespace norvane::ExtraDocks {

using CoreTypes::Rect;

namespace {

constexpr double kMinimumTileSize = 16;
// Room kept free at the screen's sides when fitting the row.
constexpr double kScreenMargin = 24;
// The panel reaches this far beyond the glass, half on each side.
constexpr double kPanelMargin = 144;

// The URL's last component without its extension.
std::string tileName(const FileURL& url) {
    auto name = url.lastPathComponent();
    const auto extension = url.pathExtension();
    if (!extension.empty()) {
        name.resize(name.size() - extension.size() - 1);
    }
    return name;
}

/// Keeps the first `DockPanelModel::maxTilesPerSection` applications and
/// other tiles, in their order; returns how many it dropped.
std::size_t capSections(std::vector<DockItem>& items) {
    std::size_t applications = 0;
    std::size_t others = 0;
    const auto before = items.size();
    // The counters are captured by reference, so they stay shared even if the algorithm copies the
    // predicate. With 1200 applications and 5 files, 1000 and 5 stay and 200 is returned.
    std::erase_if(items, [&](const DockItem& item) {
        auto& kept = item.isApplication() ? applications : others;
        return ++kept > DockPanelModel::maxTilesPerSection;
    });
    return before - items.size();
}

}  // namespace

// The icon cache is built from the member `workspace_`, as the parameter has been moved from.
// `workspace_` must therefore stay declared before `iconCache_`.
DockPanelModel::DockPanelModel(std::shared_ptr<const Platform::Workspace> workspace)
    : workspace_(std::move(workspace)), iconCache_(workspace_) {}

// The returned reference is to the stored state, which the next update overwrites; copy it to
// compare old with new.
const DockPanelState& DockPanelModel::update(const DockConfig& config,
                                             const std::set<std::string>& running,
                                             const DockScreen& screen) {
    displayIdentity_ = screen.identity;
    DockPanelState next;
    const auto applications = static_cast<std::size_t>(std::count_if(
        config.items.begin(), config.items.end(), [](const auto& i) { return i.isApplication(); }));
    const std::size_t others = config.items.size() - applications;
    // Counts only the configuration's own tiles, not running apps that are added later. 1200
    // applications and 3 others give 1200 - 1000 + 3 - 3 = 200.
    const std::size_t dropped = applications - std::min(applications, maxTilesPerSection) +
                                others - std::min(others, maxTilesPerSection);
    if (dropped != dropped_ && dropped > 0) {
        CoreTypes::Log::ui().error("extra dock shows %{public}zu of %{public}zu Dock tiles",
                                   config.items.size() - dropped, config.items.size());
    }
    // Stored even when it is 0, so a Dock that shrinks to fit and then grows too large again is
    // logged again.
    dropped_ = dropped;
    next.items = presentationItems(renderedItems(config, running), running);
    next.layout = dockRowLayout(next.items);
    next.tileSize = fittedTileSize(config.tileSize, next.layout, screen.frame.width());
    next.frame = frame(screen.frame, next.layout, next.tileSize);
    state_ = std::move(next);
    return state_;
}

std::vector<DockItem> DockPanelModel::renderedItems(const DockConfig& config,
                                                    const std::set<std::string>& running) const {
    auto items = config.items;
    // Capping before the loop below bounds the number of bundle lookups a huge Dock can cause.
    capSections(items);
    if (!config.showRecents) {
        return items;
    }
    std::set<std::string> inDock;
    for (const auto& item : items) {
        if (const auto* app = item.as<DockItem::App>()) {
            if (auto identifier = workspace_->bundleIdentifier(app->bundleURL.path())) {
                inDock.insert(std::move(*identifier));
            }
        }
    }
    std::vector<DockItem> extras;
    for (const auto& app : workspace_->runningApplications()) {
        // An app must be in both the workspace's list and the caller's `running` set. Without an
        // identifier it could not be compared with the Dock's apps, and without a path there is no
        // URL for a tile.
        if (app.activationPolicy != Platform::ActivationPolicy::regular || !app.bundleIdentifier ||
            !running.contains(*app.bundleIdentifier) || inDock.contains(*app.bundleIdentifier) ||
            !app.bundlePath) {
            continue;
        }
        extras.push_back(DockItem::app(FileURL::fromPath(*app.bundlePath)));
    }
    // When the Dock has no other tiles this is the end, and the extras simply go last.
    const auto firstOther = std::find_if(items.begin(), items.end(),
                                         [](const auto& item) { return !item.isApplication(); });
    std::vector<DockItem> rendered(items.begin(), firstOther);
    rendered.insert(rendered.end(), extras.begin(), extras.end());
    rendered.insert(rendered.end(), firstOther, items.end());
    // The extras may have pushed the applications over the limit again. They follow the Dock's
    // leading apps, so they give way first: 998 such apps and 5 extras leave 3 extras out.
    capSections(rendered);
    return rendered;
}

std::vector<DockPresentationItem> DockPanelModel::presentationItems(
    const std::vector<DockItem>& rendered, const std::set<std::string>& running) {
    std::set<FileURL> urls;
    for (const auto& item : rendered) {
        urls.insert(item.url());
    }
    // Icons of URLs that stay in the row survive, so the loop below asks the workspace only for
    // new ones.
    iconCache_.retain(urls);

    std::vector<DockPresentationItem> items;
    items.reserve(rendered.size());
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const auto& item = rendered[i];
        const auto& url = item.url();
        // The position keeps ids distinct when one URL appears twice. It also means a tile's id
        // changes when the tile moves.
        DockPresentationItem p{.id = std::to_string(i) + ":" + url.absoluteString(),
                               .item = item,
                               .name = tileName(url),
                               .icon = iconCache_.icon(url)};
        if (item.isApplication()) {
            p.bundleIdentifier = workspace_->bundleIdentifier(url.path());
        }
        // Folders and files have no identifier and so never count as running.
        p.isRunning = p.bundleIdentifier && running.contains(*p.bundleIdentifier);
        items.push_back(std::move(p));
    }
    return items;
}

// For 20 tiles without a separator on a screen 1000 wide, 976 is available. Size 48 needs 18 + 960
// + 57 = 1035, 47 needs 1013, 46 needs 993, and 45 needs 16 + 900 + 57 = 973, so the answer is 45.
double DockPanelModel::fittedTileSize(double configured, const DockRowLayout& layout,
                                      double screenWidth) {
    double t = std::max(configured, kMinimumTileSize);
    const double available = screenWidth - kScreenMargin;
    // Size 16 is accepted without a width check, so a very long row may still be wider than the
    // screen.
    while (t > kMinimumTileSize) {
        if (available >= DockMetrics{t}.glassWidth(layout.tileCount, layout.hasSeparator())) {
            break;
        }
        // The lower bound matters for fractional sizes: 16.5 steps to 16, not 15.5.
        t = std::max(t - 1, kMinimumTileSize);
    }
    return t;
}

// Three applications at size 48 have a glass of 168, so the panel is 168 + 144 = 312 wide. On a
// screen 1440 wide starting at 0 its left edge is 720 - 156 = 564.
Rect DockPanelModel::frame(const Rect& screenFrame, const DockRowLayout& layout, double tileSize) {
    const Rect screen = screenFrame.standardized();
    const double glass = DockMetrics{tileSize}.glassWidth(layout.tileCount, layout.hasSeparator());
    const double width = std::min(glass + kPanelMargin, screen.width());
    const double height = DockViewGeometry(tileSize).viewHeight();
    const double middle = screen.origin.x + screen.width() / 2;
    return Rect{{middle - width / 2, screen.origin.y}, {width, height}};
}

}  // namespace norvane::ExtraDocks
