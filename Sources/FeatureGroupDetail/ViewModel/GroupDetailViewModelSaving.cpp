#include <algorithm>

#include "CoreTypes/Logging/Log.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::LocalizableText;
using CoreTypes::PersistenceError;
using Severity = DesignSystem::NVErrorBanner::Severity;

namespace {

/// The fields that name displays by reference: the layout, the main
/// display, the modes and the protections name the group's displays, and
/// whether physical displays take part says which physical ones count. A
/// capture writes them all at once; taken from two writers, they could name
/// a display the group no longer holds.
bool sameDisplaySetup(const DisplayGroup& a, const DisplayGroup& b) {
    return a.displays == b.displays && a.mainDisplayRef == b.mainDisplayRef &&
           a.layout == b.layout && a.includePhysicalDisplays == b.includePhysicalDisplays &&
           a.modes == b.modes && a.protectedDisplays == b.protectedDisplays;
}

void takeDisplaySetup(DisplayGroup& to, const DisplayGroup& from) {
    to.displays = from.displays;
    to.mainDisplayRef = from.mainDisplayRef;
    to.layout = from.layout;
    to.includePhysicalDisplays = from.includePhysicalDisplays;
    to.modes = from.modes;
    to.protectedDisplays = from.protectedDisplays;
}

/// What a save stores: the person's value of each field they changed since
/// `base` (the group as it was when the draft was taken), and what is stored
/// now for every other field, so that a capture or another writer's change
/// to the group survives a save that did not touch it. The display setup
/// (see `sameDisplaySetup`) counts as one field. Where both changed a field,
/// the person's value wins.
DisplayGroup merged(const DisplayGroup& stored, const DisplayGroup& base,
                    const DisplayGroup& edited) {
    DisplayGroup out = edited;
    const auto keepStored = [&](auto DisplayGroup::*field) {
        if (edited.*field == base.*field) {
            out.*field = stored.*field;
        }
    };
    keepStored(&DisplayGroup::name);
    keepStored(&DisplayGroup::symbol);
    if (sameDisplaySetup(edited, base)) {
        takeDisplaySetup(out, stored);
    }
    keepStored(&DisplayGroup::hotkey);
    keepStored(&DisplayGroup::activateOnLaunch);
    keepStored(&DisplayGroup::extraDockSettings);
    keepStored(&DisplayGroup::modifiedAt);
    return out;
}

}  // namespace

void GroupDetailViewModel::saveDraft() {
    if (!draft()) {
        return;
    }
    // Also when the group is gone from the editor's copy: it was deleted
    // elsewhere, and the write below says so instead of dropping the edits
    // without a word.
    const auto& base = persistedSelection();
    saveGroup(*draft(), base && base->id == draft()->id ? base : std::nullopt);
}

void GroupDetailViewModel::saveGroup(const DisplayGroup& edited,
                                     const std::optional<DisplayGroup>& base) {
    const auto now = wallClock_->now();
    const auto change = [edited, base, now](Config& stored) {
        auto& list = stored.groups;
        const auto at = std::find_if(list.begin(), list.end(),
                                     [&](const DisplayGroup& g) { return g.id == edited.id; });
        if (at == list.end()) {
            // Deleted elsewhere since the editor read it: saving would revive it.
            throw PersistenceError::writeFailed("the group no longer exists");
        }
        const auto before = list;
        *at = base ? merged(*at, *base, edited) : edited;
        if (at->activateOnLaunch) {
            for (auto& g : list) {
                if (g.id != edited.id) {
                    g.activateOnLaunch = false;
                }
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] != before[i]) {
                list[i].modifiedAt = DisplayGroup::stampAfter(before[i].modifiedAt, now);
            }
        }
    };
    // Try Again saves this same value again, not whatever the draft holds by then.
    std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();
    const auto replay = [weak, edited, base] {
        if (auto self = weak.lock()) {
            self->saveGroup(edited, base);
        }
    };
    if (!persist(change, replay)) {
        // Its Try Again is for this group only.
        alertGroup_ = edited.id;
        return;
    }
    const auto& written = groups();
    const auto saved = std::find_if(written.begin(), written.end(),
                                    [&](const DisplayGroup& g) { return g.id == edited.id; });
    if (saved != written.end() && selectedGroupID() == edited.id) {
        // The saved copy first, so that an observer of the draft never sees
        // it differ from the saved copy once written. Edits made after this
        // value (before a Try Again) stay in the draft.
        persistedSelection.set(*saved);
        if (draft() == edited) {
            draft.set(*saved);
        }
    }
    if (onGroupsChanged) {
        onGroupsChanged();
    }
}

void GroupDetailViewModel::revertDraft() {
    draft.set(persistedSelection());
}

bool GroupDetailViewModel::persist(const ConfigChange& change, std::function<void()> replay) {
    // A replayed write repeats itself on Try Again too.
    if (!replay) {
        std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();
        replay = [weak, change] {
            if (auto self = weak.lock()) {
                self->persist(change, nullptr);
            }
        };
    }
    try {
        const Config stored = store_->update([&change](Config& config) {
            change(config);
            config.schemaVersion = Config::currentSchemaVersion;
        });
        groups.set(stored.groups);
        settings.set(stored.settings);
        persistedActiveGroupID.set(stored.activeGroupID);
        deletedGroups.set(stored.deletedGroups);
        return true;
    } catch (const PersistenceError& error) {
        // Said in the log too, so that a support bundle carries it.
        CoreTypes::Log::ui().error("the group editor could not save: %{public}s",
                                   error.description().c_str());
        raise(GroupDetailAlert::of(GroupDetailAlert::Kind::saveFailed,
                                   GroupDetailFailureCopy::persistence(error)),
              std::move(replay));
        return false;
    }
}

}  // namespace norvane::FeatureGroupDetail
