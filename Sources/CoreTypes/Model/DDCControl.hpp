#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::CoreTypes {

/// A monitor setting reachable over DDC/CI. The raw value is the control's
/// MCCS VCP feature code. std::hash<DDCControl> (standard for enums) hashes
/// by that code.
enum class DDCControl : std::uint8_t {
    brightness = 0x10,
    contrast = 0x12,
    volume = 0x62,
    inputSource = 0x60,
    powerMode = 0xD6,
};

/// Every control, in the order menus and capability lists show them (not the
/// numeric order of the codes).
inline constexpr std::array<DDCControl, 5> ddcControlAllCases{
    DDCControl::brightness, DDCControl::contrast, DDCControl::volume, DDCControl::inputSource,
    DDCControl::powerMode};

constexpr std::uint8_t rawValue(DDCControl control) {
    return static_cast<std::uint8_t>(control);
}

/// The control with this VCP code, or nothing for a code we don't drive.
constexpr std::optional<DDCControl> ddcControlFromRaw(std::uint8_t raw) {
    for (const DDCControl c : ddcControlAllCases) {
        if (rawValue(c) == raw) {
            return c;
        }
    }
    return std::nullopt;
}

/// The case name: "brightness", "inputSource", ...
std::string_view caseName(DDCControl control);

/// Qualified form used inside error texts: "CoreTypes.DDCControl.brightness".
std::string textForm(DDCControl control);

}  // namespace norvane::CoreTypes
