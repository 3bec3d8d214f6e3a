#pragma once

#include <string>
#include <vector>

#include "CoreTypes/Model/CatalogEntry.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/NumberText.hpp"
#include "FeatureTemplatePicker/CustomTemplateDraft.hpp"

namespace norvane::FeatureTemplatePicker {

/// One family's catalogue entries as the picker lists them.
struct TemplatePickerSection {
    CoreTypes::CatalogFamily family = CoreTypes::CatalogFamily::external;
    std::vector<CoreTypes::CatalogEntry> entries{};

    [[nodiscard]] CoreTypes::CatalogFamily id() const { return family; }
    bool operator==(const TemplatePickerSection&) const = default;
};

/// The one-line texts of the picker's rows and menus.
struct TemplateFormat {
    TemplateFormat() = delete;

    /// A diagonal: "27”", "21.5”"; within 0.05 of a whole number, the whole
    /// number.
    static std::string inches(double value);
    /// "60 Hz", "59.94 Hz": 0 to 2 fraction digits.
    static std::string refreshRate(double hertz, const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());
    /// Vendor, year (never grouped) and pixel size, joined by " · ".
    static std::string detail(const CoreTypes::CatalogEntry& entry,
                              const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());
    /// Pixel size, refresh rate and "HiDPI" of the display's mode, or
    /// "Mode unavailable".
    static std::string detail(const CoreTypes::LiveDisplay& display,
                              const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());
};

struct TemplatePickerStrings {
    TemplatePickerStrings() = delete;

    /// The section title of a catalogue family.
    static CoreTypes::LocalizableText familyTitle(CoreTypes::CatalogFamily family);
    /// What the custom form says about a description it cannot use.
    static CoreTypes::LocalizableText message(CustomTemplateError error);
};

}  // namespace norvane::FeatureTemplatePicker
