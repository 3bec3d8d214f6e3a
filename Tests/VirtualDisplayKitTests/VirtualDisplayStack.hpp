/*
 * Wires up the simulated machine that the virtual display tests share. One clock drives the
 * simulated displays, and the object runtime and the probe both work on those same displays, so a
 * display built through the runtime turns up in listed() and in the probe's reads. Tests alter the
 * public members directly and then ask for a builder or a manager, which are made new on each
 * call.
 */
#pragma once

#include <memory>
#include <vector>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "Platform/PlatformServices.hpp"
#include "Platform/VirtualDisplay/SimulatedObjectRuntime.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"

namespace norvane::testing {

/// The wide 5120×1440, 60 Hz display the manager and builder tests create.
inline CoreTypes::VirtualDisplaySpec wideSpec(
    CoreTypes::DynamicRange range = CoreTypes::DynamicRange::standard) {
    CoreTypes::VirtualDisplaySpec s;
    // The ID is fixed, so specs from separate calls share it. The parse result is dereferenced
    // unchecked, so the text must stay a valid UUID.
    s.id = *CoreTypes::Uuid::parse("5E1F7E57-0000-4000-8000-0000000000AA");
    s.name = "Wide";
    s.pixelWidth = 5120;
    s.pixelHeight = 1440;
    s.refreshRate = 60;
    s.dynamicRange = range;
    return s;
}

/// A small machine with one physical display (ID 1) and the simulated
/// virtual-display classes, on a clock that moves by itself whenever
/// something sleeps on it, so waits run to their end on the test's thread.
struct VirtualDisplayStack {
    // Keep the clock first and the displays second: members are initialized in declaration order,
    // and the later ones take these as arguments.
    std::shared_ptr<CoreTypes::ManualClock> clock =
        std::make_shared<CoreTypes::ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<Platform::SimulatedDisplayServices> displays =
        std::make_shared<Platform::SimulatedDisplayServices>(clock, std::vector{panel()});
    std::shared_ptr<Platform::SimulatedObjectRuntime> runtime =
        std::make_shared<Platform::SimulatedObjectRuntime>(displays);
    std::shared_ptr<VirtualDisplayKit::CoreGraphicsDisplayProbe> probe =
        std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(displays);

    static Platform::SimulatedDisplay panel() {
        Platform::SimulatedDisplay d;
        d.displayID = 1;
        d.name = "Panel";
        d.vendorNumber = 1552;
        d.isBuiltin = true;
        d.modes = {Platform::DisplayMode{0, 2880, 1800, 1440, 900, 60}};
        d.currentModeIndex = 0;
        return d;
    }

    // Shares the stack's own objects, so changes made to them later are seen through the bundle as
    // well. There is no process service in it.
    [[nodiscard]] Platform::PlatformServices services(Platform::OperatingSystemVersion os = {
                                                          15, 5, 0}) const {
        return Platform::PlatformServices{.clock = clock,
                                          .displays = displays,
                                          .processes = nullptr,
                                          .objectRuntime = runtime,
                                          .osVersion = os};
    }

    // Resolves the classes on every call, so selectors removed beforehand are taken into account.
    // Returns null when a required class or selector is missing.
    [[nodiscard]] std::shared_ptr<VirtualDisplayKit::NativeDisplayBuilder> builder() const {
        const auto api = VirtualDisplayKit::PrivateAPIResolver(runtime).resolve();
        return api ? std::make_shared<VirtualDisplayKit::NativeDisplayBuilder>(
                         *api,
                         Platform::DispatchQueue::global(Platform::QualityOfService::userInitiated))
                   : nullptr;
    }

    // The gate outcome is usable whatever state the runtime is in, while builder() may still pass
    // on null.
    [[nodiscard]] std::unique_ptr<VirtualDisplayKit::VirtualDisplayManager> manager() const {
        return std::make_unique<VirtualDisplayKit::VirtualDisplayManager>(
            VirtualDisplayKit::VirtualDisplayGateOutcome::usable(false), builder(), probe, clock);
    }

    /// Display IDs in the simulated list, in its order.
    [[nodiscard]] std::vector<std::uint32_t> listed() const {
        std::vector<std::uint32_t> ids;
        for (const auto& d : displays->displays()) {
            ids.push_back(d.displayID);
        }
        return ids;
    }
};

}  // namespace norvane::testing
