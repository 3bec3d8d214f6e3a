/*
 * Lists the active displays through the platform's display services and changes the mirroring or
 * mode of one of them. Listing asks for the count first, then for the IDs, and then queries each
 * ID for its details. Both changes run as one configuration: begin, configure a single display,
 * then complete, or cancel when the configure step is refused. Without services each of these
 * calls reports failure.
 */
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"

#include <algorithm>

#include "Platform/PlatformServices.hpp"

namespace norvane::VirtualDisplayKit {

using Platform::DisplayStatusCode::success;

CoreGraphicsDisplayProbe::CoreGraphicsDisplayProbe() : services_(Platform::current().displays) {}

std::optional<std::vector<LiveDisplaySnapshot>> CoreGraphicsDisplayProbe::activeDisplays() {
    if (!services_) {
        return std::nullopt;
    }
    std::uint32_t count = 0;
    if (services_->getActiveDisplayList({}, count) != success) {
        return std::nullopt;
    }
    std::vector<LiveDisplaySnapshot> out;
    if (count == 0) {
        return out;
    }
    std::vector<std::uint32_t> ids(count, 0);
    std::uint32_t written = 0;
    if (services_->getActiveDisplayList(ids, written) != success) {
        return std::nullopt;
    }
    // Displays can come or go between the two list calls. With room for 3 IDs and 2 written, only
    // 2 are read, so the zero filler never becomes a snapshot; a larger count cannot run past the
    // buffer.
    const std::size_t n = std::min<std::size_t>(ids.size(), written);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = ids[i];
        LiveDisplaySnapshot s;
        s.displayID = id;
        s.vendorNumber = services_->vendorNumber(id);
        s.serialNumber = services_->serialNumber(id);
        if (const auto source = services_->mirrorsDisplay(id); source != Platform::kNullDisplayID) {
            s.mirrorSource = source;
        }
        // A display without a current mode stays in the list with a size of 0 by 0.
        if (const auto mode = services_->currentMode(id)) {
            s.pixelWidth = mode->pixelWidth;
            s.pixelHeight = mode->pixelHeight;
        }
        out.push_back(s);
    }
    return out;
}

bool CoreGraphicsDisplayProbe::breakMirroring(std::uint32_t displayID) {
    if (!services_) {
        return false;
    }
    Platform::ConfigurationHandle config = 0;
    if (services_->beginConfiguration(config) != success || config == 0) {
        return false;
    }
    // Naming the null display as the mirror source is what ends the mirroring.
    if (services_->configureMirror(config, displayID, Platform::kNullDisplayID) != success) {
        services_->cancelConfiguration(config);
        return false;
    }
    // This change lasts for the login session, unlike the mode set in selectMode.
    return services_->completeConfiguration(config, Platform::ConfigureOption::forSession) ==
           success;
}

bool CoreGraphicsDisplayProbe::selectMode(std::uint32_t displayID, std::int64_t pixelWidth,
                                          std::int64_t pixelHeight) {
    if (!services_) {
        return false;
    }
    const auto modes = services_->allModes(displayID, false);
    if (!modes) {
        return false;
    }
    // Only the pixel size is compared, so of several modes with that size the first one listed is
    // taken, whatever its other properties.
    const auto match = std::find_if(modes->begin(), modes->end(), [&](const auto& m) {
        return m.pixelWidth == pixelWidth && m.pixelHeight == pixelHeight;
    });
    if (match == modes->end()) {
        return false;
    }
    // Setting one display's mode is a one-step configuration that lasts as
    // long as this process.
    Platform::ConfigurationHandle config = 0;
    if (services_->beginConfiguration(config) != success || config == 0) {
        return false;
    }
    if (services_->configureMode(config, displayID, *match) != success) {
        services_->cancelConfiguration(config);
        return false;
    }
    return services_->completeConfiguration(config, Platform::ConfigureOption::forAppOnly) ==
           success;
}

}  // namespace norvane::VirtualDisplayKit
