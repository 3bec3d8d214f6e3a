#pragma once

#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::CoreTypes {

/// The activation engine's whole public surface. The blocking operations
/// never run on the main thread.
class GroupActivating {
public:
    virtual ~GroupActivating() = default;

    /// A new, independent subscription at every call. It delivers in order
    /// every state entered after it was made (not the present one) and
    /// skips transitions to a state equal to the present one. Destroying
    /// it unsubscribes.
    virtual Subscription<GroupEngineState> state() = 0;

    /// The present state, readable from any thread without waiting for a
    /// running operation.
    [[nodiscard]] virtual GroupEngineState currentState() const = 0;

    /// Activates `group` in stages and ends in `active` for it. Throws
    /// GroupActivationError: `engineBusy` at once while another activation
    /// or a deactivation runs (nothing changes), else the error that stopped
    /// a stage after rolling back and announcing `failed`, or `rollbackFailed`
    /// when the previous arrangement could not be put back (the engine then
    /// rests in `idle`).
    virtual void activate(const DisplayGroup& group) = 0;

    /// Returns from the active group to the plain physical layout and ends in
    /// `idle`. Throws GroupActivationError: `engineBusy` while an activation
    /// or another deactivation runs; `arrangementFailed` (topology unreadable)
    /// or `wouldLeaveZeroDisplays` when the group cannot be let go safely (it
    /// then stays active); `arrangementFailed` when the group was let go but
    /// the physical layout could not be put back (the engine then rests in
    /// `idle`).
    virtual void deactivate() = 0;

    /// A copy of `group` whose displays, main display, layout and modes are
    /// taken from the live displays it can reference. Runs alongside an
    /// activation and changes no state. Throws GroupActivationError:
    /// `arrangementFailed` when the topology cannot be read,
    /// `wouldLeaveZeroDisplays` when no live display can be referenced.
    virtual DisplayGroup captureCurrent(const DisplayGroup& group) = 0;

    /// Emergency path: releases every virtual display the engine owns,
    /// restores the physical layout and ends in `idle`. Never throws; false
    /// when the physical layout could not be put back.
    virtual bool panicRestore() = 0;

    /// The stored copy of `group` changed. Only for the active group does
    /// mode protection take over its modes and protected displays; others
    /// are ignored. Never throws and publishes no state.
    virtual void refreshProtection(const DisplayGroup& group) = 0;
};

}  // namespace norvane::CoreTypes
