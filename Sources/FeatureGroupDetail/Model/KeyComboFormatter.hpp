#pragma once

#include <optional>
#include <string>

#include "CoreTypes/Model/KeyCombo.hpp"

namespace norvane::FeatureGroupDetail {

/// The editor's own text for a shortcut (the automation formatter words keys
/// differently). Pure; safe from any thread.
namespace KeyComboFormatter {

/// The modifier glyphs in the order ⌃⌥⇧⌘, then the key's glyph, nothing
/// between: {1, ⇧⌘} is "⇧⌘S". A key without a glyph is its code in decimal;
/// modifier bits without a glyph are left out. None for no combination.
std::optional<std::string> string(const std::optional<CoreTypes::KeyCombo>& combo);

}  // namespace KeyComboFormatter

}  // namespace norvane::FeatureGroupDetail
