/*
 * Supplies the row's width arithmetic and a cache of tile icons keyed by file URL. The cache asks
 * the workspace on the first request for a URL and repeats that answer until retain drops the
 * entry.
 */
#include "ExtraDocks/Panel/DockRowModel.hpp"

#include <cmath>
#include <utility>

namespace norvane::ExtraDocks {

double dockNearest(double v) {
    return std::round(v);
}

// At size 48, five tiles with a separator take 18 + 5 * 48 + 4 * 3 = 270, plus 3 + 2 * 10 + 1 =
// 24, so 294.
double DockMetrics::glassWidth(std::int64_t tileCount, bool hasSeparator) const {
    const double t = tileSize;
    const double inset = dockNearest(0.18 * t);
    // An empty row is two insets wide; the general formula would subtract a gap here.
    if (tileCount < 1) {
        return 2 * inset;
    }
    const double gap = dockNearest(0.0625 * t);
    const auto n = static_cast<double>(tileCount);
    double width = 2 * inset + n * t + (n - 1) * gap;
    if (hasSeparator) {
        width += gap + 2 * dockNearest(0.2 * t) + 1;
    }
    return width;
}

DockIconCache::DockIconCache(std::shared_ptr<const Platform::Workspace> workspace)
    : workspace_(std::move(workspace)) {}

DockIcon DockIconCache::icon(const FileURL& url) {
    if (const auto it = icons_.find(url); it != icons_.end()) {
        return it->second;
    }
    auto icon = workspace_->iconForFile(url.path());
    // Any answer is kept, even an empty name, so it is not asked for again.
    icons_.emplace(url, icon);
    return icon;
}

void DockIconCache::retain(const std::set<FileURL>& urls) {
    std::erase_if(icons_, [&](const auto& entry) { return !urls.contains(entry.first); });
}

}  // namespace norvane::ExtraDocks
