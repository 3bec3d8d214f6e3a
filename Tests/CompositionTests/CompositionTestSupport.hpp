#pragma once

// Shared by the composition tests: running the main queue and the pool until
// both are quiet, and small recording stand-ins for the services the
// composition wires together.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Composition/CompositionSeams.hpp"
#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Protocols/CLICommandServing.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Protocols/HotkeyRegistering.hpp"
#include "CoreTypes/Protocols/LaunchAtLoginManaging.hpp"
#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/TaskPool.hpp"

namespace norvane::Composition::testing {

using namespace norvane::CoreTypes;

/// Runs the main queue and waits for the pool, over and over, until neither
/// has anything left: work on the pool posts its continuation to the main
/// queue, which may start more work on the pool.
inline void settle(ManualMainQueue& mainQueue, TaskPool& pool) {
    for (;;) {
        pool.waitIdle();
        // Only the main thread starts pool work, so once the pool is idle and
        // the queue ran nothing, both are quiet.
        if (mainQueue.drain() == 0) {
            return;
        }
    }
}

/// What the stand-ins were asked, in order, from any thread.
class EventLog {
public:
    void add(std::string event) {
        events_.withLock([&](std::vector<std::string>& v) { v.push_back(std::move(event)); });
    }
    [[nodiscard]] std::vector<std::string> events() const { return events_.get(); }
    void clear() { events_.set({}); }

private:
    LockBox<std::vector<std::string>> events_;
};

inline Uuid uuidNumber(std::uint8_t n) {
    Uuid id;
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    id.bytes[15] = n;
    return id;
}

inline DisplayGroup namedGroup(std::uint8_t n, std::string name,
                               std::optional<KeyCombo> hotkey = std::nullopt,
                               bool activateOnLaunch = false) {
    DisplayGroup g;
    g.id = uuidNumber(n);
    g.name = std::move(name);
    g.hotkey = hotkey;
    g.activateOnLaunch = activateOnLaunch;
    g.modifiedAt = Date{100};
    return g;
}

inline DisplayGroup physicalGroup(std::uint8_t n, std::string name, bool atLaunch = false) {
    DisplayGroup g = namedGroup(n, std::move(name), std::nullopt, atLaunch);
    g.includePhysicalDisplays = true;
    return g;
}

inline Config configOf(std::vector<DisplayGroup> groups,
                       std::optional<Uuid> active = std::nullopt) {
    Config config = Config::empty();
    config.groups = std::move(groups);
    config.activeGroupID = active;
    config.settings.loginWindowService = LoginWindowServiceConsent::declined;
    // Only the test of cloud sync lets the cloud copy take part.
    config.settings.syncGroupsToICloud = false;
    return config;
}

/// A configuration store in memory, with switchable failures.
class MemoryStore final : public ConfigStoring {
public:
    ConfigLoadOutcome load() override {
        ++loads;
        if (log) {
            log->add("load");
        }
        if (loadError) {
            throw *loadError;
        }
        return ConfigLoadOutcome{stored, recoveryNote, isFirstLaunch};
    }
    void save(const Config& config) override {
        if (saveError) {
            throw *saveError;
        }
        ++saves;
        stored = config;
        isFirstLaunch = false;
    }

    Config stored{};
    std::optional<std::string> recoveryNote;
    bool isFirstLaunch = false;
    std::optional<PersistenceError> loadError;
    std::optional<PersistenceError> saveError;
    int loads = 0;
    int saves = 0;
    EventLog* log = nullptr;
};

/// The engine's three seams.
class FakeEngineSeams final : public VirtualDisplayKillSwitchEnforcing,
                              public AutoCaptureControlling {
public:
    explicit FakeEngineSeams(EventLog& log) : log_(log) {}
    void enforceVirtualDisplayKillSwitch() override { log_.add("killSwitch"); }
    void startAutoCapture(StoredGroup stored, CaptureHandler handler) override {
        lastStored = std::move(stored);
        lastHandler = std::move(handler);
        log_.add("autoCapture.start");
    }
    void stopAutoCapture() override { log_.add("autoCapture.stop"); }

    StoredGroup lastStored;
    CaptureHandler lastHandler;

private:
    EventLog& log_;
};

class FakeLoginItem final : public LaunchAtLoginManaging {
public:
    explicit FakeLoginItem(EventLog& log) : log_(log) {}
    [[nodiscard]] bool isEnabled() const override { return enabled; }
    void setEnabled(bool on) override {
        log_.add(on ? "loginItem.on" : "loginItem.off");
        if (error) {
            throw *error;
        }
        enabled = on;
    }

    bool enabled = false;
    std::optional<AutomationError> error;

private:
    EventLog& log_;
};

class FakeVirtualDisplays final : public VirtualDisplayManaging {
public:
    explicit FakeVirtualDisplays(EventLog& log) : log_(log) {}
    [[nodiscard]] VirtualDisplayAvailability availability() const override { return {}; }
    VirtualDisplayHandle create(const VirtualDisplaySpec&, std::stop_token) override {
        throw VirtualDisplayError::apiUnavailable("not in this test");
    }
    void release(const VirtualDisplayHandle&) override {}
    std::int64_t releaseOrphans(std::stop_token) override {
        log_.add("releaseOrphans");
        return orphans;
    }

    std::int64_t orphans = 0;

private:
    EventLog& log_;
};

class FakeEngine final : public GroupActivating {
public:
    explicit FakeEngine(EventLog& log) : log_(log) {}
    Subscription<GroupEngineState> state() override { return states_.subscribe(); }
    [[nodiscard]] GroupEngineState currentState() const override { return GroupEngineState(); }
    void activate(const DisplayGroup& group) override {
        log_.add("activate " + group.name);
        if (failure) {
            throw *failure;
        }
    }
    void deactivate() override { log_.add("deactivate"); }
    DisplayGroup captureCurrent(const DisplayGroup& group) override { return group; }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}

    std::optional<GroupActivationError> failure;

private:
    EventLog& log_;
    Broadcaster<GroupEngineState> states_;
};

class FakeCLIServer final : public CLICommandServing {
public:
    explicit FakeCLIServer(EventLog& log) : log_(log) {}
    void start() override {
        log_.add("cli.start");
        if (error) {
            throw *error;
        }
    }
    void stop() override { log_.add("cli.stop"); }

    std::optional<AutomationError> error;

private:
    EventLog& log_;
};

/// Registers every combination except for the owners in `refused`, which get
/// `hotkeyConflict`. Names each owner by its id's last byte, or "sleep".
class RecordingRegistrar final : public HotkeyRegistering {
public:
    explicit RecordingRegistrar(EventLog& log) : log_(log) {}
    void registerHotkey(const KeyCombo&, const Uuid& owner, Handler) override {
        log_.add("register " + nameOf(owner));
        if (refused.contains(owner)) {
            throw AutomationError::hotkeyConflict();
        }
    }
    void unregister(const Uuid& owner) override { log_.add("unregister " + nameOf(owner)); }

    std::set<Uuid> refused;

private:
    static std::string nameOf(const Uuid& owner) {
        return owner == id(HotkeyAction::sleepDisplays) ? "sleep" : std::to_string(owner.bytes[15]);
    }
    EventLog& log_;
};

/// Brightness interception that answers as told when the setting is on and
/// records the calls.
class FakeBrightness final : public BrightnessInterceptionControlling {
public:
    explicit FakeBrightness(EventLog& log) : log_(log) {}
    Automation::BrightnessInterceptionOutcome start(const AppSettings& settings) override {
        log_.add("brightness.start");
        return settings.interceptBrightnessKeys
                   ? outcome
                   : Automation::BrightnessInterceptionOutcome::disabledBySetting;
    }
    void stop() override { log_.add("brightness.stop"); }

    Automation::BrightnessInterceptionOutcome outcome =
        Automation::BrightnessInterceptionOutcome::started;

private:
    EventLog& log_;
};

}  // namespace norvane::Composition::testing
