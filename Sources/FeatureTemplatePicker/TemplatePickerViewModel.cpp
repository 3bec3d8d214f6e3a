/*
 * Holds the picker's state and turns a catalogue entry, a connected display or the custom draft
 * into a description for the callback. The refresh functions read the two providers and publish
 * the result, or an empty list and a flag when reading fails. The three pick functions build their
 * description differently but meet in hand, which adjusts it, validates it and either records a
 * refusal or calls the callback.
 */
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"

#include <array>

#include "CoreTypes/Errors/CatalogError.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Text/Localization.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "CoreTypes/Uuid.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

namespace norvane::FeatureTemplatePicker {

namespace {

/// What a person reads about a description no virtual display can take.
CoreTypes::LocalizableText refusal(const CoreTypes::VirtualDisplaySpec& spec) {
    using CoreTypes::LocalizableText;
    // Looks again for the reason that validation failed, size before refresh rate, because the
    // text shown to a person is chosen here and not taken from the error. A failure of another
    // kind gets the general sentence at the end.
    const auto inRange = [](std::int64_t pixels) {
        return pixels >= 1 &&
               pixels <= VirtualDisplayKit::VirtualDisplayGeometry::kMaxPixelsPerSide;
    };
    if (!inRange(spec.pixelWidth) || !inRange(spec.pixelHeight)) {
        return LocalizableText(
            "\u201C%@\u201D can't be added: a virtual display is 1 to 32768 pixels a side.",
            {spec.name});
    }
    // The negated comparison also catches a NaN rate.
    if (!(spec.refreshRate > 0)) {
        return LocalizableText(
            "\u201C%@\u201D can't be added: its refresh rate must be above 0 Hz.", {spec.name});
    }
    return LocalizableText("\u201C%@\u201D can't be added as a virtual display.", {spec.name});
}

}  // namespace

using CoreTypes::CatalogEntry;
using CoreTypes::CatalogFamily;
using CoreTypes::LiveDisplay;
using CoreTypes::Log;
using CoreTypes::VirtualDisplaySpec;

TemplatePickerViewModel::TemplatePickerViewModel(
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
    std::shared_ptr<CoreTypes::DisplayProviding> displays, OnPick onPick)
    : catalog_(std::move(catalog)), displays_(std::move(displays)), onPick_(std::move(onPick)) {
    refreshSections();
    refreshCloneCandidates();
}

void TemplatePickerViewModel::setSearchText(std::string text) {
    if (searchText.set(std::move(text))) {
        refreshSections();
    }
}

void TemplatePickerViewModel::reload() {
    refreshSections();
    refreshCloneCandidates();
}

// Text made up of whitespace counts as no search and lists the whole catalogue. A search leaves
// catalogUnavailable as the last full listing set it.
void TemplatePickerViewModel::refreshSections() {
    const auto query = CoreTypes::Unicode::trimmingWhitespace(searchText());
    if (!query.empty()) {
        sections.set(sectionsFrom(catalog_->search(query)));
        return;
    }
    try {
        sections.set(sectionsFrom(catalog_->entries()));
        catalogUnavailable.set(false);
    } catch (const CoreTypes::CatalogError& error) {
        // The old sections are dropped, so entries from an earlier listing are not offered beside
        // the unavailable notice.
        sections.set({});
        catalogUnavailable.set(true);
        Log::ui().error("Template picker: catalogue unavailable (%s).",
                        error.description().c_str());
    }
}

// Reads the displays at the moment of the call. A display connected later appears after the next
// reload.
void TemplatePickerViewModel::refreshCloneCandidates() {
    try {
        cloneCandidates.set(displays_->snapshot().displays);
        cloneUnavailable.set(false);
    } catch (const CoreTypes::DisplayError& error) {
        cloneCandidates.set({});
        cloneUnavailable.set(true);
        Log::ui().error("Template picker: topology unreadable (%s).", error.description().c_str());
    }
}

bool TemplatePickerViewModel::pick(const CatalogEntry& entry) {
    return hand(catalog_->spec(entry, std::nullopt));
}

// A display that cannot be cloned returns false without touching pickRefusal, since hand is never
// reached.
bool TemplatePickerViewModel::pickClone(const LiveDisplay& display) {
    auto spec = cloneSpec(display);
    return spec && hand(std::move(*spec));
}

// The draft is validated afresh here, so an invalid one is turned down however the call came
// about. It leaves pickRefusal alone, because the form shows the draft's own error.
bool TemplatePickerViewModel::pickCustom() {
    auto spec = customDraft().makeSpec();
    return spec && hand(std::move(*spec));
}

bool TemplatePickerViewModel::hand(VirtualDisplaySpec spec) {
    // Adjusted before it is validated: a rate or density above the maximum is lowered and an odd
    // HiDPI side raised, instead of the pick being refused for them.
    spec = creatable(std::move(spec));
    try {
        VirtualDisplayKit::VirtualDisplayGeometry::validate(spec);
    } catch (const CoreTypes::VirtualDisplayError& error) {
        // Only a user's catalogue entry can still be out of range here.
        Log::ui().error("Template picker: %s cannot be created (%s).", spec.name.c_str(),
                        error.description().c_str());
        pickRefusal.set(refusal(spec));
        return false;
    }
    // The refusal is cleared before the callback runs, because the callback may close the picker.
    // Nothing after the call touches a member.
    pickRefusal.set(std::nullopt);
    onPick_(spec);
    return true;
}

std::optional<VirtualDisplaySpec> TemplatePickerViewModel::cloneSpec(const LiveDisplay& display) {
    if (!display.currentMode) {
        return std::nullopt;
    }
    const auto& mode = *display.currentMode;
    const auto inRange = [](std::int64_t pixels) {
        return pixels >= CustomTemplateDraft::minimumPixelDimension &&
               pixels <= CustomTemplateDraft::maximumPixelDimension;
    };
    // Checked before the sides are made even. The largest odd side allowed, 32767, becomes 32768
    // and so remains in range.
    if (!inRange(mode.pixelWidth) || !inRange(mode.pixelHeight)) {
        return std::nullopt;
    }
    VirtualDisplaySpec spec;
    spec.id = CoreTypes::Uuid::random();
    spec.name = cloneName(display);
    spec.pixelWidth = mode.pixelWidth;
    spec.pixelHeight = mode.pixelHeight;
    // A mode that reports no rate would fail validation as 0 Hz, so 60 stands in for it.
    spec.refreshRate = mode.refreshRate > 0 ? mode.refreshRate : 60;
    spec.hiDPI = mode.isHiDPI();
    // The clone starts unrotated whatever the source display's rotation is.
    spec.rotation = 0;
    spec.dynamicRange = CoreTypes::DynamicRange::standard;
    return creatable(std::move(spec));
}

// A missing name and one of nothing but whitespace are treated alike.
std::string TemplatePickerViewModel::cloneName(const LiveDisplay& display) {
    auto name = display.name ? CoreTypes::Unicode::trimmingWhitespace(*display.name) : std::string{};
    return name.empty() ? CoreTypes::localized("Cloned Display") : name;
}

std::vector<TemplatePickerSection> TemplatePickerViewModel::sectionsFrom(
    const std::vector<CatalogEntry>& entries) {
    // This list fixes the order of the sections and also which families appear: an entry whose
    // family is not listed here is left out. A new family needs a place here and a title in
    // familyTitle.
    static constexpr std::array families{CatalogFamily::external, CatalogFamily::macbook,
                                         CatalogFamily::iMac, CatalogFamily::iPad,
                                         CatalogFamily::common};
    std::vector<TemplatePickerSection> result;
    // One pass over the entries per family keeps their given order. An iPad, an external display
    // and a second iPad become an external section followed by an iPad section with both iPads in
    // sequence.
    for (const auto family : families) {
        TemplatePickerSection section{family, {}};
        for (const auto& entry : entries) {
            if (entry.family == family) {
                section.entries.push_back(entry);
            }
        }
        if (!section.entries.empty()) {
            result.push_back(std::move(section));
        }
    }
    return result;
}

}  // namespace norvane::FeatureTemplatePicker
