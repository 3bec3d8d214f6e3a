/*
 * Turns a shortcut into the text the editor shows: `string` puts the glyphs of the set modifier
 * bits before the glyph of the key, which `keyGlyph` looks up by virtual key code. The key tables
 * are built on first use and only read afterwards, so concurrent callers share them without a
 * lock.
 */
#include "FeatureGroupDetail/Model/KeyComboFormatter.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace norvane::FeatureGroupDetail::KeyComboFormatter {

namespace {

using Glyphs = std::unordered_map<std::uint32_t, std::string_view>;

// Letters and digits by their ANSI virtual key codes.
const Glyphs& ansiKeyGlyphs() {
    // The codes stand for key positions, not typed characters: code 0 gives "A" even on a layout
    // where that key types "Q". They also follow no numeric order, as 22 is "6" and 23 is "5".
    static const Glyphs table{
        {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},  {7, "X"},
        {8, "C"},  {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"},
        {17, "T"}, {31, "O"}, {32, "U"}, {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"},
        {45, "N"}, {46, "M"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"},
        {25, "9"}, {26, "7"}, {28, "8"}, {29, "0"},
    };
    return table;
}

// No code here is also in the ANSI table, so the order in which `keyGlyph` searches the two does
// not matter.
const Glyphs& specialKeyGlyphs() {
    static const Glyphs table{
        {36, "\u21A9"},   // Return
        {48, "\u21E5"},   // Tab
        {49, "\u2423"},   // Space
        {51, "\u232B"},   // Delete
        {53, "\u238B"},   // Escape
        {76, "\u2324"},   // keypad Enter
        {117, "\u2326"},  // Forward Delete
        {115, "\u2196"},  // Home
        {116, "\u21DE"},  // Page Up
        {119, "\u2198"},  // End
        {121, "\u21DF"},  // Page Down
        {123, "\u2190"},  // Left Arrow
        {124, "\u2192"},  // Right Arrow
        {125, "\u2193"},  // Down Arrow
        {126, "\u2191"},  // Up Arrow
        {122, "F1"},     {120, "F2"}, {99, "F3"},  {118, "F4"},  {96, "F5"},   {97, "F6"},
        {98, "F7"},      {100, "F8"}, {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"},
    };
    return table;
}

// In the order in which they are written.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> kModifierGlyphs{{
    {CoreTypes::KeyCombo::controlKey, "\u2303"},
    {CoreTypes::KeyCombo::optionKey, "\u2325"},
    {CoreTypes::KeyCombo::shiftKey, "\u21E7"},
    {CoreTypes::KeyCombo::commandKey, "\u2318"},
}};

std::string modifierGlyphs(std::uint32_t modifiers) {
    std::string glyphs;
    // The table's order, not the bits' values, decides the order in the text.
    for (const auto& [bit, glyph] : kModifierGlyphs) {
        if ((modifiers & bit) != 0) {
            glyphs += glyph;
        }
    }
    return glyphs;
}

std::string keyGlyph(std::uint32_t keyCode) {
    for (const auto* table : {&ansiKeyGlyphs(), &specialKeyGlyphs()}) {
        if (const auto it = table->find(keyCode); it != table->end()) {
            return std::string(it->second);
        }
    }
    // A code in neither table, such as 10, still gives visible text: "10".
    return std::to_string(keyCode);
}

}  // namespace

std::optional<std::string> string(const std::optional<CoreTypes::KeyCombo>& combo) {
    if (!combo) {
        return std::nullopt;
    }
    return modifierGlyphs(combo->modifiers) + keyGlyph(combo->keyCode);
}

}  // namespace norvane::FeatureGroupDetail::KeyComboFormatter
