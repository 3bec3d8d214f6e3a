#pragma once

// Small recording stand-ins for the display layer and the virtual-display
// layer, and builders for the values the engine works on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/Channel.hpp"

namespace norvane::GroupEngine::testing {

using namespace CoreTypes;

inline Uuid uuidNumber(std::uint8_t n) {
    Uuid id;
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    id.bytes[15] = n;
    return id;
}

inline DisplayModeInfo mode(std::int64_t pw, std::int64_t ph, std::int64_t ptw, std::int64_t pth,
                            double hz = 60) {
    return DisplayModeInfo{pw, ph, ptw, pth, hz};
}

/// A physical display at (x, 0), in a mode of one point per pixel.
inline LiveDisplay physical(std::uint32_t id, double x, double width, double height,
                            std::string uuid) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical(std::move(uuid));
    d.vendorNumber = 1552;
    d.modelNumber = id;
    d.serialNumber = id;
    d.bounds = Rect{{x, 0}, {width, height}};
    d.currentMode = mode(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height),
                         static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    return d;
}

inline VirtualDisplaySpec spec(std::uint8_t n, std::string name, std::int64_t w = 1920,
                               std::int64_t h = 1080, bool hiDPI = false) {
    VirtualDisplaySpec s;
    s.id = uuidNumber(n);
    s.name = std::move(name);
    s.pixelWidth = w;
    s.pixelHeight = h;
    s.refreshRate = 60;
    s.hiDPI = hiDPI;
    return s;
}

/// The mode a virtual display of `s` runs in once it has taken its asked-for mode.
inline DisplayModeInfo specMode(const VirtualDisplaySpec& s) {
    const std::int64_t d = s.hiDPI ? 2 : 1;
    return mode(s.pixelWidth, s.pixelHeight, s.pixelWidth / d, s.pixelHeight / d, s.refreshRate);
}

/// A group of virtual displays side by side from (0, 0), the first one main.
inline DisplayGroup group(std::uint8_t n, std::vector<VirtualDisplaySpec> specs) {
    DisplayGroup g;
    g.id = uuidNumber(n);
    g.name = "Group " + std::to_string(n);
    double x = 0;
    for (const auto& s : specs) {
        g.layout[DisplayRef::virtualDisplay(s.id)] = Point{x, 0};
        x += static_cast<double>(s.hiDPI ? s.pixelWidth / 2 : s.pixelWidth);
    }
    if (!specs.empty()) {
        g.mainDisplayRef = DisplayRef::virtualDisplay(specs.front().id);
    }
    g.displays = std::move(specs);
    return g;
}

/// The display layer over a topology the test owns. A committed plan moves
/// the displays and switches their modes, except on displays listed in
/// `stubborn`; a plan naming a display that is not listed fails as the real
/// layer does.
class FakeDisplays final : public DisplayProviding {
public:
    DisplayTopology topology;
    /// Snapshot and apply calls (counted from 1) that fail.
    std::set<int> failingSnapshots;
    std::set<int> failingApplies;
    /// Displays whose mode never changes.
    std::set<std::uint32_t> stubborn;

    int snapshots = 0;
    std::vector<LayoutPlan> applied;
    std::vector<std::string>* events = nullptr;

    DisplayTopology snapshot() override {
        ++snapshots;
        if (failingSnapshots.contains(snapshots)) {
            throw DisplayError::enumerationFailed();
        }
        return topology;
    }

    Subscription<DisplayTopology> changes() override { return changes_.subscribe(); }

    /// Tells every subscriber that the topology settled into its present form.
    void publishChange() { changes_.broadcast(topology); }

    std::vector<DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }

    /// Each committed plan, also for tests whose commits happen on another
    /// thread.
    Channel<LayoutPlan>* commits = nullptr;

    void apply(const LayoutPlan& plan, std::stop_token = {}) override {
        if (commits != nullptr) {
            commits->send(plan);
        }
        applied.push_back(plan);
        if (events != nullptr) {
            events->push_back("apply");
        }
        if (failingApplies.contains(static_cast<int>(applied.size()))) {
            throw DisplayError::configurationFailed("refused");
        }
        for (const auto& p : plan.placements) {
            if (find(p.displayID) == nullptr) {
                throw DisplayError::displayNotFound(
                    DisplayRef::physical("unknown-" + std::to_string(p.displayID)));
            }
        }
        for (const auto& c : plan.modeChanges) {
            LiveDisplay* d = find(c.displayID);
            if (d != nullptr && !stubborn.contains(c.displayID)) {
                d->currentMode = c.mode;
                d->bounds.size = Size{static_cast<double>(c.mode.pointWidth),
                                      static_cast<double>(c.mode.pointHeight)};
            }
        }
        for (const auto& p : plan.placements) {
            find(p.displayID)->bounds.origin = p.origin;
        }
    }

    LiveDisplay* find(std::uint32_t id) {
        for (auto& d : topology.displays) {
            if (d.displayID == id) {
                return &d;
            }
        }
        return nullptr;
    }

    [[nodiscard]] bool lists(std::uint32_t id) { return find(id) != nullptr; }

private:
    Broadcaster<DisplayTopology> changes_;
};

/// Makes virtual displays as entries of the fake topology, numbered from
/// 100, to the right of everything listed, in their asked-for mode.
class FakeVirtualDisplays final : public VirtualDisplayManaging {
public:
    explicit FakeVirtualDisplays(FakeDisplays& displays) : displays_(displays) {}

    /// Specs (by name) whose creation fails with this error.
    std::map<std::string, VirtualDisplayError> failures;
    /// Specs (by name) whose display is made but never listed.
    std::set<std::string> unlisted;
    /// Released displays stay listed.
    bool lingering = false;
    /// Specs (by name) whose display comes up in another mode than asked, or
    /// reports none.
    std::map<std::string, std::optional<DisplayModeInfo>> modeOnCreation;

    std::vector<std::string> createdNames;
    std::vector<std::uint32_t> released;
    std::vector<std::string>* events = nullptr;
    /// Runs at the start of each create, before anything is made.
    std::function<void(const VirtualDisplaySpec&)> onCreate;
    /// Runs at the start of each release, before anything is let go of.
    std::function<void(const VirtualDisplayHandle&)> onRelease;
    /// What each releaseOrphans call reports.
    std::int64_t orphans = 0;
    int orphanSweeps = 0;

    [[nodiscard]] VirtualDisplayAvailability availability() const override {
        return VirtualDisplayAvailability::available();
    }

    VirtualDisplayHandle create(const VirtualDisplaySpec& s, std::stop_token = {}) override {
        if (onCreate) {
            onCreate(s);
        }
        if (events != nullptr) {
            events->push_back("create " + s.name);
        }
        if (auto failure = failures.find(s.name); failure != failures.end()) {
            throw failure->second;
        }
        createdNames.push_back(s.name);
        const std::uint32_t id = nextID_++;
        if (!unlisted.contains(s.name)) {
            double right = 0;
            for (const auto& d : displays_.topology.displays) {
                right = std::max(right, d.bounds.maxX());
            }
            const DisplayModeInfo m = specMode(s);
            LiveDisplay d;
            // The display provider names every display by a physical reference.
            d.ref = DisplayRef::physical("virtual-" + std::to_string(id));
            d.displayID = id;
            d.name = s.name;
            d.vendorNumber = AppIdentity::virtualDisplayVendorID;
            d.serialNumber = VirtualDisplaySerial::serialNumber(s.id);
            d.bounds =
                Rect{{right, 0},
                     {static_cast<double>(m.pointWidth), static_cast<double>(m.pointHeight)}};
            d.currentMode = m;
            if (auto other = modeOnCreation.find(s.name); other != modeOnCreation.end()) {
                d.currentMode = other->second;
            }
            displays_.topology.displays.push_back(d);
        }
        return VirtualDisplayHandle{s, id, 110};
    }

    void release(const VirtualDisplayHandle& handle) override {
        if (onRelease) {
            onRelease(handle);
        }
        if (events != nullptr) {
            events->push_back("release " + std::to_string(handle.displayID));
        }
        released.push_back(handle.displayID);
        if (!lingering) {
            std::erase_if(displays_.topology.displays,
                          [&](const LiveDisplay& d) { return d.displayID == handle.displayID; });
        }
    }

    std::int64_t releaseOrphans(std::stop_token = {}) override {
        ++orphanSweeps;
        return orphans;
    }

private:
    FakeDisplays& displays_;
    std::uint32_t nextID_ = 100;
};

/// Everything queued on a subscription so far.
inline std::vector<GroupEngineState> drain(Subscription<GroupEngineState>& subscription) {
    std::vector<GroupEngineState> out;
    while (auto s = subscription.tryReceive()) {
        out.push_back(*s);
    }
    return out;
}

/// The first `count` states of an activation that runs to the end.
inline std::vector<GroupEngineState> stagesUpTo(const Uuid& id, std::size_t count) {
    using State = GroupEngineState;
    const std::vector<State> all{
        State::validating(id), State::creating(id),     State::verifying(id), State::arranging(id),
        State::settling(id),   State::releasingOld(id), State::active(id)};
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)};
}

/// How the fake display configuration reports a commit it refuses.
inline const std::string kRefused = "configurationFailed(reason: \"refused\")";

}  // namespace norvane::GroupEngine::testing
