#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/NumberText.hpp"
#include "DesignSystem/Components/NVDisplayTile.hpp"

namespace norvane::FeatureGroupDetail {

/// One display the editor lists for the selected group: a virtual display of
/// the group, or a connected display when the group includes them.
struct DisplayRow {
    /// `DisplayRefKey` text of `ref`.
    std::string id;
    CoreTypes::DisplayRef ref;
    std::string name;
    DesignSystem::NVDisplayTile::Kind kind = DesignSystem::NVDisplayTile::Kind::external;
    /// The group's description of a virtual display; none on connected rows.
    std::optional<CoreTypes::VirtualDisplaySpec> spec;
    /// The mode the group sets on a connected display.
    std::optional<CoreTypes::DisplayModeInfo> mode;
    bool isProtected = false;
    /// HDR headroom of the live virtual display, only when above 1.
    std::optional<double> headroom;
    /// The live display standing for the row; none for a virtual display
    /// that is not running.
    std::optional<std::uint32_t> liveDisplayID;
    bool isMain = false;
    bool isAsleep = false;
    std::string detail;

    [[nodiscard]] bool isEditable() const { return spec.has_value(); }
    [[nodiscard]] bool isConnected() const { return liveDisplayID.has_value(); }
    [[nodiscard]] bool offersAGroupMode() const { return !spec && liveDisplayID; }
    [[nodiscard]] std::string_view symbolName() const {
        return DesignSystem::NVDisplayTile::symbol(kind);
    }
    [[nodiscard]] CoreTypes::LocalizableText spokenKind() const {
        return DesignSystem::NVDisplayTile::kindText(kind);
    }

    bool operator==(const DisplayRow&) const = default;
};

/// One-line texts describing a display's size and rate.
struct DisplayDetail {
    DisplayDetail() = delete;

    /// "2560 × 1440": pixels halved (rounded down) for HiDPI, no grouping.
    static std::string pointSize(const CoreTypes::VirtualDisplaySpec& spec);
    /// "59.94 Hz": 0 to 2 fraction digits.
    static std::string hertz(
        double value, const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());
    /// "1920 × 1080 · 60 Hz" in points; without the rate when it is 0.
    static std::string mode(
        const CoreTypes::DisplayModeInfo& mode,
        const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());
    /// "2560 × 1440 Retina · 60 Hz"; the rate is always there, 0 included.
    static std::string text(
        const CoreTypes::VirtualDisplaySpec& spec,
        const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());
};

}  // namespace norvane::FeatureGroupDetail
