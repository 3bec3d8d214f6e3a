#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Automation/Hotkeys/KeyComboFormatter.hpp"

using norvane::Automation::ModifierFlags;
using norvane::CoreTypes::KeyCombo;
namespace Formatter = norvane::Automation::KeyComboFormatter;

TEST(KeyComboFormatter, DisplayStrings) {
    struct Case {
        KeyCombo combo;
        std::string shown;
    };
    // The glyph order is fixed, whatever the key: 0x1000 gives ⌃, 0x800 ⌥, 0x200 ⇧ and 0x100 ⌘. So
    // 0x1B00, the sum of all four, shows ⌃⌥⇧⌘, and 0x300 shows ⇧⌘.
    const Case cases[] = {
        {{2, 0x1B00}, "⌃⌥⇧⌘D"},
        {{49, 0x800}, "⌥Space"},
        {{36, 0x100}, "⌘↩"},
        {{122, 0x1200}, "⌃⇧F1"},
        {{200, 0x100}, "⌘#200"},
        // Bits without a glyph (Caps Lock) are ignored; no mask shows the key alone.
        {{0, 0}, "A"},
        {{0, 0x400}, "A"},
        {{0, 0x1400}, "⌃A"},
        {{114, 0x100}, "⌘?\u20DD"},
        {{42, 0x1000}, "⌃\\"},
        {{50, 0x800}, "⌥`"},
        {{126, 0x300}, "⇧⌘↑"},
        {{113, 0x1800}, "⌃⌥F15"},
    };
    for (const auto& c : cases) {
        // The failure message prints the mask in decimal: 0x1B00 appears as 6912.
        EXPECT_EQ(Formatter::displayString(c.combo), c.shown)
            << "key " << c.combo.keyCode << " mask " << c.combo.modifiers;
    }
}

TEST(KeyComboFormatter, KeyNamesFollowTheUSLayoutAndNameEveryOtherCodeByNumber) {
    // Codes from every part of the table, the US-layout digit order included.
    // clang-format off
    const std::pair<std::uint32_t, std::string> cases[] = {
        {22, "6"},   {23, "5"},    {26, "7"},  {28, "8"},  {25, "9"},  {29, "0"},
        {24, "="},   {27, "-"},    {30, "]"},  {33, "["},  {39, "'"},  {41, ";"},
        {47, "."},   {44, "/"},    {43, ","},  {31, "O"},  {46, "M"},  {99, "F3"},
        {118, "F4"}, {105, "F13"}, {53, "⎋"},  {51, "⌫"},  {117, "⌦"}, {115, "↖"},
        {119, "↘"},  {116, "⇞"},   {121, "⇟"}, {48, "⇥"},  {123, "←"}, {125, "↓"},
        // Unnamed: ISO section, keypad, F16, F17, beyond the table.
        {10, "#10"}, {65, "#65"},  {106, "#106"}, {64, "#64"}, {127, "#127"},
        {4294967295u, "#4294967295"},
    };
    // clang-format on
    for (const auto& [code, name] : cases) {
        // The last code is the largest 32-bit value, so a lookup has to check the range before it
        // indexes anything.
        EXPECT_EQ(Formatter::keyName(code), name) << "code " << code;
    }
}

TEST(KeyComboFormatter, TheTableNamesSeventySevenKeysEachDifferently) {
    std::set<std::string> names;
    int named = 0;
    for (std::uint32_t code = 0; code < 512; ++code) {
        const std::string name = Formatter::keyName(code);
        // A code counts as named when its text differs from the numeric fallback, such as "#10"
        // for code 10.
        if (name != "#" + std::to_string(code)) {
            ++named;
            names.insert(name);
        }
    }
    EXPECT_EQ(named, 77);
    // The set drops duplicates while the counter does not, so equal totals prove that no two codes
    // share a name. Naming another key changes both numbers.
    EXPECT_EQ(names.size(), 77u);
}

TEST(KeyComboFormatter, KeyDownsNeedCommandOptionOrControl) {
    struct Case {
        std::uint64_t flags;
        std::optional<std::uint32_t> mask;
    };
    // Shift is kept only beside control, option or command: option with shift gives 0x800 + 0x200
    // = 0xA00, while shift alone gives no combo. Caps Lock, function and the numeric pad flag add
    // nothing to the mask.
    const Case cases[] = {
        {0, std::nullopt},
        {ModifierFlags::shift, std::nullopt},
        {ModifierFlags::capsLock, std::nullopt},
        {ModifierFlags::function, std::nullopt},
        {ModifierFlags::shift | ModifierFlags::capsLock | ModifierFlags::numericPad |
             ModifierFlags::help,
         std::nullopt},
        {ModifierFlags::control, 0x1000},
        {ModifierFlags::option | ModifierFlags::shift, 0xA00},
        {ModifierFlags::command, 0x100},
        {ModifierFlags::command | ModifierFlags::capsLock | ModifierFlags::function, 0x100},
        {ModifierFlags::control | ModifierFlags::option | ModifierFlags::shift |
             ModifierFlags::command | ModifierFlags::numericPad,
         0x1B00},
    };
    for (const auto& c : cases) {
        const auto combo = Formatter::combo(12, ModifierFlags{c.flags});
        if (c.mask) {
            EXPECT_EQ(combo, (KeyCombo{12, *c.mask})) << "flags " << c.flags;
        } else {
            EXPECT_EQ(combo, std::nullopt) << "flags " << c.flags;
        }
    }
}

// Making a combo does not depend on the key having a name: 0xFFFF, the largest 16-bit code, comes
// through unchanged.
TEST(KeyComboFormatter, AnyKeyCodeIsAcceptedWidened) {
    EXPECT_EQ(Formatter::combo(0xFFFF, ModifierFlags{ModifierFlags::option}),
              (KeyCombo{0xFFFF, 0x800}));
}
