/*
 * Builds a configuration from a number alone, so that the same tag gives the same contents in
 * whichever process asks. A program that reads a file back can therefore rebuild what a given tag
 * should have produced and compare the two.
 */
#pragma once

#include <cstdint>
#include <string>

#include "CoreTypes/Model/Config.hpp"

namespace norvane::Persistence::testing {

/// The configuration the save loop writes as number `tag`: each one tells
/// itself apart from its neighbours, and their sizes vary.
inline CoreTypes::Config saveLoopConfig(std::int64_t tag) {
    CoreTypes::Config config;
    // From 1 to 7 groups in turn: tag 6 gives seven and tag 7 gives one, so a save may be much
    // shorter than the one before it.
    const int groups = 1 + static_cast<int>(tag % 7);
    for (int i = 0; i < groups; ++i) {
        CoreTypes::DisplayGroup group;
        // Byte 0 tells the groups of one configuration apart, and bytes 8 to 10 hold the tag's low
        // 24 bits, lowest first: tag 258 gives 2, 1, 0.
        group.id.bytes[0] = static_cast<std::uint8_t>(i);
        group.id.bytes[8] = static_cast<std::uint8_t>(tag);
        group.id.bytes[9] = static_cast<std::uint8_t>(tag >> 8);
        group.id.bytes[10] = static_cast<std::uint8_t>(tag >> 16);
        group.name = "Save " + std::to_string(tag) + " group " + std::to_string(i);
        group.symbol = "display";
        group.mainDisplayRef = CoreTypes::DisplayRef::physical("panel");
        group.displays.push_back(CoreTypes::VirtualDisplaySpec{.id = group.id,
                                                               .name = group.name,
                                                               .pixelWidth = 3840,
                                                               .pixelHeight = 2160,
                                                               .refreshRate = 60,
                                                               .hiDPI = true});
        group.layout = {{group.mainDisplayRef, CoreTypes::Point{0, 0}},
                        {CoreTypes::DisplayRef::virtualDisplay(group.id),
                         CoreTypes::Point{1512, static_cast<double>(tag % 1000)}}};
        group.modifiedAt = CoreTypes::Date{static_cast<double>(tag)};
        config.groups.push_back(group);
    }
    return config;
}

}  // namespace norvane::Persistence::testing
