#pragma once

// Fakes and builders for the group editor's model tests.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail::testing {

using namespace norvane::CoreTypes;

inline Uuid uuid(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    bytes[6] = 0x40;
    return Uuid{bytes};
}

inline DisplayGroup group(std::uint8_t n, std::string name) {
    DisplayGroup g;
    g.id = uuid(n);
    g.name = std::move(name);
    g.modifiedAt = Date{100};
    return g;
}

/// A configuration store in memory; every call can be made to fail once.
class FakeStore final : public ConfigStoring {
public:
    Config config;
    std::optional<PersistenceError> loadError;
    std::optional<PersistenceError> saveError;
    int loads = 0;
    int saves = 0;

    ConfigLoadOutcome load() override {
        ++loads;
        if (loadError) {
            throw *loadError;
        }
        return ConfigLoadOutcome{config, std::nullopt, false};
    }
    void save(const Config& c) override {
        ++saves;
        if (saveError) {
            throw *saveError;
        }
        config = c;
    }
};

/// An engine that only reports a state.
class FakeEngine : public GroupActivating {
public:
    GroupEngineState current;
    Broadcaster<GroupEngineState> states;

    Subscription<GroupEngineState> state() override { return states.subscribe(); }
    GroupEngineState currentState() const override { return current; }
    void activate(const DisplayGroup&) override {}
    void deactivate() override {}
    DisplayGroup captureCurrent(const DisplayGroup& g) override { return g; }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}
};

class FakeDisplays final : public DisplayProviding {
public:
    DisplayTopology topology;
    std::optional<DisplayError> error;
    Broadcaster<DisplayTopology> changed;

    DisplayTopology snapshot() override {
        if (error) {
            throw *error;
        }
        return topology;
    }
    Subscription<DisplayTopology> changes() override { return changed.subscribe(); }
    std::vector<DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const LayoutPlan&, std::stop_token) override {}
};

class FakeDDC final : public DDCControlling {
public:
    DDCCapabilities capabilities(std::uint32_t) override { return {}; }
    std::int64_t read(DDCControl, std::uint32_t) override { return 0; }
    void write(DDCControl, std::int64_t, std::uint32_t) override {}
    void setSoftwareBrightness(double, std::uint32_t) override {}
};

/// A model over fakes (or over any store), on a manual main queue and an
/// inline executor.
struct Editor {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(Date{1000});
    int groupsChanged = 0;
    std::shared_ptr<GroupDetailViewModel> model;

    explicit Editor(std::shared_ptr<ConfigStoring> store) {
        model = GroupDetailViewModel::make({.engine = engine,
                                            .store = std::move(store),
                                            .catalog = nullptr,
                                            .ddc = std::make_shared<FakeDDC>(),
                                            .displays = displays,
                                            .screens = nullptr,
                                            .mainQueue = main,
                                            .executor = inlineExecutor(),
                                            .wallClock = clock,
                                            .onGroupsChanged = [this] { ++groupsChanged; }});
    }
};

}  // namespace norvane::FeatureGroupDetail::testing
