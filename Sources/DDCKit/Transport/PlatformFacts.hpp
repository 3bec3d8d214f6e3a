#pragma once

#include "Platform/PlatformServices.hpp"
#include "Platform/System/OperatingSystemVersion.hpp"

namespace norvane::DDCKit {

/// The running operating system's version; ordered by major, minor, patch.
using OSVersion = Platform::OperatingSystemVersion;

/// What the monitor controls need to know about the machine.
struct PlatformFacts {
    /// The machine has an arm64 (Apple silicon) processor.
    bool isAppleSilicon = false;
    OSVersion osVersion{};

    /// The facts of the installed platform.
    static PlatformFacts current();
    static PlatformFacts of(const Platform::PlatformServices& platform);

    bool operator==(const PlatformFacts&) const = default;
};

}  // namespace norvane::DDCKit
