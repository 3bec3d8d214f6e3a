/*
 * Builds the rows of the display list from the draft and the displays now connected. The group's
 * virtual displays come first, in their order in the draft, followed by connected physical
 * displays if the group includes them. A virtual display gets its live state by being matched to a
 * connected one, while a physical row starts from the connected display and takes its settings
 * from the group. Nothing is cached, so each call reflects the draft and topology of that moment.
 */
#include <algorithm>

#include "CoreTypes/AppIdentity.hpp"
#include "DesignSystem/Localization/NVStrings.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::AppIdentity;
using CoreTypes::DisplayGroup;
using CoreTypes::DisplayRef;
using CoreTypes::DisplayRefKey;
using CoreTypes::LiveDisplay;
using CoreTypes::VirtualDisplaySpec;
using Kind = DesignSystem::NVDisplayTile::Kind;

namespace {

std::string kindName(const LiveDisplay& live) {
    return (live.isBuiltin ? DesignSystem::NVStrings::displayKindBuiltin()
                           : DesignSystem::NVStrings::displayKindExternal())
        .resolved();
}

}  // namespace

std::vector<DisplayRow> GroupDetailViewModel::displayRows() const {
    std::vector<DisplayRow> rows;
    const auto& group = draft();
    if (!group) {
        return rows;
    }
    for (const auto& spec : group->displays) {
        rows.push_back(row(spec, *group));
    }
    if (!group->includePhysicalDisplays) {
        return rows;
    }
    // Our own virtual displays, this group's or another's, are never listed
    // as connected displays.
    for (const auto& live : topology().displays) {
        if (live.vendorNumber != AppIdentity::virtualDisplayVendorID) {
            rows.push_back(row(live, *group));
        }
    }
    return rows;
}

bool GroupDetailViewModel::hasNothingToArrange() const {
    // Counts rows, so physical displays the group leaves out do not count, and without a draft the
    // answer is true.
    return displayRows().size() < 2;
}

std::optional<LiveDisplay> GroupDetailViewModel::liveDisplay(const VirtualDisplaySpec& spec) const {
    // A spec holds no live display id, so the match uses the serial number derived from its own
    // id. The vendor is checked too, since another maker's display could carry the same serial.
    const auto serial = CoreTypes::VirtualDisplaySerial::serialNumber(spec.id);
    for (const auto& live : topology().displays) {
        if (live.vendorNumber == AppIdentity::virtualDisplayVendorID &&
            live.serialNumber == serial) {
            return live;
        }
    }
    return std::nullopt;
}

std::optional<Platform::Screen> GroupDetailViewModel::screen(std::uint32_t displayID) const {
    // Without a screen source the lookups degrade quietly: headroom gives none and screenName
    // falls back to the live display's name.
    if (!screens_) {
        return std::nullopt;
    }
    for (auto& s : screens_->screens()) {
        if (s.number == displayID) {
            return std::move(s);
        }
    }
    return std::nullopt;
}

std::optional<double> GroupDetailViewModel::headroom(std::uint32_t displayID) const {
    const auto found = screen(displayID);
    // A headroom of 1.0 means nothing brighter than standard white, so it is reported as none.
    if (found && found->edrHeadroom > 1.0) {
        return found->edrHeadroom;
    }
    return std::nullopt;
}

std::string GroupDetailViewModel::screenName(const LiveDisplay& live) const {
    if (const auto found = screen(live.displayID)) {
        return found->name;
    }
    // The last resort is the generic built-in or external name, so there is a label even for a
    // display without a name.
    return live.name ? *live.name : kindName(live);
}

DisplayRow GroupDetailViewModel::row(const VirtualDisplaySpec& spec,
                                     const DisplayGroup& group) const {
    DisplayRow r;
    r.ref = DisplayRef::virtualDisplay(spec.id);
    // Derived from the reference, so a display keeps its row id when the rows are built again.
    r.id = DisplayRefKey::string(r.ref);
    r.name = spec.name;
    r.kind = Kind::virtualDisplay;
    r.spec = spec;
    r.isProtected = group.protectedDisplays.contains(r.ref);
    // A virtual display that is not connected still gets a row; its headroom, live id and sleep
    // state keep their defaults.
    if (const auto live = liveDisplay(spec)) {
        r.headroom = headroom(live->displayID);
        r.liveDisplayID = live->displayID;
        r.isAsleep = live->isAsleep;
    }
    r.isMain = group.mainDisplayRef == r.ref;
    r.detail = DisplayDetail::text(spec);
    return r;
}

DisplayRow GroupDetailViewModel::row(const LiveDisplay& live, const DisplayGroup& group) const {
    DisplayRow r;
    r.ref = live.ref;
    r.id = DisplayRefKey::string(r.ref);
    r.name = live.name ? *live.name : kindName(live);
    r.kind = live.isBuiltin ? Kind::builtin : Kind::external;
    // This is the mode stored in the group. The detail below describes the mode the display is
    // running now, and the two can differ.
    if (const auto mode = group.modes.find(live.ref); mode != group.modes.end()) {
        r.mode = mode->second;
    }
    r.isProtected = group.protectedDisplays.contains(live.ref);
    r.liveDisplayID = live.displayID;
    r.isMain = group.mainDisplayRef == live.ref;
    r.isAsleep = live.isAsleep;
    // A display that reports no current mode keeps the default detail.
    if (const auto& current = live.currentMode) {
        r.detail = DisplayDetail::mode(*current);
    }
    return r;
}

}  // namespace norvane::FeatureGroupDetail
