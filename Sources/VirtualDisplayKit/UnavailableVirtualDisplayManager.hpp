#pragma once

#include <string>

#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"

namespace norvane::VirtualDisplayKit {

/// Stands in where virtual displays cannot be made: reports why and makes
/// nothing. Immutable, so safe from any thread.
class UnavailableVirtualDisplayManager final : public CoreTypes::VirtualDisplayManaging {
public:
    /// `create` throws apiUnavailable with the same reason.
    explicit UnavailableVirtualDisplayManager(std::string reason);
    /// The reason shown is the error's own for apiUnavailable and
    /// unsupportedOSVersion, else a general one.
    explicit UnavailableVirtualDisplayManager(CoreTypes::VirtualDisplayError error);

    [[nodiscard]] CoreTypes::VirtualDisplayAvailability availability() const override {
        return availability_;
    }
    [[nodiscard]] const CoreTypes::VirtualDisplayError& error() const { return error_; }

    /// Always throws `error()`, whatever display is asked for.
    CoreTypes::VirtualDisplayHandle create(const CoreTypes::VirtualDisplaySpec& spec,
                                           std::stop_token stop = {}) override;
    void release(const CoreTypes::VirtualDisplayHandle&) override {}
    std::int64_t releaseOrphans(std::stop_token = {}) override { return 0; }

private:
    CoreTypes::VirtualDisplayAvailability availability_;
    CoreTypes::VirtualDisplayError error_;
};

}  // namespace norvane::VirtualDisplayKit
