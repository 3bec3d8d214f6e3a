/*
 * Creates, duplicates, deletes and reorders the stored groups, and adds, copies and removes
 * virtual displays in the draft. A group operation hands persist a change that runs on the config
 * as stored at the write, then touches the selection and calls onGroupsChanged only if persist
 * returned true. On failure persist raises an alert whose Try Again runs the replay it was given.
 * The display operations instead edit a copy of the draft and set it back once, so observers never
 * see a half-made edit, and they store nothing themselves.
 */
#include <algorithm>
#include <map>

#include "CoreTypes/Text/Unicode.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::DisplayRef;
using CoreTypes::GroupEngineState;
using CoreTypes::Point;
using CoreTypes::Uuid;
using CoreTypes::VirtualDisplaySpec;
namespace Unicode = CoreTypes::Unicode;

namespace {

// The order and any duplicates are kept; uniqueName only searches the result.
std::vector<std::string> namesOf(const std::vector<DisplayGroup>& groups) {
    std::vector<std::string> names;
    names.reserve(groups.size());
    for (const auto& g : groups) {
        names.push_back(g.name);
    }
    return names;
}

// The pointer leads into `groups` itself, so it is good only until that vector is replaced or
// changed.
const DisplayGroup* findGroup(const std::vector<DisplayGroup>& groups, const Uuid& id) {
    const auto it = std::find_if(groups.begin(), groups.end(),
                                 [&](const DisplayGroup& g) { return g.id == id; });
    return it == groups.end() ? nullptr : &*it;
}

// A display turned by an odd number of quarter turns (90, 270, -90) is as
// wide as it is tall unturned.
bool isQuarterTurned(std::int64_t degrees) {
    // Compared with 0 rather than 1 because the remainder keeps the sign: -90 / 90 is -1, and -1 %
    // 2 is -1. 270 gives 3 and then 1, so it is turned; 180 gives 2 and then 0, so it is not.
    return (degrees / 90) % 2 != 0;
}

/// A copy of `g` under new ids; its name is made unique where it is stored.
DisplayGroup copyOf(const DisplayGroup& g, CoreTypes::Date now) {
    // Maps each old virtual display reference to its new one. It must be filled before the main
    // display, layout and dock settings are copied, or they would go on naming the source group's
    // displays.
    std::map<DisplayRef, DisplayRef> rekeyed;
    DisplayGroup copy;
    copy.id = Uuid::random();
    copy.symbol = g.symbol;
    for (auto spec : g.displays) {
        const auto old = DisplayRef::virtualDisplay(spec.id);
        spec.id = Uuid::random();
        rekeyed.emplace(old, DisplayRef::virtualDisplay(spec.id));
        copy.displays.push_back(std::move(spec));
    }
    // A reference that is not one of the group's own virtual displays, such as a physical
    // display's, passes through unchanged.
    const auto rekey = [&](const DisplayRef& ref) {
        const auto it = rekeyed.find(ref);
        return it == rekeyed.end() ? ref : it->second;
    };
    copy.mainDisplayRef = rekey(g.mainDisplayRef);
    for (const auto& [ref, origin] : g.layout) {
        copy.layout[rekey(ref)] = origin;
    }
    copy.includePhysicalDisplays = g.includePhysicalDisplays;
    // Copied field by field because enabledDisplays holds references that need new ids. The hotkey
    // and activateOnLaunch are not carried over; saveGroup lets only one group have the latter.
    copy.extraDockSettings.mode = g.extraDockSettings.mode;
    copy.extraDockSettings.hideOnNativeDockDisplay = g.extraDockSettings.hideOnNativeDockDisplay;
    for (const auto& ref : g.extraDockSettings.enabledDisplays) {
        copy.extraDockSettings.enabledDisplays.insert(rekey(ref));
    }
    copy.modifiedAt = now;
    return copy;
}

/// Adds `group` to the stored groups, named `base` made unique among them as
/// they are stored at the write, not as the editor last loaded them.
GroupDetailViewModel::ConfigChange appending(DisplayGroup group, std::string base) {
    return [group = std::move(group), base = std::move(base)](Config& stored) {
        // The captured group is const inside this lambda, so the name is set on a copy.
        auto added = group;
        added.name = GroupDetailViewModel::uniqueName(base, namesOf(stored.groups));
        stored.groups.push_back(std::move(added));
    };
}

}  // namespace

std::function<void()> GroupDetailViewModel::again(
    std::function<void(GroupDetailViewModel&)> operation) {
    // Held weakly, so that a pending alert does not keep the view model alive; once it is gone,
    // the replay does nothing. The view model must be owned by a shared_ptr, or the weak pointer
    // is empty from the start.
    std::weak_ptr<GroupDetailViewModel> weak = weak_from_this();
    return [weak, operation = std::move(operation)] {
        if (auto self = weak.lock()) {
            operation(*self);
        }
    };
}

// MARK: Groups

void GroupDetailViewModel::createGroup(const VirtualDisplaySpec& spec) {
    DisplayGroup made;
    made.id = Uuid::random();
    made.symbol = "display";
    made.displays = {spec};
    made.mainDisplayRef = DisplayRef::virtualDisplay(spec.id);
    // The only display is the main one and sits at the origin.
    made.layout = {{made.mainDisplayRef, Point{0, 0}}};
    made.modifiedAt = stamp();
    const auto append = appending(made, spec.name);
    // The replay starts from the spec, so Try Again makes a group with a new id around the same
    // display id.
    if (!persist(append, again([spec](GroupDetailViewModel& m) { m.createGroup(spec); }))) {
        return;
    }
    // persist has already refreshed groups, so the new id can be found there.
    selectGroup(made.id);
    isRenamingGroup.set(true);
    if (onGroupsChanged) {
        onGroupsChanged();
    }
}

void GroupDetailViewModel::duplicateGroup(const Uuid& id) {
    // Copies the saved group, not the draft, so unsaved edits are left out. The pointer leads into
    // groups(), which persist replaces, so it must not be used after that call.
    const auto* saved = findGroup(groups(), id);
    if (saved == nullptr) {
        return;
    }
    const auto copy = copyOf(*saved, stamp());
    const auto append = appending(copy, saved->name);
    if (!persist(append, again([id](GroupDetailViewModel& m) { m.duplicateGroup(id); }))) {
        return;
    }
    selectGroup(copy.id);
    if (onGroupsChanged) {
        onGroupsChanged();
    }
}

void GroupDetailViewModel::deleteGroup(const Uuid& id) {
    if (findGroup(groups(), id) == nullptr) {
        return;
    }
    // Not only an active group: one the engine is switching to would be
    // reported active once gone, and recorded as the active group.
    const auto& state = engineState();
    if (!state.is<GroupEngineState::Failed>() && !state.is<GroupEngineState::Idle>() &&
        state.activeGroupID() == id) {
        raise(GroupDetailAlert::of(GroupDetailAlert::Kind::cannotDeleteActiveGroup, std::nullopt));
        return;
    }
    const auto now = wallClock_->now();
    const auto remove = [id, now](Config& stored) {
        // Dated by the copy stored at the write: the editor's may be older.
        stored.deletedGroups[id] = CoreTypes::tombstoneDate(stored, id, now);
        // Erased only after the tombstone is dated, because the date is taken from the group while
        // it is still stored.
        std::erase_if(stored.groups, [&](const DisplayGroup& g) { return g.id == id; });
    };
    if (!persist(remove, again([id](GroupDetailViewModel& m) { m.deleteGroup(id); }))) {
        return;
    }
    // groups() no longer holds the deleted group here, so the selection moves to the first one
    // left, or to none.
    if (selectedGroupID() == id) {
        selectGroup(groups().empty() ? std::nullopt : std::optional<Uuid>(groups().front().id));
    }
    if (onGroupsChanged) {
        onGroupsChanged();
    }
}

void GroupDetailViewModel::moveGroups(const std::set<std::size_t>& sources,
                                      std::size_t destination) {
    const auto& known = groups();
    // The set is sorted, so its last element is the largest index. A destination equal to the size
    // means the end of the list.
    if (destination > known.size() || (!sources.empty() && *sources.rbegin() >= known.size())) {
        return;
    }
    std::vector<Uuid> moved;
    std::vector<Uuid> order;
    // The destination counts positions before the moved groups are taken out, so only the groups
    // that stay in front of it count. Moving index 0 of A, B, C, D to 3 leaves B, C, D with
    // insertAt 2, which gives B, C, A, D.
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (sources.contains(i)) {
            moved.push_back(known[i].id);
        } else {
            order.push_back(known[i].id);
            if (i < destination) {
                ++insertAt;
            }
        }
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
    // The stored groups in the editor's new order; groups written since the
    // editor's last read keep their stored order after them.
    const auto reorder = [order](Config& stored) {
        // Marks stored groups by index, so that each ends up in the result exactly once. With
        // order B, A and stored A, B, C, the result is B, A, C; an id no longer stored is passed
        // over.
        std::vector<bool> placed(stored.groups.size(), false);
        std::vector<DisplayGroup> result;
        result.reserve(stored.groups.size());
        for (const auto& id : order) {
            for (std::size_t i = 0; i < stored.groups.size(); ++i) {
                if (!placed[i] && stored.groups[i].id == id) {
                    placed[i] = true;
                    result.push_back(stored.groups[i]);
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < stored.groups.size(); ++i) {
            if (!placed[i]) {
                result.push_back(stored.groups[i]);
            }
        }
        stored.groups = std::move(result);
    };
    // Without a replay, persist repeats this same change. It works by id, so Try Again still moves
    // the right groups if the list has shifted meanwhile.
    persist(reorder, nullptr);
}

// MARK: Virtual displays of the draft

void GroupDetailViewModel::addDisplay(const VirtualDisplaySpec& spec) {
    if (!draft()) {
        return;
    }
    auto edited = *draft();
    edited.displays.push_back(spec);
    const auto ref = DisplayRef::virtualDisplay(spec.id);
    // The right side is evaluated first, so the new display has no layout entry yet and
    // freePosition passes over it.
    edited.layout[ref] = freePosition(edited);
    // The first display becomes the main one. This also replaces the reference that removeDisplay
    // leaves behind when it takes the last display.
    if (edited.displays.size() == 1) {
        edited.mainDisplayRef = ref;
    }
    draft.set(std::move(edited));
}

void GroupDetailViewModel::duplicateDisplay(const Uuid& specID) {
    if (!draft()) {
        return;
    }
    auto edited = *draft();
    const auto source = std::find_if(edited.displays.begin(), edited.displays.end(),
                                     [&](const VirtualDisplaySpec& s) { return s.id == specID; });
    if (source == edited.displays.end()) {
        return;
    }
    // The source's own name is among those taken, so a copy of "Desk" becomes "Desk 2".
    std::vector<std::string> taken;
    for (const auto& s : edited.displays) {
        taken.push_back(s.name);
    }
    auto copy = *source;
    copy.id = Uuid::random();
    copy.name = uniqueName(source->name, taken);
    edited.layout[DisplayRef::virtualDisplay(copy.id)] = freePosition(edited);
    // May reallocate the displays and invalidate `source`, so nothing may read it from here on.
    edited.displays.push_back(std::move(copy));
    draft.set(std::move(edited));
}

void GroupDetailViewModel::removeDisplay(const Uuid& specID) {
    if (!draft()) {
        return;
    }
    auto edited = *draft();
    const auto removed =
        std::erase_if(edited.displays, [&](const VirtualDisplaySpec& s) { return s.id == specID; });
    if (removed == 0) {
        return;
    }
    const auto ref = DisplayRef::virtualDisplay(specID);
    edited.layout.erase(ref);
    // The main display must be one the group still holds, so the first remaining one takes over.
    // With none left, the old reference stays until addDisplay sets another.
    if (edited.mainDisplayRef == ref && !edited.displays.empty()) {
        edited.mainDisplayRef = DisplayRef::virtualDisplay(edited.displays.front().id);
    }
    draft.set(std::move(edited));
}

// MARK: Names and places

std::string GroupDetailViewModel::uniqueName(std::string_view base,
                                             const std::vector<std::string>& taken) {
    const auto trimmed = Unicode::trimmingWhitespace(base);
    // Compared by canonical equivalence, so an accented letter written as one code point or as a
    // letter plus combining mark counts as the same name.
    const auto isTaken = [&](const std::string& name) {
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) {
            return Unicode::canonicallyEqual(t, name);
        });
    };
    if (!isTaken(trimmed)) {
        return trimmed;
    }
    // Ends because `taken` is finite. With "Desk" and "Desk 2" taken, the result is "Desk 3".
    for (int n = 2;; ++n) {
        auto candidate = trimmed + " " + std::to_string(n);
        if (!isTaken(candidate)) {
            return candidate;
        }
    }
}

Point GroupDetailViewModel::freePosition(const DisplayGroup& group) {
    // Left empty rather than 0 so that a layout wholly left of the origin works: a display 1920
    // wide at x -3000 gives -1080, not 0.
    std::optional<double> right;
    for (const auto& spec : group.displays) {
        const auto entry = group.layout.find(DisplayRef::virtualDisplay(spec.id));
        if (entry == group.layout.end()) {
            continue;
        }
        // The layout is measured as the display appears: a quarter turn swaps the sides and hiDPI
        // halves them. A 3840 by 2160 hiDPI display at x 0 ends at 1920, or at 1080 when turned by
        // 90 degrees.
        auto width = isQuarterTurned(spec.rotation) ? spec.pixelHeight : spec.pixelWidth;
        if (spec.hiDPI) {
            width /= 2;
        }
        const double edge = entry->second.x + static_cast<double>(width);
        right = right ? std::max(*right, edge) : edge;
    }
    return Point{right.value_or(0), 0};
}

}  // namespace norvane::FeatureGroupDetail
