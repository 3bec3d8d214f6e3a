#pragma once

#include <cstdint>
#include <stop_token>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Model/VirtualDisplayAvailability.hpp"
#include "CoreTypes/Model/VirtualDisplayHandle.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

namespace norvane::CoreTypes {

/// Makes, keeps and lets go of the system's virtual displays. `create` and
/// `releaseOrphans` wait on the platform: call them off the main thread.
class VirtualDisplayManaging {
public:
    virtual ~VirtualDisplayManaging() = default;

    /// Fixed when the implementation is made. Readable from any thread
    /// without waiting for a running create or release.
    [[nodiscard]] virtual VirtualDisplayAvailability availability() const = 0;

    /// Makes a display from `spec` and returns once it is listed as active,
    /// mirrors nothing and runs at the asked-for full pixel size; it carries our
    /// vendor number and a serial number taken from `spec.id`. May take tens
    /// of seconds; a stop request ends the waits early and the last check
    /// decides.
    ///
    /// Throws VirtualDisplayError (apiUnavailable, unsupportedOSVersion,
    /// invalidSpec, creationFailed, notActiveAfterCreation,
    /// configurationRejected) and then leaves no display behind.
    virtual VirtualDisplayHandle create(const VirtualDisplaySpec& spec,
                                        std::stop_token stop = {}) = 0;

    /// Lets the display go. Only the handle's display ID counts; a handle
    /// this instance does not hold is ignored. Does not wait for the display
    /// to leave the live list. Never throws.
    virtual void release(const VirtualDisplayHandle& handle) = 0;

    /// Cleans up held displays that have left the live list and unowned
    /// displays with our vendor number; returns how many. May wait a few
    /// seconds (a stop request shortens it). Never throws.
    virtual std::int64_t releaseOrphans(std::stop_token stop = {}) = 0;
};

}  // namespace norvane::CoreTypes
