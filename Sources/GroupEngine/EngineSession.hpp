#pragma once

#include <map>
#include <optional>

#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/VirtualDisplayHandle.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::GroupEngine {

/// Virtual-display handles keyed by the id of the display each was made from.
using HandleMap = std::map<CoreTypes::Uuid, CoreTypes::VirtualDisplayHandle>;

/// What the engine has switched the machine to. Either empty or the result
/// of a successful activation: then `handles` holds one live display per
/// virtual display of `group` and `committedPlan` names only displays that exist.
struct EngineSession {
    std::optional<CoreTypes::DisplayGroup> group{};
    HandleMap handles{};
    std::optional<CoreTypes::LayoutPlan> committedPlan{};

    /// No group, no handles, no plan.
    static const EngineSession& none();

    bool operator==(const EngineSession&) const = default;
};

}  // namespace norvane::GroupEngine
