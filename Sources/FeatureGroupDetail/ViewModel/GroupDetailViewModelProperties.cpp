/*
 * Changes single properties of the draft, starts renaming, and gives the canvas two-way bindings
 * to the layout and the main display. The group setters and the layout binding go through
 * editDraft, a display's name goes through updateSpec, and the main display through
 * setMainDisplay. saveDraft is what later stores the result. The bindings hold the view model
 * weakly, so they may outlive it: reads then give an empty value and writes do nothing.
 */
#include <algorithm>

#include "CoreTypes/Text/Unicode.hpp"
#include "FeatureGroupDetail/Model/KeyComboFormatter.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::DisplayGroup;
using CoreTypes::DisplayRef;
using CoreTypes::Point;
using CoreTypes::Uuid;

void GroupDetailViewModel::setSymbol(std::string_view symbol) {
    // Only symbols listed in groupSymbols are accepted; another one leaves the draft as it was.
    if (std::find(groupSymbols.begin(), groupSymbols.end(), symbol) == groupSymbols.end()) {
        return;
    }
    editDraft([&](DisplayGroup& g) { g.symbol = std::string(symbol); });
}

void GroupDetailViewModel::setHotkey(std::optional<CoreTypes::KeyCombo> hotkey) {
    editDraft([&](DisplayGroup& g) { g.hotkey = hotkey; });
}

void GroupDetailViewModel::setActivateOnLaunch(bool on) {
    editDraft([&](DisplayGroup& g) { g.activateOnLaunch = on; });
}

void GroupDetailViewModel::setIncludePhysicalDisplays(bool on) {
    editDraft([&](DisplayGroup& g) { g.includePhysicalDisplays = on; });
}

void GroupDetailViewModel::setExtraDockMode(CoreTypes::ExtraDockMode mode) {
    editDraft([&](DisplayGroup& g) { g.extraDockSettings.mode = mode; });
}

void GroupDetailViewModel::setExtraDockEnabled(bool enabled, const DisplayRef& ref) {
    editDraft([&](DisplayGroup& g) {
        // Enabling a display twice, or disabling one that is not enabled, changes nothing.
        if (enabled) {
            g.extraDockSettings.enabledDisplays.insert(ref);
        } else {
            g.extraDockSettings.enabledDisplays.erase(ref);
        }
    });
}

void GroupDetailViewModel::setExtraDockHiddenOnNativeDisplay(bool hidden) {
    editDraft([&](DisplayGroup& g) { g.extraDockSettings.hideOnNativeDockDisplay = hidden; });
}

std::optional<std::string> GroupDetailViewModel::draftHotkeyDescription() const {
    // No value means there is no draft. A draft without a hotkey still goes to the formatter,
    // which decides the text.
    if (!draft()) {
        return std::nullopt;
    }
    return KeyComboFormatter::string(draft()->hotkey);
}

// MARK: Renaming

void GroupDetailViewModel::beginRenaming() {
    // Without a draft there is no group to rename, so the flag stays as it is.
    if (draft()) {
        isRenamingGroup.set(true);
    }
}

void GroupDetailViewModel::beginRenamingDisplay(const Uuid& specID) {
    renamingDisplayID.set(specID);
}

void GroupDetailViewModel::setDisplayName(std::string_view name, const Uuid& specID) {
    // A name of nothing but whitespace is refused and the old one kept. Unlike duplicateDisplay,
    // this does not make the name unique, so two displays may share one.
    auto trimmed = CoreTypes::Unicode::trimmingWhitespace(name);
    if (trimmed.empty()) {
        return;
    }
    // The name is moved out inside the edit, so the edit must run at most once.
    updateSpec(specID, [&](CoreTypes::VirtualDisplaySpec& s) { s.name = std::move(trimmed); });
}

// MARK: Canvas bindings

Binding<std::map<DisplayRef, Point>> GroupDetailViewModel::layoutBinding() {
    std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();
    return {
        .get =
            [weak] {
                // The locked pointer keeps the view model alive while the layout is copied out.
                const auto self = weak.lock();
                return self && self->draft() ? self->draft()->layout
                                             : std::map<DisplayRef, Point>{};
            },
        .set =
            [weak](std::map<DisplayRef, Point> layout) {
                if (const auto self = weak.lock()) {
                    // Replaces the whole layout, so the canvas must pass every position and not
                    // just the one that moved.
                    self->editDraft([&](DisplayGroup& g) { g.layout = std::move(layout); });
                }
            },
    };
}

Binding<std::optional<DisplayRef>> GroupDetailViewModel::mainDisplayRefBinding() {
    std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();
    return {
        .get = [weak]() -> std::optional<DisplayRef> {
            const auto self = weak.lock();
            // A missing view model and a missing draft look the same to the canvas: no main
            // display.
            if (!self || !self->draft()) {
                return std::nullopt;
            }
            return self->draft()->mainDisplayRef;
        },
        .set =
            [weak](std::optional<DisplayRef> ref) {
                const auto self = weak.lock();
                if (self && ref) {  // a canvas never takes the main display away
                    self->setMainDisplay(*ref);
                }
            },
    };
}

}  // namespace norvane::FeatureGroupDetail
