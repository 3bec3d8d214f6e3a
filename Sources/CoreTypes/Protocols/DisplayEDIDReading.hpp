#pragma once

#include <cstdint>
#include <optional>

#include "CoreTypes/Model/DisplayEDIDSummary.hpp"

namespace norvane::CoreTypes {

/// Reads the EDID summary of a display named by its platform display ID.
class DisplayEDIDReading {
public:
    virtual ~DisplayEDIDReading() = default;

    /// The summary, or nullopt (never a summary of zeros) when the display's
    /// EDID facts cannot be found. Never throws.
    [[nodiscard]] virtual std::optional<DisplayEDIDSummary> edidSummary(
        std::uint32_t displayID) const = 0;
};

/// Stands in where no EDID source exists: knows no display.
class UnavailableEDIDReader final : public DisplayEDIDReading {
public:
    [[nodiscard]] std::optional<DisplayEDIDSummary> edidSummary(
        std::uint32_t displayID) const override;
};

}  // namespace norvane::CoreTypes
