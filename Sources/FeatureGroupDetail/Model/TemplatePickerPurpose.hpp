#pragma once

#include <optional>
#include <string_view>

#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::FeatureGroupDetail {

/// Why the template picker is open: to start a group with its first display,
/// or to add a display to the group being edited.
enum class TemplatePickerPurpose { newGroup, addToGroup };

/// The case name; a presentation is told from another by it.
std::string_view id(TemplatePickerPurpose purpose);
/// The title of the picker's sheet.
CoreTypes::LocalizableText sheetTitle(TemplatePickerPurpose purpose);
/// The line under the title; only a new group has one.
std::optional<CoreTypes::LocalizableText> sheetSubtitle(TemplatePickerPurpose purpose);

}  // namespace norvane::FeatureGroupDetail
