#include "DisplayKit/ModeList.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvane::DisplayKit {

using CoreTypes::DisplayModeInfo;

namespace {

// In double so that no pixel size can overflow; exact for any real display.
double area(const DisplayModeInfo& m) {
    return static_cast<double>(m.pixelWidth) * static_cast<double>(m.pixelHeight);
}

// A NaN rate sorts last instead of breaking the ordering the sort relies on.
double rateKey(const DisplayModeInfo& m) {
    return std::isnan(m.refreshRate) ? -std::numeric_limits<double>::infinity() : m.refreshRate;
}

}  // namespace

std::vector<DisplayModeInfo> ModeList::normalized(const std::vector<DisplayModeInfo>& modes) {
    std::vector<DisplayModeInfo> unique;
    unique.reserve(modes.size());
    for (const auto& m : modes) {
        if (std::find(unique.begin(), unique.end(), m) == unique.end()) {
            unique.push_back(m);
        }
    }
    std::stable_sort(unique.begin(), unique.end(),
                     [](const DisplayModeInfo& a, const DisplayModeInfo& b) {
                         if (area(a) != area(b)) {
                             return area(a) > area(b);
                         }
                         if (rateKey(a) != rateKey(b)) {
                             return rateKey(a) > rateKey(b);
                         }
                         if (a.pointWidth != b.pointWidth) {
                             return a.pointWidth > b.pointWidth;
                         }
                         return a.pointHeight > b.pointHeight;
                     });
    return unique;
}

}  // namespace norvane::DisplayKit
