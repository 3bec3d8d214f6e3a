#pragma once

#include <concepts>
#include <optional>
#include <ranges>

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/LayoutPlan.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Model/VirtualDisplayHandle.hpp"
#include "CoreTypes/Uuid.hpp"
#include "GroupEngine/EngineSession.hpp"

namespace norvane::GroupEngine {

/// Finds the live display that a reference or a handle stands for.
struct DisplayResolver {
    DisplayResolver() = delete;

    /// A virtual reference resolves to the first display with our vendor
    /// number and the serial of the reference's id, a physical one to the first display with
    /// an equal `ref`. Points into `topology`; nullptr when there is none.
    static const CoreTypes::LiveDisplay* liveDisplay(const CoreTypes::DisplayRef& ref,
                                                     const CoreTypes::DisplayTopology& topology);

    /// The display of exactly this handle: the one with its display ID, and
    /// only while that display still carries our vendor number and the
    /// serial of its id. Unlike the reference form, this tells apart two live
    /// displays made under one id (an edited display and its predecessor).
    static const CoreTypes::LiveDisplay* liveDisplay(const CoreTypes::VirtualDisplayHandle& handle,
                                                     const CoreTypes::DisplayTopology& topology);

    /// The id a live display was made under: the first of `specIDs`, in
    /// their order, whose serial the display carries. Absent for a display
    /// without our vendor number or when no id matches.
    template <std::ranges::input_range SpecIDs>
    requires std::convertible_to < std::ranges::range_reference_t<SpecIDs>,
    const CoreTypes::Uuid& >
        static std::optional<CoreTypes::Uuid> specID(const CoreTypes::LiveDisplay& display,
                                                     SpecIDs&& specIDs) {
        if (!display.isOurVirtualDisplay()) {
            return std::nullopt;
        }
        for (const CoreTypes::Uuid& id : specIDs) {
            if (CoreTypes::VirtualDisplaySerial::serialNumber(id) == display.serialNumber) {
                return id;
            }
        }
        return std::nullopt;
    }
};

/// Turns a group into a layout plan against the live topology: an origin for
/// every active display, the mode changes the group wants, and its virtual
/// displays taken out of mirroring. Pure apart from engine log lines.
struct ActivationPlanner {
    ActivationPlanner() = delete;

    /// Throws GroupActivationError: `virtualDisplayFailed` when one of the
    /// group's virtual displays is not live, `wouldLeaveZeroDisplays` when
    /// nothing would be placed.
    static CoreTypes::LayoutPlan plan(const CoreTypes::DisplayGroup& group,
                                      const CoreTypes::DisplayTopology& topology);

    /// As above, except that a virtual display with an entry in `handles` stands for
    /// that handle's display only (see DisplayResolver); any other live
    /// display with the same serial is treated as a foreign display.
    static CoreTypes::LayoutPlan plan(const CoreTypes::DisplayGroup& group,
                                      const CoreTypes::DisplayTopology& topology,
                                      const HandleMap& handles);
};

}  // namespace norvane::GroupEngine
