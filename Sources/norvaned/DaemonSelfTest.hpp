#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "VirtualDisplayKit/LiveDisplayProbing.hpp"

namespace norvane::norvaned {

/// The service's check: create one virtual display, look at it, release it.
struct DaemonSelfTest {
    DaemonSelfTest() = delete;

    struct Report {
        /// One entry per line, without line feeds.
        std::vector<std::string> lines;
        bool passed = false;

        bool operator==(const Report&) const = default;
    };

    using ProbeMaker = std::function<std::shared_ptr<VirtualDisplayKit::LiveDisplayProbing>()>;

    /// A 5120 by 1440 standard display at 60 Hz with a fixed id.
    static const CoreTypes::VirtualDisplaySpec& spec();

    /// Runs on the process-wide platform with a fresh display-services probe
    /// for every look. Never throws: every failure is a report line. Blocks
    /// until the display is released; call it off the main thread.
    static Report run();
    /// The same with probes from `makeProbe`, one per look.
    static Report run(const ProbeMaker& makeProbe);
};

}  // namespace norvane::norvaned
