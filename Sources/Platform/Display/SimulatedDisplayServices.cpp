/*
 * Simulates a machine's displays in memory behind the DisplayServices interface. Displays come
 * from a decoded description or are added later; changes are staged under a handle and applied
 * together by completeConfiguration, which then settles which display is main and tells the
 * registered callbacks. Methods ending in Locked rely on mutex_, which guards the displays, open
 * configurations, records and injected errors, while callbackMutex_ guards the callback list.
 * Callbacks run after mutex_ is released, so they can query the services. Injected errors, mode
 * lag and ignored gamma writes let a caller provoke awkward behaviour on demand.
 */
#include "Platform/Display/SimulatedDisplayServices.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"

namespace norvane::Platform {

using CoreTypes::Point;
using CoreTypes::Rect;

namespace {

// One generic visitor serves every step type because each has a displayID member; a new step type
// needs one too, or this does not compile.
std::uint32_t displayOf(const ConfigurationStep& step) {
    return std::visit([](const auto& s) { return s.displayID; }, step);
}

// Compares whole modes, modeID included. Two modes of equal size and rate with IDs 3 and 4
// therefore give different indices, and a mode built by hand with ID 0 finds nothing in a numbered
// list.
std::optional<std::size_t> modeIndex(const SimulatedDisplay& d, const DisplayMode& mode) {
    for (std::size_t i = 0; i < d.modes.size(); ++i) {
        if (d.modes[i] == mode) {
            return i;
        }
    }
    return std::nullopt;
}

// Numbers unnumbered modes by position and drops a current mode that is not
// in the list, so that every description is usable as it stands.
void numberModes(SimulatedDisplay& d) {
    for (std::size_t i = 0; i < d.modes.size(); ++i) {
        if (d.modes[i].modeID == 0) {
            // The first mode gets ID 1 and the third gets 3, which leaves 0 as the mark of an
            // unnumbered mode. IDs that were given are kept.
            d.modes[i].modeID = static_cast<std::int32_t>(i + 1);
        }
    }
    if (d.currentModeIndex && *d.currentModeIndex >= d.modes.size()) {
        d.currentModeIndex.reset();
    }
}

// Takes the size from the current mode's points, not its pixels: a mode of 1920 by 1080 points
// gives that size, or 1080 by 1920 when the display is on its side. Without a usable current mode
// the size stays as it was set.
void applyModeSize(SimulatedDisplay& d) {
    if (d.currentModeIndex && *d.currentModeIndex < d.modes.size()) {
        const auto& m = d.modes[*d.currentModeIndex];
        d.size = {static_cast<double>(m.pointWidth), static_cast<double>(m.pointHeight)};
        if (d.onItsSide) {
            // Modes keep the size they were made with; the bounds turn.
            std::swap(d.size.width, d.size.height);
        }
    }
}

}  // namespace

SimulatedDisplayServices::SimulatedDisplayServices(std::shared_ptr<CoreTypes::Clock> clock,
                                                   std::vector<SimulatedDisplay> displays)
    : clock_(std::move(clock)) {
    // No callback can be registered yet, so the changes are collected and dropped. No other thread
    // can reach the object during construction either, which is why the Locked methods run here
    // without the lock.
    std::vector<DeliveredChange> unused;
    for (auto& d : displays) {
        addLocked(std::move(d), unused);
    }
    // Main is chosen once all are in, so the order of the list does not matter.
    settleMainLocked();
}

SimulatedDisplayServices::~SimulatedDisplayServices() = default;

std::vector<SimulatedDisplay> SimulatedDisplayServices::decodeDescription(
    const CoreTypes::Json& section) {
    using namespace CoreTypes;
    const CodingPath root{"displays"};
    if (!section.is_array()) {
        Coding::throwTypeMismatch(root, "an array", section);
    }
    std::vector<SimulatedDisplay> out;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const CodingPath path = Coding::appendingIndex(root, i);
        const Coding::ObjectReader r(section[i], path);
        SimulatedDisplay d;
        d.displayID = r.value<std::uint32_t>("displayID", 0);
        d.name = r.value<std::string>("name", "");
        d.vendorNumber = r.value<std::uint32_t>("vendorNumber", 0);
        d.modelNumber = r.value<std::uint32_t>("modelNumber", 0);
        d.serialNumber = r.value<std::uint32_t>("serialNumber", 0);
        d.isBuiltin = r.value<bool>("builtin", false);
        d.isAsleep = r.value<bool>("asleep", false);
        d.uuid = r.optional<Uuid>("uuid");
        d.uuidTextAvailable = r.value<bool>("uuidTextAvailable", true);
        d.origin = r.value<Point>("origin", Point{});
        // This size lasts only when no current mode is given; otherwise it is overwritten with the
        // mode's size when the display is added.
        if (auto size = r.optional<std::vector<double>>("size")) {
            if (size->size() != 2) {
                Coding::throwDataCorrupted(Coding::appending(path, "size"),
                                           "Expected [width, height].");
            }
            d.size = {(*size)[0], (*size)[1]};
        }
        const auto modes = r.value<std::vector<CoreTypes::DisplayModeInfo>>("modes", {});
        for (const auto& m : modes) {
            // ID 0 marks the mode as unnumbered; numberModes assigns the real one when the display
            // is added.
            d.modes.push_back(DisplayMode{0, m.pixelWidth, m.pixelHeight, m.pointWidth,
                                          m.pointHeight, m.refreshRate});
        }
        // Has to come after the modes are read, since the index is checked against them: with
        // three modes, 0 to 2 pass and 3 fails.
        if (auto index = r.optional<std::uint32_t>("currentMode")) {
            if (*index >= d.modes.size()) {
                Coding::throwDataCorrupted(Coding::appending(path, "currentMode"),
                                           "No mode at index " + std::to_string(*index) + ".");
            }
            d.currentModeIndex = *index;
        }
        d.reportsCurrentMode = r.value<bool>("reportsCurrentMode", true);
        d.modeListAvailable = r.value<bool>("modeListAvailable", true);
        d.mirrorOf = r.value<std::uint32_t>("mirrorOf", kNullDisplayID);
        d.gammaTableCapacity = r.value<std::uint32_t>("gammaTableCapacity", 256);
        d.edrHeadroom = r.value<double>("edrHeadroom", 1.0);
        // The comparison is negated so that NaN, which compares false with every number, is
        // rejected too; isfinite then rules out infinity.
        if (!(d.edrHeadroom >= 1.0) || !std::isfinite(d.edrHeadroom)) {
            Coding::throwDataCorrupted(Coding::appending(path, "edrHeadroom"),
                                       "Expected a headroom of 1 or more.");
        }
        // Bounded so that it stays a duration; no monitor takes a day.
        const double delay = r.value<double>("configurationDelay", 0.0);
        // NaN fails both comparisons and is rejected here as well, before it can be turned into a
        // duration.
        if (!(delay >= 0 && delay <= 86400)) {
            Coding::throwDataCorrupted(Coding::appending(path, "configurationDelay"),
                                       "Expected seconds, from 0 to 86400.");
        }
        d.configurationDelay = CoreTypes::seconds(delay);
        out.push_back(std::move(d));
    }
    return out;
}

// MARK: Lookups

const SimulatedDisplayServices::DisplayState* SimulatedDisplayServices::findLocked(
    std::uint32_t displayID) const {
    // The result points into displays_, so it may be used only while mutex_ is held and no display
    // is added or removed.
    for (const auto& s : displays_) {
        if (s.display.displayID == displayID) {
            return &s;
        }
    }
    return nullptr;
}

SimulatedDisplayServices::DisplayState* SimulatedDisplayServices::findLocked(
    std::uint32_t displayID) {
    for (auto& s : displays_) {
        if (s.display.displayID == displayID) {
            return &s;
        }
    }
    return nullptr;
}

// Finds the oldest injected error for this call and uses up one of its counts. An entry without a
// display matches any display; one with a display matches only that one, and so never a call that
// passes nullopt. An entry with a count of 2 answers two calls: the first leaves 1, the second
// reaches 0 and erases it.
std::optional<DisplayStatus> SimulatedDisplayServices::takeInjectedLocked(
    DisplayCall call, std::optional<std::uint32_t> displayID) {
    for (auto it = injected_.begin(); it != injected_.end(); ++it) {
        if (it->call != call || (it->displayID && it->displayID != displayID)) {
            continue;
        }
        // Copied first, because erasing the entry would invalidate it.
        const DisplayStatus code = it->code;
        if (it->remaining != kAlways && --it->remaining <= 0) {
            injected_.erase(it);
        }
        return code;
    }
    return std::nullopt;
}

// MARK: Queries

DisplayStatus SimulatedDisplayServices::getActiveDisplayList(std::span<std::uint32_t> buffer,
                                                             std::uint32_t& count) {
    std::lock_guard lock(mutex_);
    // Asking for the count and asking for the list are separate calls for error injection, so
    // either can be made to fail alone.
    const auto call =
        buffer.empty() ? DisplayCall::activeDisplayCount : DisplayCall::activeDisplayList;
    if (auto code = takeInjectedLocked(call, std::nullopt)) {
        count = 0;
        return *code;
    }
    if (buffer.empty()) {
        count = static_cast<std::uint32_t>(displays_.size());
        return DisplayStatusCode::success;
    }
    // With 2 displays, a buffer of 4 gives a count of 2 and leaves the last two entries untouched,
    // while a buffer of 1 gets just the first display. Displays that are asleep or mirroring are
    // listed as well.
    const std::size_t n = std::min(buffer.size(), displays_.size());
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = displays_[i].display.displayID;
    }
    count = static_cast<std::uint32_t>(n);
    return DisplayStatusCode::success;
}

std::uint32_t SimulatedDisplayServices::vendorNumber(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? s->display.vendorNumber : 0;
}

std::uint32_t SimulatedDisplayServices::modelNumber(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? s->display.modelNumber : 0;
}

std::uint32_t SimulatedDisplayServices::serialNumber(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? s->display.serialNumber : 0;
}

bool SimulatedDisplayServices::isBuiltin(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s && s->display.isBuiltin;
}

bool SimulatedDisplayServices::isMain(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    // mainID_ is kNullDisplayID while no display is connected, so a question about that ID is
    // ruled out explicitly.
    return displayID != kNullDisplayID && displayID == mainID_ && findLocked(displayID);
}

bool SimulatedDisplayServices::isAsleep(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s && s->display.isAsleep;
}

Rect SimulatedDisplayServices::bounds(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    if (!s) {
        return Rect{};
    }
    // A mirroring display reports its source's position but its own size. Only one level is
    // followed: a mirror of a mirror gets the stored origin of its direct source. If the source
    // cannot be found, the display's own origin is used.
    Point origin = s->display.origin;
    if (s->display.mirrorOf != kNullDisplayID) {
        if (const auto* source = findLocked(s->display.mirrorOf)) {
            origin = source->display.origin;
        }
    }
    return Rect{origin, s->display.size};
}

std::optional<DisplayMode> SimulatedDisplayServices::currentMode(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    auto* s = findLocked(displayID);
    if (!s || !s->display.reportsCurrentMode) {
        return std::nullopt;
    }
    // Each call uses up one check before a lagged mode takes effect, which is why this query is
    // not const. With a lag of 2, the first two calls still answer the old mode and the third
    // switches to the new one and answers it.
    if (s->pendingModeIndex) {
        if (s->pendingChecksLeft > 0) {
            --s->pendingChecksLeft;
        } else {
            s->display.currentModeIndex = s->pendingModeIndex;
            s->pendingModeIndex.reset();
            applyModeSize(s->display);
        }
    }
    const auto& d = s->display;
    // The index is checked again because a pending one may have been recorded before updateDisplay
    // shortened the mode list.
    if (!d.currentModeIndex || *d.currentModeIndex >= d.modes.size()) {
        return std::nullopt;
    }
    return d.modes[*d.currentModeIndex];
}

std::optional<std::vector<DisplayMode>> SimulatedDisplayServices::allModes(
    std::uint32_t displayID, bool includeDuplicateLowResolution) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    if (!s || !s->display.modeListAvailable) {
        return std::nullopt;
    }
    if (includeDuplicateLowResolution) {
        return s->display.modes;
    }
    // Compares everything except modeID and keeps the first of equal modes. If the modes have IDs
    // 1, 2 and 3, and 3 repeats 1, the result holds 1 and 2.
    std::vector<DisplayMode> out;
    for (const auto& m : s->display.modes) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const DisplayMode& o) {
            return o.pixelWidth == m.pixelWidth && o.pixelHeight == m.pixelHeight &&
                   o.pointWidth == m.pointWidth && o.pointHeight == m.pointHeight &&
                   o.refreshRate == m.refreshRate;
        });
        if (!seen) {
            out.push_back(m);
        }
    }
    return out;
}

std::optional<CoreTypes::Uuid> SimulatedDisplayServices::displayUUID(
    std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? s->display.uuid : std::nullopt;
}

std::optional<std::string> SimulatedDisplayServices::uuidText(const CoreTypes::Uuid& uuid) const {
    std::lock_guard lock(mutex_);
    // Gives nothing when a display with this UUID is marked as having no text; a UUID that no
    // display carries still gets its text.
    for (const auto& s : displays_) {
        if (s.display.uuid == uuid && !s.display.uuidTextAvailable) {
            return std::nullopt;
        }
    }
    return uuid.string();
}

std::uint32_t SimulatedDisplayServices::mirrorsDisplay(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? s->display.mirrorOf : kNullDisplayID;
}

// MARK: Configuration transactions

ConfigurationRecord* SimulatedDisplayServices::recordLocked(ConfigurationHandle handle) {
    // Newest first: the open configuration is almost always the last one, and
    // a long run keeps every record.
    const auto it =
        std::find_if(records_.rbegin(), records_.rend(),
                     [handle](const ConfigurationRecord& r) { return r.handle == handle; });
    return it != records_.rend() ? &*it : nullptr;
}

DisplayStatus SimulatedDisplayServices::beginConfiguration(ConfigurationHandle& handle) {
    std::lock_guard lock(mutex_);
    // Cleared first so that the caller sees 0 after an injected error, and also when
    // beginWithoutHandle_ reports success without opening anything. Neither case leaves a record.
    handle = 0;
    if (auto code = takeInjectedLocked(DisplayCall::beginConfiguration, std::nullopt)) {
        return *code;
    }
    if (beginWithoutHandle_) {
        return DisplayStatusCode::success;
    }
    handle = nextHandle_++;
    open_.emplace(handle, OpenConfiguration{});
    // The record outlives the open configuration: open_ loses its entry on completion or
    // cancelling, while records_ keeps the history for configurations().
    records_.push_back(ConfigurationRecord{.handle = handle});
    return DisplayStatusCode::success;
}

// Judges a step against the displays as they are now. An origin needs only a connected display, a
// mode must be in that display's list, and a mirror source must be kNullDisplayID or another
// connected display, so nothing can mirror itself. It runs when a step is staged and again on
// completion, since displays can come and go in between.
bool SimulatedDisplayServices::stepValidLocked(const ConfigurationStep& step) const {
    const auto* target = findLocked(displayOf(step));
    if (!target) {
        return false;
    }
    if (const auto* m = std::get_if<ModeStep>(&step)) {
        return modeIndex(target->display, m->mode).has_value();
    }
    if (const auto* m = std::get_if<MirrorStep>(&step)) {
        return m->mirrorOf == kNullDisplayID ||
               (m->mirrorOf != m->displayID && findLocked(m->mirrorOf) != nullptr);
    }
    return true;
}

DisplayStatus SimulatedDisplayServices::stageLocked(DisplayCall call, ConfigurationHandle handle,
                                                    std::uint32_t displayID,
                                                    ConfigurationStep step) {
    // Shared by the three configure methods. An injected error goes before the real checks, so it
    // is used up even when the handle is unknown.
    auto* record = recordLocked(handle);
    auto open = open_.find(handle);
    DisplayStatus result = DisplayStatusCode::success;
    if (auto code = takeInjectedLocked(call, displayID)) {
        result = *code;
    } else if (open == open_.end()) {
        result = DisplayStatusCode::illegalArgument;
    } else if (!stepValidLocked(step)) {
        result = DisplayStatusCode::illegalArgument;
    }
    if (result == DisplayStatusCode::success) {
        // Only accepted steps will be applied, while the record below also logs refused ones with
        // their status. A refused step does not close the configuration, so the steps staged
        // before it can still be completed. A copy is stored here because step is moved into the
        // record afterwards.
        open->second.staged.push_back(step);
    }
    if (record) {
        record->steps.push_back(StagedStep{std::move(step), result});
    }
    return result;
}

DisplayStatus SimulatedDisplayServices::configureOrigin(ConfigurationHandle handle,
                                                        std::uint32_t displayID, std::int32_t x,
                                                        std::int32_t y) {
    std::lock_guard lock(mutex_);
    return stageLocked(DisplayCall::configureOrigin, handle, displayID,
                       OriginStep{displayID, x, y});
}

DisplayStatus SimulatedDisplayServices::configureMode(ConfigurationHandle handle,
                                                      std::uint32_t displayID,
                                                      const DisplayMode& mode) {
    std::lock_guard lock(mutex_);
    return stageLocked(DisplayCall::configureMode, handle, displayID, ModeStep{displayID, mode});
}

DisplayStatus SimulatedDisplayServices::configureMirror(ConfigurationHandle handle,
                                                        std::uint32_t displayID,
                                                        std::uint32_t mirrorOf) {
    std::lock_guard lock(mutex_);
    return stageLocked(DisplayCall::configureMirror, handle, displayID,
                       MirrorStep{displayID, mirrorOf});
}

void SimulatedDisplayServices::settleMainLocked() {
    if (displays_.empty()) {
        mainID_ = kNullDisplayID;
        return;
    }
    // The display at (0,0) is main; keep the current main when it is one of
    // several there.
    const auto atOrigin = [](const DisplayState& s) {
        // A mirroring display does not qualify, because bounds() shows it at its source's position
        // and not at its own origin.
        return s.display.mirrorOf == kNullDisplayID && s.display.origin == Point{0, 0};
    };
    const auto* main = findLocked(mainID_);
    if (!main || !atOrigin(*main)) {
        // When main is no longer at (0,0) and several others are, the first in list order becomes
        // main.
        auto it = std::find_if(displays_.begin(), displays_.end(), atOrigin);
        if (it != displays_.end()) {
            mainID_ = it->display.displayID;
            return;
        }
    }
    // Reached when no display qualifies at (0,0). A main that still exists keeps its role;
    // otherwise the first display in the list takes over.
    if (!main) {
        mainID_ = displays_.front().display.displayID;
        main = &displays_.front();
    }
    // Nothing at (0,0): the whole desktop moves so that main is there.
    const Point offset = main->display.origin;
    if (offset == Point{0, 0}) {
        return;
    }
    // Subtracting main's origin from every display keeps the distances between them: main at
    // (100,0) and another at (1920,0) become (0,0) and (1820,0).
    for (auto& s : displays_) {
        s.display.origin = {s.display.origin.x - offset.x, s.display.origin.y - offset.y};
    }
}

DisplayStatus SimulatedDisplayServices::completeConfiguration(ConfigurationHandle handle,
                                                              ConfigureOption option) {
    // The longest delay among all connected displays counts, even if that display has no staged
    // step: 0.5 and 2 seconds give 2. It is read under the lock but waited out without it, so
    // other calls can proceed meanwhile.
    CoreTypes::Duration delay{0};
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : displays_) {
            delay = std::max(delay, s.display.configurationDelay);
        }
    }
    if (delay > CoreTypes::Duration{0}) {
        (void)clock_->sleepFor(delay);
    }
    std::vector<DeliveredChange> burst;
    DisplayStatus result = DisplayStatusCode::success;
    {
        std::lock_guard lock(mutex_);
        auto* record = recordLocked(handle);
        // Looked up only after the wait, because the configuration may have been cancelled or a
        // display removed while the lock was free.
        auto open = open_.find(handle);
        if (auto code = takeInjectedLocked(DisplayCall::completeConfiguration, std::nullopt)) {
            result = *code;
        } else if (open == open_.end()) {
            result = DisplayStatusCode::illegalArgument;
        } else if (!std::all_of(open->second.staged.begin(), open->second.staged.end(),
                                [&](const ConfigurationStep& s) { return stepValidLocked(s); })) {
            // A staged display went away or lost its mode: nothing applies.
            result = DisplayStatusCode::cannotComplete;
        }
        if (record) {
            record->completeOption = option;
            record->completeResult = result;
        }
        // On failure no step has been applied and an open configuration stays open, so the caller
        // can still cancel it or try to complete it again.
        if (result != DisplayStatusCode::success) {
            return result;
        }

        // The flags below come from comparing these copies with the final state, so steps that
        // cancel each other out cause no callback.
        const auto before = displays_;
        const auto mainBefore = mainID_;
        // Steps run in the order they were staged, so the last of several origins for one display
        // wins. Checking and applying share one hold of the lock, so no display can vanish between
        // the two.
        for (const auto& step : open->second.staged) {
            auto* s = findLocked(displayOf(step));
            if (const auto* o = std::get_if<OriginStep>(&step)) {
                s->display.origin = {static_cast<double>(o->x), static_cast<double>(o->y)};
            } else if (const auto* m = std::get_if<ModeStep>(&step)) {
                const auto index = modeIndex(s->display, m->mode);
                // A lagged change is only parked: the current mode and the size stay as they were
                // until currentMode has been asked often enough. The lag is spent on this one
                // change, and the next one applies at once unless setModeLag is called again.
                if (s->lagForNextChange > 0) {
                    s->pendingModeIndex = index;
                    s->pendingChecksLeft = s->lagForNextChange;
                    s->lagForNextChange = 0;
                } else {
                    // Drops an earlier change that is still pending, which would otherwise replace
                    // this newer mode on a later query.
                    s->pendingModeIndex.reset();
                    s->display.currentModeIndex = index;
                    applyModeSize(s->display);
                }
            } else if (const auto* mirror = std::get_if<MirrorStep>(&step)) {
                s->display.mirrorOf = mirror->mirrorOf;
            }
        }
        open_.erase(open);
        if (record) {
            record->outcome = ConfigurationOutcome::completed;
        }
        // Has to run before the flags are worked out, since it can pick another main and shift
        // every origin.
        settleMainLocked();

        std::vector<DeliveredChange> changes;
        for (const auto& now : displays_) {
            const auto id = now.display.displayID;
            // The lock has been held since the copy was made and no step adds a display, so each
            // one has its counterpart and old needs no end check.
            const auto old = std::find_if(before.begin(), before.end(), [&](const DisplayState& b) {
                return b.display.displayID == id;
            });
            std::uint32_t flags = 0;
            if (old->display.origin != now.display.origin) {
                flags |= DisplayChangeFlag::moved;
            }
            // A lagged mode change is announced now, although currentMode still answers the old
            // mode; no further callback comes when it takes effect.
            if (old->display.currentModeIndex != now.display.currentModeIndex ||
                old->pendingModeIndex != now.pendingModeIndex) {
                flags |= DisplayChangeFlag::setMode;
            }
            // True for the display that lost the main role as well as for the one that gained it.
            if ((mainBefore == id) != (mainID_ == id)) {
                flags |= DisplayChangeFlag::setMain;
            }
            // Going straight from one source to another counts as mirror; only ending without a
            // source counts as unmirror.
            if (old->display.mirrorOf != now.display.mirrorOf) {
                flags |= now.display.mirrorOf == kNullDisplayID ? DisplayChangeFlag::unmirror
                                                                : DisplayChangeFlag::mirror;
            }
            if (flags != 0) {
                changes.push_back({id, flags});
            }
        }
        // Every affected display is announced before the first change follows. For displays 1 and
        // 2 the order is begin 1, begin 2, change 1, change 2.
        for (const auto& c : changes) {
            burst.push_back({c.displayID, DisplayChangeFlag::beginConfiguration});
        }
        burst.insert(burst.end(), changes.begin(), changes.end());
    }
    deliver(burst);
    return result;
}

DisplayStatus SimulatedDisplayServices::cancelConfiguration(ConfigurationHandle handle) {
    std::lock_guard lock(mutex_);
    // An injected error leaves the configuration open, so cancelling can be tried again.
    if (auto code = takeInjectedLocked(DisplayCall::cancelConfiguration, std::nullopt)) {
        return *code;
    }
    auto open = open_.find(handle);
    if (open == open_.end()) {
        return DisplayStatusCode::illegalArgument;
    }
    open_.erase(open);
    if (auto* record = recordLocked(handle)) {
        record->outcome = ConfigurationOutcome::cancelled;
    }
    return DisplayStatusCode::success;
}

// MARK: Callbacks

DisplayStatus SimulatedDisplayServices::registerReconfigurationCallback(
    ReconfigurationCallback callback, void* userInfo) {
    if (callback == nullptr) {
        return DisplayStatusCode::illegalArgument;
    }
    std::lock_guard lock(callbackMutex_);
    // Function and user pointer together identify a registration, so the same function with
    // another userInfo is accepted as a separate one.
    const bool present = std::any_of(callbacks_.begin(), callbacks_.end(), [&](const auto& r) {
        return r.callback == callback && r.userInfo == userInfo;
    });
    if (present) {
        return DisplayStatusCode::illegalArgument;
    }
    callbacks_.push_back({callback, userInfo});
    return DisplayStatusCode::success;
}

DisplayStatus SimulatedDisplayServices::removeReconfigurationCallback(
    ReconfigurationCallback callback, void* userInfo) {
    // Waits for a delivery in progress on another thread, because deliver holds this mutex while
    // it calls out. That is what allows userInfo to be destroyed once this returns.
    std::lock_guard lock(callbackMutex_);
    const auto removed = std::erase_if(callbacks_, [&](const auto& r) {
        return r.callback == callback && r.userInfo == userInfo;
    });
    return removed > 0 ? DisplayStatusCode::success : DisplayStatusCode::illegalArgument;
}

std::size_t SimulatedDisplayServices::registeredCallbackCount() const {
    std::lock_guard lock(callbackMutex_);
    return callbacks_.size();
}

void SimulatedDisplayServices::deliver(const std::vector<DeliveredChange>& burst) {
    if (burst.empty()) {
        return;
    }
    // Held through all the calls, so a removal cannot finish in the middle of one and two bursts
    // cannot interleave. A callback that tried to register or remove callbacks would need this
    // same mutex, which is already taken.
    std::lock_guard lock(callbackMutex_);
    const auto registered = callbacks_;
    for (const auto& change : burst) {
        for (const auto& r : registered) {
            r.callback(change.displayID, change.flags, r.userInfo);
        }
    }
}

// MARK: Gamma

std::uint32_t SimulatedDisplayServices::gammaTableCapacity(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? s->display.gammaTableCapacity : 0;
}

std::optional<GammaTable> SimulatedDisplayServices::gammaTable(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    if (!s || s->display.gammaTableCapacity == 0) {
        return std::nullopt;
    }
    if (s->gamma) {
        return s->gamma;
    }
    // Identity ramps until someone sets a table.
    const auto n = s->display.gammaTableCapacity;
    GammaTable identity;
    for (std::uint32_t i = 0; i < n; ++i) {
        // With 5 entries the ramp is 0, 0.25, 0.5, 0.75, 1. A single entry gets 1, which avoids
        // dividing zero by zero.
        const float v = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
        identity.red.push_back(v);
    }
    identity.green = identity.red;
    identity.blue = identity.red;
    return identity;
}

DisplayStatus SimulatedDisplayServices::setGammaTable(std::uint32_t displayID,
                                                      const GammaTable& table) {
    std::lock_guard lock(mutex_);
    auto* s = findLocked(displayID);
    if (!s) {
        return DisplayStatusCode::illegalArgument;
    }
    // Comes after the display lookup, so a call for an unknown display does not use up an injected
    // error.
    if (auto code = takeInjectedLocked(DisplayCall::setGammaTable, displayID)) {
        return *code;
    }
    const auto n = table.red.size();
    // A table may be shorter than the capacity but not empty or longer, and its three channels
    // need equal lengths. With a capacity of 256, 128 entries per channel pass and 257 fail. The
    // values themselves are not checked.
    if (n == 0 || n > s->display.gammaTableCapacity || table.green.size() != n ||
        table.blue.size() != n) {
        return DisplayStatusCode::rangeCheck;
    }
    // An ignored write still reports success while gammaTable keeps answering the earlier ramps,
    // so a caller notices only by reading the table back.
    if (!s->gammaWritesIgnored) {
        s->gamma = table;
    }
    return DisplayStatusCode::success;
}

// MARK: Changing the machine

std::uint32_t SimulatedDisplayServices::addLocked(SimulatedDisplay display,
                                                  std::vector<DeliveredChange>& burst) {
    // An ID of 0 or one already in use is replaced, not refused, so callers have to go by the
    // returned ID. If 5 is the highest ID so far, adding another display with ID 5 gives it 6.
    if (display.displayID == kNullDisplayID || findLocked(display.displayID)) {
        while (findLocked(nextDisplayID_) || nextDisplayID_ == kNullDisplayID) {
            ++nextDisplayID_;
        }
        display.displayID = nextDisplayID_++;
    }
    // Moves the counter past an ID the caller chose, so that the same ID is not handed out
    // automatically after the display is removed.
    nextDisplayID_ = std::max(nextDisplayID_, display.displayID + 1);
    numberModes(display);
    applyModeSize(display);
    const auto id = display.displayID;
    displays_.push_back(DisplayState{.display = std::move(display)});
    burst.push_back({id, DisplayChangeFlag::beginConfiguration});
    burst.push_back({id, DisplayChangeFlag::added | DisplayChangeFlag::enabled});
    return id;
}

std::uint32_t SimulatedDisplayServices::addDisplay(SimulatedDisplay display) {
    std::vector<DeliveredChange> burst;
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = addLocked(std::move(display), burst);
        // Only a display added while there is no main is settled, which also moves it to (0,0). A
        // later one leaves main as it is, even when its own origin is (0,0).
        if (mainID_ == kNullDisplayID) {
            settleMainLocked();
        }
    }
    deliver(burst);
    return id;
}

bool SimulatedDisplayServices::removeDisplay(std::uint32_t displayID) {
    std::vector<DeliveredChange> burst;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(displays_.begin(), displays_.end(), [&](const DisplayState& s) {
            return s.display.displayID == displayID;
        });
        if (it == displays_.end()) {
            return false;
        }
        displays_.erase(it);
        // Done before main is settled, because a display still marked as mirroring would be passed
        // over at (0,0).
        for (auto& s : displays_) {
            if (s.display.mirrorOf == displayID) {
                s.display.mirrorOf = kNullDisplayID;
            }
        }
        if (mainID_ == displayID) {
            // Makes settleMainLocked choose afresh: a display at (0,0) if there is one, otherwise
            // the first in the list, or none when the list is empty.
            mainID_ = kNullDisplayID;
            settleMainLocked();
        }
        burst.push_back({displayID, DisplayChangeFlag::beginConfiguration});
        burst.push_back({displayID, DisplayChangeFlag::removed | DisplayChangeFlag::disabled});
    }
    deliver(burst);
    return true;
}

CoreTypes::ScheduledTask SimulatedDisplayServices::addDisplayAfter(CoreTypes::Duration delay,
                                                                   SimulatedDisplay display) {
    // The task holds only a weak pointer, so a waiting task does not keep the services alive and
    // does nothing once they are gone. For an object not owned by a shared_ptr that pointer is
    // expired from the start, so such use throws here and does not turn into a task without
    // effect.
    std::weak_ptr<SimulatedDisplayServices> weak = weak_from_this();
    if (weak.expired()) {
        throw std::logic_error("SimulatedDisplayServices must be owned by a shared_ptr");
    }
    return clock_->scheduleAfter(delay, [weak, display = std::move(display)]() mutable {
        if (auto self = weak.lock()) {
            self->addDisplay(std::move(display));
        }
    });
}

CoreTypes::ScheduledTask SimulatedDisplayServices::removeDisplayAfter(CoreTypes::Duration delay,
                                                                      std::uint32_t displayID) {
    std::weak_ptr<SimulatedDisplayServices> weak = weak_from_this();
    if (weak.expired()) {
        throw std::logic_error("SimulatedDisplayServices must be owned by a shared_ptr");
    }
    // If the display is already gone when the task runs, removeDisplay changes nothing and its
    // false result is dropped.
    return clock_->scheduleAfter(delay, [weak, displayID] {
        if (auto self = weak.lock()) {
            self->removeDisplay(displayID);
        }
    });
}

void SimulatedDisplayServices::setAllAsleep(bool asleep) {
    // Changes only the flags; no callback is sent for it.
    std::lock_guard lock(mutex_);
    for (auto& s : displays_) {
        s.display.isAsleep = asleep;
    }
}

// MARK: Fault injection and inspection

bool SimulatedDisplayServices::updateDisplay(std::uint32_t displayID,
                                             const std::function<void(SimulatedDisplay&)>& edit) {
    std::lock_guard lock(mutex_);
    auto* s = findLocked(displayID);
    if (!s) {
        return false;
    }
    // The edit runs with mutex_ held. Afterwards the ID is put back, so an edit cannot give two
    // displays the same one, and new modes are numbered and the size derived again. A size set by
    // the edit therefore survives only without a current mode. No callbacks are sent and main is
    // not settled here, even if the origin changed.
    edit(s->display);
    s->display.displayID = displayID;
    numberModes(s->display);
    applyModeSize(s->display);
    return true;
}

void SimulatedDisplayServices::injectError(DisplayCall call, DisplayStatus code, int times,
                                           std::optional<std::uint32_t> displayID) {
    // An entry with a count of 0 would still answer the next matching call, because
    // takeInjectedLocked looks at the count only after it has chosen the entry.
    if (times == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    injected_.push_back({call, code, times, displayID});
}

void SimulatedDisplayServices::clearInjectedErrors() {
    std::lock_guard lock(mutex_);
    injected_.clear();
}

void SimulatedDisplayServices::setBeginReturnsNoHandle(bool on) {
    std::lock_guard lock(mutex_);
    beginWithoutHandle_ = on;
}

void SimulatedDisplayServices::setModeLag(std::uint32_t displayID, int checks) {
    std::lock_guard lock(mutex_);
    if (auto* s = findLocked(displayID)) {
        // A negative count is treated as 0, meaning no lag. The value waits until the next mode
        // change on this display is completed.
        s->lagForNextChange = std::max(checks, 0);
    }
}

void SimulatedDisplayServices::setGammaWritesIgnored(std::uint32_t displayID, bool ignored) {
    std::lock_guard lock(mutex_);
    if (auto* s = findLocked(displayID)) {
        s->gammaWritesIgnored = ignored;
    }
}

std::vector<SimulatedDisplay> SimulatedDisplayServices::displays() const {
    std::lock_guard lock(mutex_);
    // The copies show the mode in effect; a lagged one that is still pending does not appear, and
    // this call does not count as a check towards it.
    std::vector<SimulatedDisplay> out;
    out.reserve(displays_.size());
    for (const auto& s : displays_) {
        out.push_back(s.display);
    }
    return out;
}

std::optional<SimulatedDisplay> SimulatedDisplayServices::display(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    const auto* s = findLocked(displayID);
    return s ? std::optional(s->display) : std::nullopt;
}

std::uint32_t SimulatedDisplayServices::mainDisplayID() const {
    std::lock_guard lock(mutex_);
    return mainID_;
}

std::vector<ConfigurationRecord> SimulatedDisplayServices::configurations() const {
    std::lock_guard lock(mutex_);
    // A copy of the history, oldest first, with configurations that are still open, failed or were
    // cancelled next to the completed ones.
    return records_;
}

}  // namespace norvane::Platform
