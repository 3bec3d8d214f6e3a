#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"

namespace norvane::CoreTypes {
// Readable failures: gtest prints errors by their text form.
inline void PrintTo(const DisplayError& e, std::ostream* os) {
    *os << e.description();
}
}  // namespace norvane::CoreTypes

namespace norvane::DisplayKit::testing {

using CoreTypes::DisplayError;
using CoreTypes::LogLevel;
using CoreTypes::ManualClock;
using Platform::DisplayMode;
using Platform::SimulatedDisplay;

inline DisplayMode mode(std::int64_t pixelWidth, std::int64_t pixelHeight, std::int64_t pointWidth,
                        std::int64_t pointHeight, double hz) {
    return DisplayMode{0, pixelWidth, pixelHeight, pointWidth, pointHeight, hz};
}

/// A display of `size` points at `origin`, with a UUID made from its ID.
inline SimulatedDisplay display(std::uint32_t id, CoreTypes::Point origin,
                                CoreTypes::Size size = {1920, 1080}) {
    SimulatedDisplay d;
    d.displayID = id;
    d.vendorNumber = 1000 + id;
    d.modelNumber = 7;
    d.serialNumber = id;
    d.uuid = CoreTypes::Uuid::parse("00000000-0000-4000-8000-0000000000" +
                                    std::string(id < 10 ? "0" : "") + std::to_string(id));
    d.origin = origin;
    const auto w = static_cast<std::int64_t>(size.width);
    const auto h = static_cast<std::int64_t>(size.height);
    d.modes = {mode(w * 2, h * 2, w, h, 60), mode(w, h, w, h, 60),
               mode(2560, 1440, 2560, 1440, 60)};
    d.currentModeIndex = 0;
    return d;
}

/// Three displays in a row (IDs 1, 2, 3, 1920 × 1080 points each, 1 main),
/// a provider with the app's 0.3 s debounce and 5 s settle timeout on a
/// manual clock, and the log captured.
class DisplayFixture : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Platform::SimulatedDisplayServices> services =
        std::make_shared<Platform::SimulatedDisplayServices>(
            clock, std::vector{display(1, {0, 0}), display(2, {1920, 0}), display(3, {3840, 0})});
    std::unique_ptr<DisplayProvider> provider = std::make_unique<DisplayProvider>(
        services, clock, CoreTypes::seconds(0.3), CoreTypes::seconds(5));
    CoreTypes::ScopedLogCapture log;

    [[nodiscard]] std::vector<std::string> displayLog(LogLevel level) {
        return log->messages("display", level);
    }
};

/// The DisplayError `f` throws, or nothing.
template <class F>
std::optional<DisplayError> displayErrorOf(F&& f) {
    try {
        f();
    } catch (const DisplayError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace norvane::DisplayKit::testing
