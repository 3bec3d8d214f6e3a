/*
 * Turns key codes and modifier masks into display text, and key events into shortcuts. Text is
 * built from constant tables: the modifiers' glyphs come first, then a name looked up in one map
 * merged from four key tables, with a numeric fallback for codes not listed. In the other
 * direction, event flags are translated into the shortcut mask, and the result is refused unless
 * it holds a modifier other than Shift. The merged map is the only state, and it is not changed
 * once built.
 */
#include "Automation/Hotkeys/KeyComboFormatter.hpp"

#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace norvane::Automation {

using CoreTypes::KeyCombo;

namespace {

using Entry = std::pair<std::uint32_t, std::string_view>;

// Codes follow key positions, not the alphabet, and have gaps: 10 is in none of the tables, so it
// is shown as "#10". Keep the array size equal to the number of entries, since a larger one
// compiles and pads with code 0 and an empty name.
constexpr std::array<Entry, 26> letters{{
    {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},
    {7, "X"},  {8, "C"},  {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"},
    {15, "R"}, {16, "Y"}, {17, "T"}, {31, "O"}, {32, "U"}, {34, "I"}, {35, "P"},
    {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"},
}};

constexpr std::array<Entry, 21> digitsAndPunctuation{{
    {18, "1"}, {19, "2"}, {20, "3"},  {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"},
    {26, "7"}, {28, "8"}, {29, "0"},  {24, "="}, {27, "-"}, {30, "]"}, {33, "["},
    {39, "'"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {47, "."}, {50, "`"},
}};

// clang-format off
constexpr std::array<Entry, 15> functionKeys{{
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},
    {97, "F6"},   {98, "F7"},   {100, "F8"},  {101, "F9"},  {109, "F10"},
    {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
}};
// clang-format on

constexpr std::array<Entry, 15> editingKeys{{
    {36, "\u21A9"},  // Return ↩
    {48, "\u21E5"},  // Tab ⇥
    {49, "Space"},
    {51, "\u232B"},    // Delete ⌫
    {53, "\u238B"},    // Escape ⎋
    {114, "?\u20DD"},  // Help: "?" in an enclosing circle
    {115, "\u2196"},   // Home ↖
    {116, "\u21DE"},   // Page Up ⇞
    {117, "\u2326"},   // Forward Delete ⌦
    {119, "\u2198"},   // End ↘
    {121, "\u21DF"},   // Page Down ⇟
    {123, "\u2190"},   // ←
    {124, "\u2192"},   // →
    {125, "\u2193"},   // ↓
    {126, "\u2191"},   // ↑
}};

// The key names by code; the four parts share no code.
const std::unordered_map<std::uint32_t, std::string_view>& keyCodeNames() {
    // Built on the first call; the language makes that initialisation thread-safe, and later calls
    // only read. The views stay valid because they point at string literals.
    static const auto merged = [] {
        std::unordered_map<std::uint32_t, std::string_view> t;
        // insert keeps the entry already present, so a code listed twice would silently keep the
        // name from the earlier table.
        t.insert(letters.begin(), letters.end());
        t.insert(digitsAndPunctuation.begin(), digitsAndPunctuation.end());
        t.insert(functionKeys.begin(), functionKeys.end());
        t.insert(editingKeys.begin(), editingKeys.end());
        return t;
    }();
    return merged;
}

struct Glyph {
    std::uint32_t mask;
    std::string_view glyph;
};

// Shown in this order whatever order the keys were pressed in.
constexpr std::array<Glyph, 4> modifierGlyphs{{
    {KeyCombo::controlKey, "\u2303"},  // ⌃
    {KeyCombo::optionKey, "\u2325"},   // ⌥
    {KeyCombo::shiftKey, "\u21E7"},    // ⇧
    {KeyCombo::commandKey, "\u2318"},  // ⌘
}};

}  // namespace

std::string KeyComboFormatter::keyName(std::uint32_t keyCode) {
    const auto& names = keyCodeNames();
    if (const auto it = names.find(keyCode); it != names.end()) {
        return std::string(it->second);
    }
    return "#" + std::to_string(keyCode);
}

std::string KeyComboFormatter::displayString(const KeyCombo& combo) {
    std::string out;
    // Bits are tested one by one, so a combination without modifiers yields just the key's name.
    for (const auto& [mask, glyph] : modifierGlyphs) {
        if ((combo.modifiers & mask) != 0) {
            out += glyph;
        }
    }
    out += keyName(combo.keyCode);
    return out;
}

// The two masks place their bits differently, so each flag is tested and mapped on its own.
std::uint32_t KeyComboFormatter::carbonModifiers(ModifierFlags flags) {
    std::uint32_t mask = 0;
    if ((flags.rawValue & ModifierFlags::control) != 0) {
        mask |= KeyCombo::controlKey;
    }
    if ((flags.rawValue & ModifierFlags::option) != 0) {
        mask |= KeyCombo::optionKey;
    }
    if ((flags.rawValue & ModifierFlags::shift) != 0) {
        mask |= KeyCombo::shiftKey;
    }
    if ((flags.rawValue & ModifierFlags::command) != 0) {
        mask |= KeyCombo::commandKey;
    }
    return mask;
}

std::optional<KeyCombo> KeyComboFormatter::combo(std::uint16_t keyCode, ModifierFlags flags) {
    const std::uint32_t modifiers = carbonModifiers(flags);
    // Shift is left out of this test only: Shift+D gives nothing, while Shift+Command+D passes and
    // keeps its Shift bit in the result.
    constexpr std::uint32_t shortcutModifiers =
        KeyCombo::commandKey | KeyCombo::optionKey | KeyCombo::controlKey;
    if ((modifiers & shortcutModifiers) == 0) {
        return std::nullopt;
    }
    return KeyCombo{.keyCode = keyCode, .modifiers = modifiers};
}

}  // namespace norvane::Automation
