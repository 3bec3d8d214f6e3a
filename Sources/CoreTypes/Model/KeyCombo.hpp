#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Model/RawValue.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// A keyboard shortcut: a layout-independent virtual key code and a mask of
/// the classic event-modifier bits.
struct KeyCombo {
    static constexpr std::uint32_t commandKey = 0x0100;
    static constexpr std::uint32_t shiftKey = 0x0200;
    static constexpr std::uint32_t optionKey = 0x0800;
    static constexpr std::uint32_t controlKey = 0x1000;

    /// 2 is the D key.
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyCombo&) const = default;
};

/// App-wide shortcut actions.
enum class HotkeyAction {
    sleepDisplays,
};

template <>
struct RawValueCases<HotkeyAction> {
    static constexpr std::string_view typeName = "HotkeyAction";
    static constexpr std::array<std::pair<HotkeyAction, std::string_view>, 1> table{{
        {HotkeyAction::sleepDisplays, "sleepDisplays"},
    }};
};

/// The fixed id under which the action's shortcut is registered, in the same
/// space as group ids.
constexpr Uuid id(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::sleepDisplays:
            // 5EE95000-0000-4000-A000-000000000001
            return Uuid{{0x5E, 0xE9, 0x50, 0x00, 0x00, 0x00, 0x40, 0x00, 0xA0, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x01}};
    }
    return Uuid{};
}

/// The shortcut the action has in fresh settings.
constexpr KeyCombo defaultCombo(HotkeyAction action) {
    switch (action) {
        case HotkeyAction::sleepDisplays:
            // Control-Option-Shift-Command-D.
            return KeyCombo{.keyCode = 2,
                            .modifiers = KeyCombo::controlKey | KeyCombo::optionKey |
                                         KeyCombo::shiftKey | KeyCombo::commandKey};
    }
    return KeyCombo{};
}

/// {"keyCode", "modifiers"}: integers within the unsigned 32-bit range.
template <>
struct JsonCodec<KeyCombo> {
    static Json encode(const KeyCombo& v);
    static KeyCombo decode(const Json& j, const CodingPath& path);
};

/// The raw value as a string.
template <>
struct JsonCodec<HotkeyAction> {
    static Json encode(const HotkeyAction& v);
    static HotkeyAction decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::KeyCombo> {
    std::size_t operator()(const norvane::CoreTypes::KeyCombo& k) const noexcept;
};
