#include <algorithm>

#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::LocalizableText;
using CoreTypes::PersistenceError;
using Severity = DesignSystem::NVErrorBanner::Severity;

void GroupDetailViewModel::saveDraft() {
    if (!draft()) {
        return;
    }
    // Also when the group is gone from the editor's copy: it was deleted
    // elsewhere, and the write below says so instead of dropping the edits
    // without a word.
    saveGroup(*draft());
}

void GroupDetailViewModel::saveGroup(const DisplayGroup& edited) {
    const auto now = stamp();
    const auto change = [edited, now](Config& stored) {
        auto& list = stored.groups;
        const auto at = std::find_if(list.begin(), list.end(),
                                     [&](const DisplayGroup& g) { return g.id == edited.id; });
        if (at == list.end()) {
            // Deleted elsewhere since the editor read it: saving would revive it.
            throw PersistenceError::writeFailed("the group no longer exists");
        }
        const auto before = list;
        *at = edited;
        if (edited.activateOnLaunch) {
            for (auto& g : list) {
                if (g.id != edited.id) {
                    g.activateOnLaunch = false;
                }
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] != before[i]) {
                list[i].modifiedAt = now;
            }
        }
    };
    // Try Again saves this same value again, not whatever the draft holds by then.
    std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();
    const auto replay = [weak, edited] {
        if (auto self = weak.lock()) {
            self->saveGroup(edited);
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

void GroupDetailViewModel::revertDraft() { draft.set(persistedSelection()); }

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
        raise(GroupDetailAlert::of(GroupDetailAlert::Kind::saveFailed,
                                   GroupDetailFailureCopy::persistence(error)),
              std::move(replay));
        return false;
    }
}

}  // namespace norvane::FeatureGroupDetail
