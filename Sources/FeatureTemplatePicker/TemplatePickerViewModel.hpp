#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Protocols/CatalogProviding.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "FeatureTemplatePicker/CustomTemplateDraft.hpp"
#include "FeatureTemplatePicker/TemplateFormat.hpp"

namespace norvane::FeatureTemplatePicker {

/// The state behind the picker sheet: the catalogue sections matching the
/// search, the connected displays to clone and the custom draft. It turns
/// each of the three into a virtual display description for `onPick`, which
/// never receives one that cannot be created. Main thread only.
class TemplatePickerViewModel {
public:
    using OnPick = std::function<void(const CoreTypes::VirtualDisplaySpec&)>;

    /// Loads the whole catalogue, then reads the connected displays once.
    TemplatePickerViewModel(std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
                            std::shared_ptr<CoreTypes::DisplayProviding> displays, OnPick onPick);

    CoreTypes::Property<std::string> searchText;
    CoreTypes::Property<std::vector<TemplatePickerSection>> sections;
    CoreTypes::Property<bool> catalogUnavailable{false};
    CoreTypes::Property<std::vector<CoreTypes::LiveDisplay>> cloneCandidates;
    CoreTypes::Property<bool> cloneUnavailable{false};
    CoreTypes::Property<CustomTemplateDraft> customDraft;
    /// Why the last pick handed nothing over, for the picker to show; none
    /// once a pick succeeds.
    CoreTypes::Property<std::optional<CoreTypes::LocalizableText>> pickRefusal;

    /// Changes the search text; a different text runs the search at once.
    void setSearchText(std::string text);
    void clearSearch() { setSearchText({}); }
    /// Sections, then the clone candidates, read again.
    void reload();
    /// The form's edits: the draft is replaced whole.
    void setCustomDraft(CustomTemplateDraft draft) { customDraft.set(std::move(draft)); }

    /// Each returns whether a description went to `onPick`, so that the
    /// picker closes only after one did. A description that cannot be
    /// created (a user's catalogue entry out of range) is refused with its
    /// reason in `pickRefusal`. `onPick` may destroy the caller's view: keep
    /// this model alive across the call.
    bool pick(const CoreTypes::CatalogEntry& entry);
    bool pickClone(const CoreTypes::LiveDisplay& display);
    bool pickCustom();

    /// No search results in a catalogue that did load.
    [[nodiscard]] bool hasNoCatalogResults() const {
        return sections().empty() && !catalogUnavailable();
    }
    [[nodiscard]] const CoreTypes::CatalogProviding& catalog() const { return *catalog_; }
    [[nodiscard]] const OnPick& onPick() const { return onPick_; }

    /// A new description cloning the display's current mode; nothing without
    /// a mode or with a side outside 1…32768 pixels.
    static std::optional<CoreTypes::VirtualDisplaySpec> cloneSpec(
        const CoreTypes::LiveDisplay& display);
    /// The display's trimmed name, or "Cloned Display".
    static std::string cloneName(const CoreTypes::LiveDisplay& display);
    /// One section per family that has entries, in family order, entries in
    /// the order given.
    static std::vector<TemplatePickerSection> sectionsFrom(
        const std::vector<CoreTypes::CatalogEntry>& entries);

private:
    void refreshSections();
    void refreshCloneCandidates();
    bool hand(CoreTypes::VirtualDisplaySpec spec);

    std::shared_ptr<const CoreTypes::CatalogProviding> catalog_;
    std::shared_ptr<CoreTypes::DisplayProviding> displays_;
    OnPick onPick_;
};

}  // namespace norvane::FeatureTemplatePicker
