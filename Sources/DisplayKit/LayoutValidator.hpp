#pragma once

#include "DisplayKit/FrameMap.hpp"

namespace norvane::DisplayKit {

/// Decides whether an arrangement is one the platform can take: not empty,
/// usable frames, exactly one display at (0,0), no overlaps, one connected
/// group. The reason names the first failing rule and, where it names
/// displays, those with the lowest IDs, so the same frames always give the
/// same text.
struct LayoutValidator {
    LayoutValidator() = delete;

    /// Throws DisplayError::invalidLayout with the reason of the first rule
    /// that fails.
    static void validate(const FrameMap& frames);

private:
    static void validateFrameGeometry(const FrameMap& frames);
    static void validateSingleDisplayAtOrigin(const FrameMap& frames);
    static void validateNoOverlaps(const FrameMap& frames);
    static void validateContiguity(const FrameMap& frames);
};

}  // namespace norvane::DisplayKit
