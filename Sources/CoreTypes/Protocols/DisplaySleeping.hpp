#pragma once

#include "CoreTypes/Errors/DisplayError.hpp"

namespace norvane::CoreTypes {

/// Puts every display to sleep at once.
class DisplaySleeping {
public:
    virtual ~DisplaySleeping() = default;

    /// Blocks until the platform has been asked (bounded in time). Throws
    /// DisplayError (displaySleepFailed).
    virtual void sleepDisplays() = 0;
};

}  // namespace norvane::CoreTypes
