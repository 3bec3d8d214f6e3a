/*
 * Lets a display and one of its controls serve together as a key, in ordered containers through
 * the comparison and in hashed ones through the hash.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "CoreTypes/Model/DDCControl.hpp"

namespace norvane::FeatureGroupDetail {

/// One control of one display.
struct DDCControlKey {
    std::uint32_t displayID = 0;
    CoreTypes::DDCControl control = CoreTypes::DDCControl::brightness;

    auto operator<=>(const DDCControlKey&) const = default;
};

}  // namespace norvane::FeatureGroupDetail

template <>
struct std::hash<norvane::FeatureGroupDetail::DDCControlKey> {
    std::size_t operator()(const norvane::FeatureGroupDetail::DDCControlKey& key) const noexcept {
        // The display first, then the control's code.
        std::size_t h = std::hash<std::uint32_t>{}(key.displayID);
        // Mixing in shifted copies of the display's hash makes both fields count. A new field
        // joins the comparison by itself, but not this hash.
        h ^= std::hash<std::uint8_t>{}(static_cast<std::uint8_t>(key.control)) + 0x9e3779b9 +
             (h << 6) + (h >> 2);
        return h;
    }
};
