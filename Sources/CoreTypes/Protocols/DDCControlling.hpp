#pragma once

#include <cstdint>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Model/DDCCapabilities.hpp"
#include "CoreTypes/Model/DDCControl.hpp"

namespace norvane::CoreTypes {

/// Reads and sets monitor controls of a display named by its platform
/// display ID. The calls may block on the display's bus: keep them off the
/// main thread.
///
/// Values are percentages (0-100 of the display's own maximum) for
/// brightness, contrast and volume, and raw VCP values (0-65535) for input
/// source and power mode.
class DDCControlling {
public:
    virtual ~DDCControlling() = default;

    /// Which controls the display answers and whether gamma brightness works
    /// for it. Never throws; may be cached per display.
    virtual DDCCapabilities capabilities(std::uint32_t displayID) = 0;

    /// The control's current value. Throws DDCError: unsupported when the
    /// display lacks the control or has no path to it, serviceUnavailable
    /// when the machine has no way to reach any display's controls,
    /// readFailed when the exchange fails.
    virtual std::int64_t read(DDCControl control, std::uint32_t displayID) = 0;

    /// Sets the control; a percentage is limited to 0-100 first. Throws
    /// DDCError: unsupported, serviceUnavailable or writeFailed, as `read`.
    virtual void write(DDCControl control, std::int64_t value, std::uint32_t displayID) = 0;

    /// Sets brightness as a fraction (1.0 = full) through the gamma table.
    /// Throws DDCError (softwareBrightnessUnavailable) when it cannot.
    virtual void setSoftwareBrightness(double level, std::uint32_t displayID) = 0;
};

}  // namespace norvane::CoreTypes
