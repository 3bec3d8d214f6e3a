#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"

namespace norvane::Diagnostics {

/// The live displays as a support bundle records them ("topology.json").
struct TopologySnapshot {
    struct Bounds {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool operator==(const Bounds&) const = default;
    };
    /// Pixel and point sizes and the refresh rate, as the display reports them.
    using Mode = CoreTypes::DisplayModeInfo;

    struct Display {
        std::uint32_t displayID = 0;
        /// "virtual:<UUID>" or "physical:<identifier>".
        std::string reference;
        std::optional<std::string> name;
        std::uint32_t vendorNumber = 0;
        std::uint32_t modelNumber = 0;
        std::uint32_t serialNumber = 0;
        bool isBuiltin = false;
        bool isMain = false;
        bool isAsleep = false;
        /// Carries the vendor number of the virtual displays this app makes.
        bool isAppCreatedVirtualDisplay = false;
        Bounds bounds;
        std::optional<Mode> currentMode;
        bool operator==(const Display&) const = default;
    };

    CoreTypes::Date capturedAt;
    std::vector<Display> displays;

    TopologySnapshot() = default;
    TopologySnapshot(CoreTypes::Date capturedAt, std::vector<Display> displays)
        : capturedAt(capturedAt), displays(std::move(displays)) {}
    /// One display per live display, in the topology's order.
    TopologySnapshot(const CoreTypes::DisplayTopology& topology, CoreTypes::Date capturedAt);

    bool operator==(const TopologySnapshot&) const = default;
};

}  // namespace norvane::Diagnostics

namespace norvane::CoreTypes {

// Every key is required except "name" and "currentMode", which are left out
// when absent.
template <>
struct JsonCodec<Diagnostics::TopologySnapshot::Bounds> {
    static Json encode(const Diagnostics::TopologySnapshot::Bounds& v);
    static Diagnostics::TopologySnapshot::Bounds decode(const Json& j, const CodingPath& path);
};
template <>
struct JsonCodec<Diagnostics::TopologySnapshot::Display> {
    static Json encode(const Diagnostics::TopologySnapshot::Display& v);
    static Diagnostics::TopologySnapshot::Display decode(const Json& j, const CodingPath& path);
};
template <>
struct JsonCodec<Diagnostics::TopologySnapshot> {
    static Json encode(const Diagnostics::TopologySnapshot& v);
    static Diagnostics::TopologySnapshot decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
