#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CoreTypes/Model/KeyCombo.hpp"

namespace norvane::Automation {

/// The application framework's modifier flags of a key event.
struct ModifierFlags {
    static constexpr std::uint64_t capsLock = 1ULL << 16;
    static constexpr std::uint64_t shift = 1ULL << 17;
    static constexpr std::uint64_t control = 1ULL << 18;
    static constexpr std::uint64_t option = 1ULL << 19;
    static constexpr std::uint64_t command = 1ULL << 20;
    static constexpr std::uint64_t numericPad = 1ULL << 21;
    static constexpr std::uint64_t help = 1ULL << 22;
    static constexpr std::uint64_t function = 1ULL << 23;

    std::uint64_t rawValue = 0;

    bool operator==(const ModifierFlags&) const = default;
};

/// Shortcuts as people see them, and key events as shortcuts. Pure; safe
/// from any thread.
namespace KeyComboFormatter {

/// The modifiers' glyphs in the fixed order ⌃⌥⇧⌘, then the key's name, with
/// no separators: {2, 0x1B00} is "⌃⌥⇧⌘D". Mask bits without a glyph are
/// ignored.
std::string displayString(const CoreTypes::KeyCombo& combo);
/// The key's name, or "#" and the code in decimal ("#200"). Letters,
/// digits and punctuation are named after the key at that position on the
/// US layout, whatever layout is in use.
std::string keyName(std::uint32_t keyCode);
/// The shortcut modifier mask of the framework's flags; Caps Lock,
/// Function, keypad and help flags are dropped.
std::uint32_t carbonModifiers(ModifierFlags flags);
/// The shortcut a key-down makes, or nothing when none of Command, Option
/// and Control is held. Any key code is accepted.
std::optional<CoreTypes::KeyCombo> combo(std::uint16_t keyCode, ModifierFlags flags);

}  // namespace KeyComboFormatter

}  // namespace norvane::Automation
