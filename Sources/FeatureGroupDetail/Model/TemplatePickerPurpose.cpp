/*
 * Maps each reason for opening the template picker to its identity string and its sheet's texts.
 */
#include "FeatureGroupDetail/Model/TemplatePickerPurpose.hpp"

#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"

namespace norvane::FeatureGroupDetail {

std::string_view id(TemplatePickerPurpose purpose) {
    switch (purpose) {
        case TemplatePickerPurpose::newGroup:
            return "newGroup";
        case TemplatePickerPurpose::addToGroup:
            return "addToGroup";
    }
    // Reached only by a value outside the enum; having no default label lets the compiler warn
    // about an unhandled purpose.
    return {};
}

// Every purpose but `newGroup` takes the add-display title, so a further one needs its own branch.
CoreTypes::LocalizableText sheetTitle(TemplatePickerPurpose purpose) {
    return purpose == TemplatePickerPurpose::newGroup ? GroupDetailStrings::newGroupSheetTitle()
                                                      : GroupDetailStrings::addDisplaySheetTitle();
}

std::optional<CoreTypes::LocalizableText> sheetSubtitle(TemplatePickerPurpose purpose) {
    if (purpose == TemplatePickerPurpose::newGroup) {
        return GroupDetailStrings::newGroupSheetSubtitle();
    }
    return std::nullopt;
}

}  // namespace norvane::FeatureGroupDetail
