/*
 * Tests which extra dock settings ExtraDockWiring hands to the docks as the engine and the
 * configuration change. At start() the wiring goes by the engine's present state; later states
 * come through the broadcaster and the main queue, and the active group's settings are looked up
 * in the store. A changed configuration can also be given straight to apply(). The fixture stores
 * group 1 with docks on all displays and group 2 without settings of its own, and a recorder keeps
 * what was applied.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Composition/ExtraDocks/ExtraDockWiring.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using namespace testing;

class RecordingDocks final : public ExtraDockApplying {
public:
    // Keeps repeats and their order, so a test can tell one application from two.
    void apply(const ExtraDockSettings& settings) override { applied.push_back(settings); }
    void stop() override {}
    std::vector<ExtraDockSettings> applied;
};

/// An engine whose present state and stream the test sets.
class StatesEngine final : public GroupActivating {
public:
    Subscription<GroupEngineState> state() override { return states.subscribe(); }
    [[nodiscard]] GroupEngineState currentState() const override { return current; }
    void activate(const DisplayGroup&) override {}
    void deactivate() override {}
    DisplayGroup captureCurrent(const DisplayGroup& group) override { return group; }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}

    void publish(const GroupEngineState& state) {
        // Set before the broadcast, so whoever asks for the present state while handling the news
        // already gets the new one.
        current = state;
        states.broadcast(state);
    }

    GroupEngineState current;
    Broadcaster<GroupEngineState> states;
};

ExtraDockSettings onAllDisplays() {
    ExtraDockSettings settings;
    settings.mode = ExtraDockMode::allDisplays;
    return settings;
}

struct ExtraDockWiringTest : ::testing::Test {
    ExtraDockWiringTest() {
        DisplayGroup a = namedGroup(1, "A");
        a.extraDockSettings = onAllDisplays();
        store->stored.groups = {a, namedGroup(2, "B")};
    }

    /// Publishes `states` in order and waits until each reached the wiring.
    void follow(const std::vector<GroupEngineState>& states) {
        // The states are published in one go and may reach the queue later, from another thread,
        // so the loop below drains repeatedly. One drained task counts as one state: the row with
        // seven transitional states ends when seven have run. After ten seconds it gives up and
        // the check fails instead of hanging.
        for (const auto& state : states) {
            engine->publish(state);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t handled = 0;
        while (handled < states.size() && std::chrono::steady_clock::now() < until) {
            handled += mainQueue->drain();
            std::this_thread::yield();
        }
        EXPECT_EQ(handled, states.size());
    }

    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<StatesEngine> engine = std::make_shared<StatesEngine>();
    std::shared_ptr<RecordingDocks> docks = std::make_shared<RecordingDocks>();
    // Built from the four members above, so it has to stay below them.
    ExtraDockWiring wiring{docks, engine, store, mainQueue};
};

TEST_F(ExtraDockWiringTest, AnIdleEngineGetsTheDefaultsOnceAtStart) {
    wiring.start();
    EXPECT_EQ(docks->applied, (std::vector<ExtraDockSettings>{ExtraDockSettings::defaults()}));
}

TEST_F(ExtraDockWiringTest, AGroupActivatedBeforeTheStartGetsItsDocksThere) {
    engine->current = GroupEngineState::active(uuidNumber(1));
    wiring.start();
    EXPECT_EQ(docks->applied, (std::vector<ExtraDockSettings>{onAllDisplays()}));
}

TEST_F(ExtraDockWiringTest, FollowsFinishedSwitchesOnly) {
    const Uuid b = uuidNumber(2);
    struct Row {
        const char* name;
        std::vector<GroupEngineState> states;
        std::vector<ExtraDockSettings> applied;
    };
    // An empty `applied` means that the docks were not touched at all, which is different from
    // being given the defaults. Group 2 gets the defaults because it has no settings of its own,
    // and number 9 because the store has no such group.
    const std::vector<Row> rows{
        {"transitional states",
         {GroupEngineState::validating(b), GroupEngineState::creating(b),
          GroupEngineState::verifying(b), GroupEngineState::arranging(b),
          GroupEngineState::settling(b), GroupEngineState::releasingOld(b),
          GroupEngineState::rollingBack(b)},
         {}},
        {"a failed switch keeps the docks", {GroupEngineState::failed(b, "no")}, {}},
        {"idle turns them off", {GroupEngineState::idle()}, {ExtraDockSettings::defaults()}},
        {"another group", {GroupEngineState::active(b)}, {ExtraDockSettings::defaults()}},
        {"a group no longer stored",
         {GroupEngineState::active(uuidNumber(9))},
         {ExtraDockSettings::defaults()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before may have left another state in the engine. Each row begins again with
        // group 1 active, and what start() applies for it is cleared, so just the row's own states
        // count.
        engine->current = GroupEngineState::active(uuidNumber(1));
        wiring.start();
        docks->applied.clear();

        follow(row.states);

        EXPECT_EQ(docks->applied, row.applied);
    }
}

TEST_F(ExtraDockWiringTest, AnOutsideEditAppliesWithoutAnyEngineState) {
    engine->current = GroupEngineState::active(uuidNumber(2));
    wiring.start();
    Config edited = store->stored;
    edited.groups[1].extraDockSettings = onAllDisplays();

    // The stored configuration still has no docks for group 2, so the settings expected below can
    // come from the argument alone. back() is used because start() has already applied once.
    wiring.apply(edited, std::nullopt);

    EXPECT_EQ(docks->applied.back(), onAllDisplays());
}

TEST_F(ExtraDockWiringTest, AnUnreadableConfigurationAppliesNothing) {
    engine->current = GroupEngineState::active(uuidNumber(1));
    // Neither the argument nor the store can supply settings here. Group 1 is active and start()
    // was not called, so any entry in `applied` would have to come from this one call.
    store->loadError = PersistenceError::unreadable("gone");

    wiring.apply(std::nullopt, std::nullopt);

    EXPECT_TRUE(docks->applied.empty());
}

}  // namespace
}  // namespace norvane::Composition
