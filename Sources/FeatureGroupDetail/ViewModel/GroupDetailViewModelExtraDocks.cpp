/*
 * Builds the list of displays that can be offered an extra dock: the connected ones in screen
 * order, then those the draft has enabled but that are not connected now. It reads the topology
 * and the draft and changes neither. Connected displays are named by screenName, missing ones by
 * what the draft or their identifier still tells.
 */
#include <algorithm>

#include "CoreTypes/Text/Unicode.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::DisplayRef;
using CoreTypes::DisplayRefKey;
using CoreTypes::LiveDisplay;

namespace {

constexpr const char* kUnnamedPrefix = "Display ";

// The first `count` characters (code points) of `text`.
std::string prefix(std::string_view text, std::size_t count) {
    // Cutting code points instead of bytes never splits a multi-byte character. A shorter text
    // comes back whole.
    auto points = CoreTypes::Unicode::decodeUTF8(text);
    if (points.size() > count) {
        points.resize(count);
    }
    return CoreTypes::Unicode::encodeUTF8(points);
}

}  // namespace

std::vector<ExtraDockDisplayOption> GroupDetailViewModel::extraDockDisplayOptions() const {
    auto connected = topology().displays;
    // Left to right; of two at one left edge, the upper one (y grows down).
    std::stable_sort(connected.begin(), connected.end(),
                     [](const LiveDisplay& a, const LiveDisplay& b) {
                         if (a.bounds.minX() != b.bounds.minX()) {
                             return a.bounds.minX() < b.bounds.minX();
                         }
                         return a.bounds.minY() < b.bounds.minY();
                     });
    std::vector<ExtraDockDisplayOption> options;
    const auto n = connected.size();
    std::set<DisplayRef> connectedRefs;
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<ExtraDockDisplayPosition> position;
        // The position follows the sorted order, not the distance: four displays give left,
        // center, center, right, and two stacked at one left edge still give left and right. A
        // lone display has none.
        if (n > 1) {
            position = i == 0       ? ExtraDockDisplayPosition::left
                       : i == n - 1 ? ExtraDockDisplayPosition::right
                                    : ExtraDockDisplayPosition::center;
        }
        options.push_back({connected[i].ref, screenName(connected[i]), position, true});
        connectedRefs.insert(connected[i].ref);
    }

    // Each ref is paired with its key string, which gives the missing displays a fixed order now
    // that they have no bounds to sort by.
    std::vector<std::pair<std::string, DisplayRef>> missing;
    if (draft()) {
        for (const auto& ref : draft()->extraDockSettings.enabledDisplays) {
            if (!connectedRefs.contains(ref)) {
                missing.emplace_back(DisplayRefKey::string(ref), ref);
            }
        }
    }
    // Byte order of UTF-8 is code point order.
    std::stable_sort(missing.begin(), missing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, ref] : missing) {
        options.push_back({ref, rememberedDisplayName(ref), std::nullopt, false});
    }
    return options;
}

// A virtual display still in the draft keeps its own name. Otherwise an identifier starting
// "3F2504E0-4F89" gives "Display 3F2504E0".
std::string GroupDetailViewModel::rememberedDisplayName(const DisplayRef& ref) const {
    if (const auto* id = ref.virtualID()) {
        if (draft()) {
            for (const auto& spec : draft()->displays) {
                if (spec.id == *id) {
                    return spec.name;
                }
            }
        }
        return kUnnamedPrefix + prefix(id->string(), 8);
    }
    // The dereference relies on a ref without a virtual ID carrying a ColorSync UUID.
    return kUnnamedPrefix + prefix(*ref.colorSyncUUID(), 8);
}

}  // namespace norvane::FeatureGroupDetail
