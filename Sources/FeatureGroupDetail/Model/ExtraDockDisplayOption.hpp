#pragma once

#include <optional>
#include <string>

#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::FeatureGroupDetail {

/// Where a connected display stands among the connected ones, left to right.
enum class ExtraDockDisplayPosition { left, center, right };

/// One display the extra-dock section offers a toggle for.
struct ExtraDockDisplayOption {
    CoreTypes::DisplayRef id;
    std::string name;
    /// None for a display that is alone or not connected.
    std::optional<ExtraDockDisplayPosition> position;
    bool isConnected = false;

    bool operator==(const ExtraDockDisplayOption&) const = default;
};

}  // namespace norvane::FeatureGroupDetail
