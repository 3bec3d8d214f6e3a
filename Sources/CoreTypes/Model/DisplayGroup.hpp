#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/ExtraDockSettings.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// A whole display setup the user switches to in one step. Plain value: no
/// checks on construction. Every field, `modifiedAt` included, takes part in
/// equality.
struct DisplayGroup {
    /// Key of the group's shortcut registration, of the active-group record
    /// and of its tombstone once deleted.
    Uuid id{};
    std::string name{};
    /// Name of the symbol image shown for the group.
    std::string symbol{};
    /// The virtual displays the group creates.
    std::vector<VirtualDisplaySpec> displays{};
    /// The display that becomes the main display.
    DisplayRef mainDisplayRef{};
    /// Top-left corner of each display in global display coordinates (points,
    /// y down). Captured layouts are relative to the main display.
    std::map<DisplayRef, Point> layout{};
    /// Connected physical displays take part beside the virtual ones.
    bool includePhysicalDisplays = false;
    /// The mode wanted for each display.
    std::map<DisplayRef, DisplayModeInfo> modes{};
    /// Displays whose mode is set back to the group's when it drifts.
    std::set<DisplayRef> protectedDisplays{};
    /// Absent means no shortcut.
    std::optional<KeyCombo> hotkey{};
    bool activateOnLaunch = false;
    ExtraDockSettings extraDockSettings{};
    /// Always a stamped date (see `stamp`).
    Date modifiedAt{};

    /// Change dates are whole seconds so that dates compared across machines
    /// and round trips through JSON agree exactly: drops the fraction of a
    /// second toward the past (-1.5 s from 1970 becomes -2 s). Idempotent.
    static Date stamp(Date date);
    /// The stamped present moment of `clock`.
    static Date stamp(const WallClock& clock);
    /// The date of a change recorded at `now` to a group dated `previous`:
    /// `now` stamped, or a second after `previous` while the clock has not
    /// passed it. Copies with one date are told apart by their contents, not
    /// their age, so a change in the same second as the copy it replaces
    /// (already published, perhaps) would lose to that copy about half the
    /// time. Every change of an existing group is dated through here.
    static Date stampAfter(Date previous, Date now);

    bool operator==(const DisplayGroup&) const = default;
};

/// Keys in field order. "layout" and "modes" are arrays alternating a
/// reference and its value; "protectedDisplays" an array; "hotkey" omitted
/// when absent (null reads as absent); every other key is required.
template <>
struct JsonCodec<DisplayGroup> {
    static Json encode(const DisplayGroup& v);
    static DisplayGroup decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::DisplayGroup> {
    std::size_t operator()(const norvane::CoreTypes::DisplayGroup& g) const noexcept;
};
