/*
 * Builds the short texts and titles shown by the picker from numbers, catalogue entries, displays
 * and error codes. The two detail functions assemble a line piece by piece, leaving out what is
 * absent, and share pixelSizeText with the custom draft so that sizes look alike. The lookups in
 * TemplatePickerStrings return localizable text, not finished strings.
 */
#include "FeatureTemplatePicker/TemplateFormat.hpp"

#include <cmath>
#include <charconv>

#include "CoreTypes/Text/Localization.hpp"

namespace norvane::FeatureTemplatePicker {

using CoreTypes::LocalizableText;

namespace {

constexpr const char* kSeparator = " \u00B7 ";

}  // namespace

// One decimal place unless that would be a needless ".0": 27.04 lies within 0.05 of 27 and gives
// 27, while 21.5 is half a unit from 22 and keeps its decimal.
std::string TemplateFormat::inches(double value) {
    const double whole = std::round(value);
    std::string text;
    // The upper bound keeps the cast to long long in range. Larger values, infinities and NaN take
    // the other branch.
    if (std::abs(value - whole) < 0.05 && std::abs(whole) < 1e15) {
        text = std::to_string(static_cast<long long>(whole));
    } else {
        // Locale-free on purpose: the toolkit sets the C library's locale.
        char buffer[512];
        // The largest double has 309 digits before the point, so the buffer holds any value at one
        // decimal and the result needs no error check.
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
        text.assign(buffer, result.ptr);
    }
    return text + "\u201D";
}

std::string TemplateFormat::refreshRate(double hertz, const CoreTypes::NumberFormatter& numbers) {
    return numbers.string(hertz, CoreTypes::NumberStyle{.minimumFractionDigits = 0,
                                                        .maximumFractionDigits = 2}) +
           " Hz";
}

std::string TemplateFormat::detail(const CoreTypes::CatalogEntry& entry,
                                   const CoreTypes::NumberFormatter& numbers) {
    std::string text = entry.vendor;
    if (entry.year) {
        text += kSeparator + numbers.string(*entry.year, false);
    }
    return text + kSeparator + pixelSizeText(entry.pixelWidth, entry.pixelHeight);
}

std::string TemplateFormat::detail(const CoreTypes::LiveDisplay& display,
                                   const CoreTypes::NumberFormatter& numbers) {
    if (!display.currentMode) {
        return CoreTypes::localized("Mode unavailable");
    }
    const auto& mode = *display.currentMode;
    std::string text = pixelSizeText(mode.pixelWidth, mode.pixelHeight);
    // A mode that reports 0 Hz is shown without a rate.
    if (mode.refreshRate > 0) {
        text += kSeparator + refreshRate(mode.refreshRate, numbers);
    }
    // One side with fewer points than pixels is enough: 1920 points across 3840 pixels counts as
    // HiDPI.
    if (mode.pointWidth < mode.pixelWidth || mode.pointHeight < mode.pixelHeight) {
        text += std::string(kSeparator) + "HiDPI";
    }
    return text;
}

LocalizableText TemplatePickerStrings::familyTitle(CoreTypes::CatalogFamily family) {
    switch (family) {
    case CoreTypes::CatalogFamily::external:
        return LocalizableText("External displays");
    case CoreTypes::CatalogFamily::macbook:
        return LocalizableText("MacBook");
    case CoreTypes::CatalogFamily::iMac:
        return LocalizableText("iMac");
    case CoreTypes::CatalogFamily::iPad:
        return LocalizableText("iPad");
    case CoreTypes::CatalogFamily::common:
        return LocalizableText("Common formats");
    }
    // Reached only by a value that is none of the enumerators. Leaving out a default case lets the
    // compiler warn when a new family has no title.
    return LocalizableText("Common formats");
}

// The limits are written out in the texts, so they have to be changed together with the constants
// in CustomTemplateDraft.
LocalizableText TemplatePickerStrings::message(CustomTemplateError error) {
    switch (error) {
    case CustomTemplateError::invalidPixelSize:
        return LocalizableText("Enter a whole width and height between 1 and 32768.");
    case CustomTemplateError::invalidRefreshRate:
        return LocalizableText("Enter a refresh rate between 1 and 480 Hz.");
    case CustomTemplateError::invalidRotation:
        return LocalizableText("Rotation must be 0°, 90°, 180° or 270°.");
    }
    return LocalizableText("Enter a whole width and height between 1 and 32768.");
}

}  // namespace norvane::FeatureTemplatePicker
