#pragma once

#include <cstdint>

namespace norvane::VirtualDisplayKit {

/// A platform display kept alive by whoever holds this object; dropping the
/// last reference lets the platform remove the display.
class RetainedDisplay {
public:
    virtual ~RetainedDisplay() = default;
    [[nodiscard]] virtual std::uint32_t displayID() const = 0;
};

}  // namespace norvane::VirtualDisplayKit
