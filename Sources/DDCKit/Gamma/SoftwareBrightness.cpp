/*
 * Dims displays by installing gamma ramps, and tests whether a display's gamma table can be
 * written and read back. Both public calls take the one mutex around their table work, and the
 * self-test runs wholly inside it, from saving the old table to restoring it.
 */
#include "DDCKit/Gamma/SoftwareBrightness.hpp"

#include <cmath>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::DDCKit {

SoftwareBrightness::SoftwareBrightness(std::shared_ptr<GammaTableAccess> gamma,
                                       PlatformFacts platform)
    : gamma_(std::move(gamma)), platform_(platform) {}

void SoftwareBrightness::apply(double level, std::uint32_t displayID) {
    // NaN falls through to full brightness in the ramp.
    const double clamped = level < kMinimumLevel   ? kMinimumLevel
                           : level > kMaximumLevel ? kMaximumLevel
                                                   : level;
    std::lock_guard lock(mutex_);
    // The ramp takes the length the display expects. A level of 0.05 has been raised to 0.15 by
    // now, so the brightest sample is 0.15 and the screen never goes fully black.
    const auto table = GammaTable::ramp(gamma_->sampleCount(displayID), clamped);
    if (!gamma_->setTable(table, displayID)) {
        throw CoreTypes::DDCError::softwareBrightnessUnavailable();
    }
}

bool SoftwareBrightness::isFunctional(std::uint32_t displayID) {
    if (platform_.isAppleSilicon && platform_.osVersion >= kDefectiveFrom) {
        CoreTypes::Log::ddc().log("Software brightness disabled: known gamma defect on this OS");
        return false;
    }
    std::lock_guard lock(mutex_);
    return writeReadTest(displayID);
}

// The caller must hold `mutex_`; it is not recursive, so it must not be locked again here.
bool SoftwareBrightness::writeReadTest(std::uint32_t displayID) {
    const auto before = gamma_->table(displayID);
    // Without a usable table to put back later, the test stops before it writes anything.
    if (!before || before->sampleCount() == 0) {
        return false;
    }
    // Puts the old table back on every way out from here on, a refused write or an exception
    // included. It refers to `before`, so it must be declared after it: it is then destroyed
    // first, while that table still exists.
    struct Restore {
        GammaTableAccess& gamma;
        const GammaTable& table;
        std::uint32_t displayID;
        ~Restore() { (void)gamma.setTable(table, displayID); }
    } restore{*gamma_, *before, displayID};

    // Uses the length just read, since the comparison below fails on any difference in length.
    const auto testRamp = GammaTable::ramp(static_cast<std::int64_t>(before->sampleCount()),
                                        kTestLevel);
    if (!gamma_->setTable(testRamp, displayID)) {
        return false;
    }
    const auto readBack = gamma_->table(displayID);
    // The tolerance allows for rounding: a top sample of 0.9 read back as 0.89 passes. A display
    // that ignored the write and still holds a full ramp reads 1.0 there, 0.1 away, and fails. The
    // comparison is finished before `restore` runs.
    return readBack && readBack->red.size() == testRamp.red.size() &&
           GammaTable::channelsMatch(readBack->red, testRamp.red, kTolerance) &&
           GammaTable::channelsMatch(readBack->green, testRamp.green, kTolerance) &&
           GammaTable::channelsMatch(readBack->blue, testRamp.blue, kTolerance);
}

}  // namespace norvane::DDCKit
