/*
 * Fills and guards the editor's observable state. `load` reads the stored configuration, `apply`
 * spreads it over the properties and settles the selection, and `selectGroup` copies the chosen
 * group into both `draft` and `persistedSelection`, whose difference is what `isDirty` reports.
 * Failures go through `raise`, which keeps the alert, its replay and the group it concerns in
 * step.
 */
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

#include <algorithm>

#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/SerialLane.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::GroupEngineState;
using CoreTypes::LocalizableText;
using CoreTypes::Uuid;
using Severity = DesignSystem::NVErrorBanner::Severity;

// The constructor is protected, which rules out `make_shared` here.
std::shared_ptr<GroupDetailViewModel> GroupDetailViewModel::make(Dependencies dependencies) {
    return std::shared_ptr<GroupDetailViewModel>(new GroupDetailViewModel(std::move(dependencies)));
}

// Members are initialised in the order of their declaration: `executor_` must stay declared before
// `monitorWrites_`, whose lane is built on it.
GroupDetailViewModel::GroupDetailViewModel(Dependencies d)
    : onGroupsChanged(std::move(d.onGroupsChanged)),
      engine_(std::move(d.engine)),
      store_(std::move(d.store)),
      catalog_(std::move(d.catalog)),
      ddc_(std::move(d.ddc)),
      displays_(std::move(d.displays)),
      screens_(std::move(d.screens)),
      mainQueue_(std::move(d.mainQueue)),
      executor_(d.executor ? std::move(d.executor) : CoreTypes::inlineExecutor()),
      monitorWrites_(CoreTypes::serialLane(executor_)),
      wallClock_(d.wallClock ? std::move(d.wallClock) : CoreTypes::SystemWallClock::shared()) {
    // Dismissing the alert or setting the property directly arrives here with `raising_` false, so
    // no replay outlasts its notice.
    alertWatch_ = alert.observe([this](const std::optional<GroupDetailAlert>&) {
        if (!raising_) {
            replay_ = nullptr;
            alertGroup_.reset();
        }
    });
}

// MARK: Derived

bool GroupDetailViewModel::isDirty() const { return draft() != persistedSelection(); }

// Lists the settled states, so a state added to the engine counts as busy until it is named here.
bool GroupDetailViewModel::isBusy() const {
    const auto& state = engineState();
    return !state.is<GroupEngineState::Active>() && !state.is<GroupEngineState::Failed>() &&
           !state.is<GroupEngineState::Idle>();
}

std::optional<Uuid> GroupDetailViewModel::activeGroupID() const {
    if (const auto* active = engineState().as<GroupEngineState::Active>()) {
        return active->groupID;
    }
    return std::nullopt;
}

// The first test matters: two empty optionals compare equal, so with nothing selected and nothing
// active the comparison alone would be true.
bool GroupDetailViewModel::isSelectedGroupActive() const {
    return selectedGroupID() && activeGroupID() == selectedGroupID();
}

// MARK: Loading and selection

void GroupDetailViewModel::load() {
    // A failed read does not end the load: the engine's state and the displays are still read, and
    // a display failure then replaces this alert.
    try {
        apply(store_->load().config);
    } catch (const CoreTypes::PersistenceError& error) {
        raise(GroupDetailAlert::of(GroupDetailAlert::Kind::loadFailed,
                                   GroupDetailFailureCopy::persistence(error)));
    }
    engineState.set(engine_->currentState());
    refreshTopology();
}

void GroupDetailViewModel::apply(const Config& config) {
    groups.set(config.groups);
    settings.set(config.settings);
    persistedActiveGroupID.set(config.activeGroupID);
    deletedGroups.set(config.deletedGroups);
    // `groups` must be set by now, because both this search and `selectGroup` look the id up in
    // it. The selection stays while its group is still stored, else moves to the first group, or
    // to none when the list is empty.
    const auto& stored = groups();
    std::optional<Uuid> selection;
    if (selectedGroupID() &&
        std::any_of(stored.begin(), stored.end(),
                    [&](const DisplayGroup& g) { return g.id == *selectedGroupID(); })) {
        selection = selectedGroupID();
    } else if (!stored.empty()) {
        selection = stored.front().id;
    }
    selectGroup(selection);
}

void GroupDetailViewModel::selectGroup(std::optional<Uuid> id) {
    selectedGroupID.set(id);
    std::optional<DisplayGroup> found;
    if (id) {
        const auto& stored = groups();
        const auto it = std::find_if(stored.begin(), stored.end(),
                                     [&](const DisplayGroup& g) { return g.id == *id; });
        if (it != stored.end()) {
            found = *it;
        }
    }
    // Both copies are set together, so the draft starts out clean. An id that no group has leaves
    // them empty, though `selectedGroupID` keeps it.
    draft.set(found);
    persistedSelection.set(found);
}

void GroupDetailViewModel::refreshTopology() {
    try {
        topology.set(displays_->snapshot());
    } catch (const CoreTypes::DisplayError& error) {
        raise(GroupDetailAlert::of(GroupDetailAlert::Kind::displaysUnreadable,
                                   GroupDetailFailureCopy::display(error)));
    }
}

// MARK: Alerts

void GroupDetailViewModel::dismissAlert() { alert.set(std::nullopt); }

void GroupDetailViewModel::raise(GroupDetailAlert newAlert, std::function<void()> replay,
                                 std::optional<Uuid> about) {
    // Tells the watcher from the constructor that this change is `raise`'s own. The replay and the
    // group are then overwritten even when the caller gives neither, so those of an earlier alert
    // cannot linger.
    raising_ = true;
    alert.set(std::move(newAlert));
    raising_ = false;
    replay_ = std::move(replay);
    alertGroup_ = about;
}

CoreTypes::Date GroupDetailViewModel::stamp() const { return DisplayGroup::stamp(*wallClock_); }

}  // namespace norvane::FeatureGroupDetail
