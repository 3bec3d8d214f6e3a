#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "DDCKit/Gamma/GammaTable.hpp"
#include "DDCKit/Transport/PlatformFacts.hpp"

namespace norvane::DDCKit {

/// Dims a display by writing a linear ramp into its gamma table, and tests
/// once per display whether such writes work at all.
///
/// Thread-safe: one lock serialises the gamma work of all displays, so that
/// a self-test never restores its table over another test's probe or over an
/// `apply` (which would leave the display dimmed).
class SoftwareBrightness {
public:
    static constexpr double kMinimumLevel = 0.15;
    static constexpr double kMaximumLevel = 1.0;
    static constexpr double kTestLevel = 0.9;
    static constexpr float kTolerance = 0.02f;
    /// Apple silicon from this version on has a known gamma defect.
    static constexpr OSVersion kDefectiveFrom{26, 3, 0};

    SoftwareBrightness(std::shared_ptr<GammaTableAccess> gamma, PlatformFacts platform);

    /// Replaces the display's whole table with a ramp up to `level` (clamped
    /// to 0.15...1.0). Throws DDCError (softwareBrightnessUnavailable) when
    /// the table is refused.
    void apply(double level, std::uint32_t displayID);

    /// Whether a written table reads back: writes a 0.9 ramp, reads it back
    /// and always puts back the table the display had. False without any
    /// gamma access on Apple silicon from OS 26.3.0 (logged once per call).
    bool isFunctional(std::uint32_t displayID);

private:
    bool writeReadTest(std::uint32_t displayID);

    std::shared_ptr<GammaTableAccess> gamma_;
    PlatformFacts platform_;
    std::mutex mutex_;
};

}  // namespace norvane::DDCKit
