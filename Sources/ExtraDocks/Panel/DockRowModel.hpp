#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ExtraDocks/Model/DockConfig.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::ExtraDocks {

/// v to the nearest whole number, halves away from zero. The panel, its
/// view and the hit test all round with this, so they agree to the point.
double dockNearest(double v);

/// A tile's icon: a freedesktop icon name.
using DockIcon = std::string;

/// One tile as drawn.
struct DockPresentationItem {
    /// The position in the row (decimal, from 0), ':', the URL's absolute string.
    std::string id;
    DockItem item;
    /// The URL's last component without its extension.
    std::string name;
    DockIcon icon;
    /// For an app tile, the identifier of the bundle at its URL, if readable.
    std::optional<std::string> bundleIdentifier{};
    bool isRunning = false;

    bool operator==(const DockPresentationItem&) const = default;
};

/// How many tiles, and how many of them are applications.
struct DockRowLayout {
    std::int64_t tileCount = 0;
    std::int64_t applicationCount = 0;

    /// A separator stands between the apps and the rest when there are both.
    [[nodiscard]] bool hasSeparator() const {
        return applicationCount > 0 && applicationCount < tileCount;
    }
    bool operator==(const DockRowLayout&) const = default;
};

/// The tile size and the width of the row's glass.
struct DockMetrics {
    /// Points.
    double tileSize = 48;

    /// The insets at both ends, the tiles, the gaps between them and, with a
    /// separator, its extra width.
    [[nodiscard]] double glassWidth(std::int64_t tileCount, bool hasSeparator) const;

    bool operator==(const DockMetrics&) const = default;
};

/// The tiles' file icons, each looked up once until its URL leaves the row.
/// Main thread only.
class DockIconCache {
public:
    explicit DockIconCache(std::shared_ptr<const Platform::Workspace> workspace);

    DockIcon icon(const FileURL& url);
    /// Keeps only the icons of `urls`.
    void retain(const std::set<FileURL>& urls);
    [[nodiscard]] std::size_t size() const { return icons_.size(); }

private:
    std::shared_ptr<const Platform::Workspace> workspace_;
    std::map<FileURL, DockIcon> icons_;
};

}  // namespace norvane::ExtraDocks
