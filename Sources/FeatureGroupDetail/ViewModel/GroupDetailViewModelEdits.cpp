/*
 * Applies edits to the draft group held in memory; nothing here saves it. Every change goes
 * through editDraft, which alters a copy and sets it back as one value, so a half-made edit is
 * never seen. Changes to a single virtual display pass through updateSpec on the way, which also
 * drops a group mode that the new size or rate has outdated. Input that fails a setter's check
 * leaves the draft as it was and reports nothing.
 */
#include <algorithm>

#include "CoreTypes/Text/Unicode.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::DisplayGroup;
using CoreTypes::DisplayModeInfo;
using CoreTypes::DisplayRef;
using CoreTypes::Uuid;
using CoreTypes::VirtualDisplaySpec;

void GroupDetailViewModel::editDraft(const std::function<void(DisplayGroup&)>& change) {
    if (!draft()) {
        return;
    }
    auto edited = *draft();
    change(edited);
    draft.set(std::move(edited));  // an unchanged draft notifies nobody
}

// Accepts only a display that displayRows() lists at this moment.
void GroupDetailViewModel::setMainDisplay(const DisplayRef& ref) {
    const auto rows = displayRows();
    if (std::none_of(rows.begin(), rows.end(), [&](const DisplayRow& r) { return r.ref == ref; })) {
        return;
    }
    editDraft([&](DisplayGroup& g) { g.mainDisplayRef = ref; });
}

// A name of nothing but whitespace is ignored and the old one stays; otherwise the trimmed form is
// stored, so " Desk " becomes "Desk".
void GroupDetailViewModel::renameDraft(std::string_view name) {
    auto trimmed = CoreTypes::Unicode::trimmingWhitespace(name);
    if (trimmed.empty()) {
        return;
    }
    editDraft([&](DisplayGroup& g) { g.name = std::move(trimmed); });
}

// An empty mode removes the display's entry. The protection has to go with it, because
// canProtectMode accepts a physical display only while modes holds an entry for it.
void GroupDetailViewModel::setGroupMode(std::optional<DisplayModeInfo> mode,
                                        const DisplayRef& ref) {
    if (!ref.isPhysical()) {
        return;
    }
    editDraft([&](DisplayGroup& g) {
        if (mode) {
            g.modes[ref] = *mode;
        } else {
            g.modes.erase(ref);
            g.protectedDisplays.erase(ref);  // nothing left to protect
        }
    });
}

// A virtual display qualifies by being in the draft, with or without an entry in modes; any other
// one needs a stored mode.
bool GroupDetailViewModel::canProtectMode(const DisplayRef& ref) const {
    const auto& g = draft();
    if (!g) {
        return false;
    }
    if (const auto* id = ref.virtualID()) {
        return std::any_of(g->displays.begin(), g->displays.end(),
                           [&](const VirtualDisplaySpec& s) { return s.id == *id; });
    }
    return g->modes.contains(ref);
}

// Only switching protection on is checked. Switching it off works for every ref, so a leftover
// entry can still be cleared.
void GroupDetailViewModel::setModeProtected(bool isProtected, const DisplayRef& ref) {
    if (isProtected && !canProtectMode(ref)) {
        return;
    }
    editDraft([&](DisplayGroup& g) {
        if (isProtected) {
            g.protectedDisplays.insert(ref);
        } else {
            g.protectedDisplays.erase(ref);
        }
    });
}

// An unknown ID leaves the copy untouched, so nobody is notified. Going from 60 to 120 Hz drops
// the display's group mode; a new rotation or dynamic range keeps it.
void GroupDetailViewModel::updateSpec(const Uuid& specID,
                                      const std::function<void(VirtualDisplaySpec&)>& change) {
    editDraft([&](DisplayGroup& g) {
        const auto spec = std::find_if(g.displays.begin(), g.displays.end(),
                                       [&](const VirtualDisplaySpec& s) { return s.id == specID; });
        if (spec == g.displays.end()) {
            return;
        }
        // Copied first, because the change works in place and would leave nothing to compare with.
        const auto before = *spec;
        change(*spec);
        // A group mode was chosen for the old size and rate; it no longer fits.
        if (spec->pixelWidth != before.pixelWidth || spec->pixelHeight != before.pixelHeight ||
            spec->hiDPI != before.hiDPI || spec->refreshRate != before.refreshRate) {
            g.modes.erase(DisplayRef::virtualDisplay(specID));
        }
    });
}

// All three fields change in one edit, so observers get one notification and no mix of old and new
// size.
void GroupDetailViewModel::setResolution(const ResolutionOption& option, const Uuid& specID) {
    updateSpec(specID, [&](VirtualDisplaySpec& s) {
        s.pixelWidth = option.pixelWidth;
        s.pixelHeight = option.pixelHeight;
        s.hiDPI = option.isHiDPI;
    });
}

// One side out of range refuses the whole size. With HiDPI on, an accepted 1365 x 768 is stored as
// 1366 x 768; with it off, both sides are stored as given.
void GroupDetailViewModel::setPixelSize(std::int64_t width, std::int64_t height,
                                        const Uuid& specID) {
    if (!pixelSizeBounds.contains(width) || !pixelSizeBounds.contains(height)) {
        return;
    }
    // A catalogued display is no larger than its model.
    if (const auto spec = draftSpec(specID)) {
        if (const auto entry = catalogEntry(*spec);
            entry && (width > entry->pixelWidth || height > entry->pixelHeight)) {
            return;
        }
    }
    updateSpec(specID, [&](VirtualDisplaySpec& s) {
        // Two pixels per point need even sizes.
        const auto even = [&](std::int64_t v) { return s.hiDPI && v % 2 != 0 ? v + 1 : v; };
        s.pixelWidth = even(width);
        s.pixelHeight = even(height);
    });
}

void GroupDetailViewModel::setRefreshRate(double hertz, const Uuid& specID) {
    if (!(hertz > 0)) {  // NaN fails too
        return;
    }
    // A faster display could be saved but never created.
    updateSpec(specID,
               [&](VirtualDisplaySpec& s) { s.refreshRate = std::min(hertz, maximumRefreshRate); });
}

// The pixel size stays as it is, yet a change of this flag alone is enough for updateSpec to drop
// the group mode.
void GroupDetailViewModel::setHiDPI(bool on, const Uuid& specID) {
    updateSpec(specID, [&](VirtualDisplaySpec& s) { s.hiDPI = on; });
}

// The angle must equal an entry of rotations; it is not wrapped round the circle first.
void GroupDetailViewModel::setRotation(std::int64_t degrees, const Uuid& specID) {
    if (std::find(rotations.begin(), rotations.end(), degrees) == rotations.end()) {
        return;
    }
    updateSpec(specID, [&](VirtualDisplaySpec& s) { s.rotation = degrees; });
}

void GroupDetailViewModel::setDynamicRange(CoreTypes::DynamicRange range, const Uuid& specID) {
    updateSpec(specID, [&](VirtualDisplaySpec& s) { s.dynamicRange = range; });
}

}  // namespace norvane::FeatureGroupDetail
