#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "ExtraDocks/Coordinator/ExtraDockCoordinator.hpp"

namespace norvane::ExtraDocks::testing {

/// The Dock layout by hand.
class FakeConfigProvider final : public DockConfigProvider {
public:
    DockConfig config = DockConfig::empty();
    int starts = 0;
    int stops = 0;

    [[nodiscard]] DockConfig current() const override { return config; }
    [[nodiscard]] CoreTypes::Subscription<DockConfig> updates() override {
        return broadcaster.subscribe();
    }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    // Derived from the two counters, so calls have to balance: two starts and one stop still count
    // as watching.
    [[nodiscard]] bool isWatching() const override { return starts > stops; }

    void publish(const DockConfig& next) {
        // Stored before the broadcast, so a subscriber that reacts by calling current() already
        // sees the new config.
        config = next;
        broadcaster.broadcast(next);
    }
    CoreTypes::Broadcaster<DockConfig> broadcaster;
};

/// A panel that records what is asked of it.
class FakePanel final : public DockPanelControlling {
public:
    FakePanel(CoreTypes::DisplayRef ref, std::weak_ptr<ExtraDockCoordinator> owner)
        : ref_(std::move(ref)), owner_(std::move(owner)) {}

    [[nodiscard]] CoreTypes::DisplayRef displayIdentity() const override { return ref_; }
    void update(const DockConfig& config, const std::set<std::string>& running,
                const DockScreen& screen) override {
        ++updates;
        lastConfig = config;
        lastRunning = running;
        lastScreen = screen;
    }
    void close() override {
        ++closes;
        // Asks the coordinator, if it still exists, whether this display is listed while its panel
        // is being closed. The flag stays set once true, so a test can check it afterwards; a
        // coordinator that unlists the panel first leaves it false.
        if (auto owner = owner_.lock()) {
            closedWhileListed = closedWhileListed || owner->activePanelDisplays().contains(ref_);
        }
    }

    int updates = 0;
    int closes = 0;
    bool closedWhileListed = false;
    DockConfig lastConfig;
    std::set<std::string> lastRunning;
    DockScreen lastScreen;

private:
    CoreTypes::DisplayRef ref_;
    std::weak_ptr<ExtraDockCoordinator> owner_;
};

class FakePanelBuilder final : public DockPanelBuilding {
public:
    // Must be set before the first panel is made: each panel copies it on creation, and one made
    // earlier can never notice that it was closed while listed.
    std::weak_ptr<ExtraDockCoordinator> owner;
    // Holds every panel strongly, so tests can still inspect one after the coordinator has let go
    // of it.
    std::vector<std::shared_ptr<FakePanel>> made;

    [[nodiscard]] std::shared_ptr<DockPanelControlling> makePanel(
        const DockConfig& config, const std::set<std::string>& running,
        const DockScreen& screen) override {
        auto panel = std::make_shared<FakePanel>(screen.identity, owner);
        // Filled in directly rather than through update(), so the update counter stays at 0 for a
        // new panel and counts later updates alone.
        panel->lastConfig = config;
        panel->lastRunning = running;
        panel->lastScreen = screen;
        made.push_back(panel);
        return panel;
    }

    /// The displays of the panels made and not closed.
    [[nodiscard]] std::set<CoreTypes::DisplayRef> open() const {
        // Being a set, it shows two open panels on one display as a single entry; compare with the
        // made list to catch duplicates.
        std::set<CoreTypes::DisplayRef> refs;
        for (const auto& panel : made) {
            if (panel->closes == 0) {
                refs.insert(panel->displayIdentity());
            }
        }
        return refs;
    }
};

/// The live displays of another provider, some of them shown under another
/// reference (a virtual display's, for instance).
class RenamingDisplays final : public CoreTypes::DisplayProviding {
public:
    explicit RenamingDisplays(std::shared_ptr<CoreTypes::DisplayProviding> inner)
        : inner_(std::move(inner)) {}
    // Keyed by display ID and read at each snapshot, so an entry added later shows in the next
    // one. Only snapshot() applies it.
    std::map<std::uint32_t, CoreTypes::DisplayRef> renamed;

    [[nodiscard]] CoreTypes::DisplayTopology snapshot() override {
        auto topology = inner_->snapshot();
        for (auto& display : topology.displays) {
            if (auto it = renamed.find(display.displayID); it != renamed.end()) {
                display.ref = it->second;
            }
        }
        return topology;
    }
    [[nodiscard]] CoreTypes::Subscription<CoreTypes::DisplayTopology> changes() override {
        return inner_->changes();
    }
    [[nodiscard]] std::vector<CoreTypes::DisplayModeInfo> availableModes(std::uint32_t id) override {
        return inner_->availableModes(id);
    }
    void apply(const CoreTypes::LayoutPlan& plan, std::stop_token stop) override {
        inner_->apply(plan, std::move(stop));
    }

private:
    std::shared_ptr<CoreTypes::DisplayProviding> inner_;
};

}  // namespace norvane::ExtraDocks::testing
