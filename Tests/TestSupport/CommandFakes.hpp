/*
 * Replaces the four collaborators of CLICommandHandler with in-memory fakes and joins them in
 * HandlerRig. A test fills the fakes' public fields, sends a request through handle(), then checks
 * the reply and what the fakes recorded. Recorded calls sit in LockBox, so they can be read while
 * a request runs on another thread. The callbacks, errors, descriptions and topology are plain
 * fields without a lock, to be set before the request starts.
 */
#pragma once

// Small stand-ins for the engine, the app's context, the display layer and
// the EDID reader, each recording what the command handler asked of it.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Automation/Commands/CLICommandHandler.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/LockBox.hpp"

namespace norvane::Automation::testing {

using namespace norvane::CoreTypes;

/// Opens once; waiters block until then. For holding a call in flight.
class Gate {
public:
    void open() {
        {
            // The flag changes under the mutex so that a waiter cannot check it, miss the
            // notification and then sleep for good. The lock is released before notifying, so
            // woken threads do not run straight into it.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate lets a wait() that comes after open() return at once, and sends spurious
        // wakeups back to sleep.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class FakeEngine final : public GroupActivating {
public:
    Subscription<GroupEngineState> state() override { return states_.subscribe(); }
    [[nodiscard]] GroupEngineState currentState() const override { return current.get(); }

    void activate(const DisplayGroup& group) override {
        // Recorded before the callback runs, so a test can see the call even while onActivate
        // blocks on a Gate. The callback runs outside the lock and may itself read `activated`.
        activated.withLock([&](auto& v) { v.push_back(group); });
        if (onActivate) {
            onActivate(group);
        }
    }
    void deactivate() override {
        deactivations.withLock([](int& n) { ++n; });
        if (onDeactivate) {
            onDeactivate();
        }
    }
    DisplayGroup captureCurrent(const DisplayGroup& group) override {
        captured.withLock([&](auto& v) { v.push_back(group); });
        // Without onCapture the group comes back unchanged, so a test that expects new contents
        // has to supply them.
        return onCapture ? onCapture(group) : group;
    }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup& group) override {
        refreshed.withLock([&](auto& v) { v.push_back(group); });
    }

    // Stays as the test sets it: activate() and deactivate() do not touch it. Setting it changes
    // currentState() but sends nothing to subscribers of state().
    LockBox<GroupEngineState> current{};
    std::function<void(const DisplayGroup&)> onActivate;
    std::function<void()> onDeactivate;
    std::function<DisplayGroup(const DisplayGroup&)> onCapture;
    LockBox<std::vector<DisplayGroup>> activated{};
    LockBox<std::vector<DisplayGroup>> captured{};
    LockBox<std::vector<DisplayGroup>> refreshed{};
    LockBox<int> deactivations{};

private:
    Broadcaster<GroupEngineState> states_;
};

class FakeContext final : public CLIContextProviding {
public:
    [[nodiscard]] std::optional<std::string> appVersion() const override { return version; }
    Config currentConfig() override { return config.get(); }
    std::optional<std::string> cloudSyncDescription() override { return cloudSync; }
    std::optional<std::string> loginWindowServiceDescription() override {
        return loginWindowService;
    }
    void save(const DisplayGroup& group) override {
        // Thrown before anything is recorded, so a failed save leaves `saved` as it was. A
        // successful one does not add the group to `config`.
        if (saveError) {
            throw *saveError;
        }
        saved.withLock([&](auto& v) { v.push_back(group); });
    }
    /// Kept as `save` does; the record goes into the configuration.
    void saveAsActive(const DisplayGroup& group) override {
        // Saving comes first: if it throws, neither the active group nor the count changes.
        save(group);
        config.withLock([&](Config& c) { c.activeGroupID = group.id; });
        recordedWithCapture.withLock([](int& n) { ++n; });
    }

    [[nodiscard]] std::vector<DisplayGroup> savedGroups() const { return saved.get(); }

    LockBox<Config> config{};
    std::optional<std::string> version;
    std::optional<std::string> cloudSync;
    std::optional<std::string> loginWindowService;
    std::optional<PersistenceError> saveError;
    LockBox<std::vector<DisplayGroup>> saved{};
    /// How many saves recorded their group as the active one.
    LockBox<int> recordedWithCapture{};
};

class FakeDisplays final : public DisplayProviding {
public:
    [[nodiscard]] DisplayTopology snapshot() override {
        // The failure stays in place, so every snapshot throws until the test clears it.
        if (failure) {
            throw *failure;
        }
        return topology;
    }
    Subscription<DisplayTopology> changes() override { return changes_.subscribe(); }
    [[nodiscard]] std::vector<DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const LayoutPlan&, std::stop_token) override {}

    DisplayTopology topology;
    std::optional<DisplayError> failure;

private:
    Broadcaster<DisplayTopology> changes_;
};

class FakeEDID final : public DisplayEDIDReading {
public:
    [[nodiscard]] std::optional<DisplayEDIDSummary> edidSummary(
        std::uint32_t displayID) const override {
        const auto it = summaries.find(displayID);
        // A display without an entry gives nullopt, which stands for one whose EDID cannot be
        // read.
        return it == summaries.end() ? std::nullopt : std::optional(it->second);
    }
    std::map<std::uint32_t, DisplayEDIDSummary> summaries;
};

/// A handler over the four fakes.
struct HandlerRig {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeEDID> edid = std::make_shared<FakeEDID>();
    // Must stay below the four fakes: members are initialised in the order they are declared, and
    // the handler takes all of them.
    std::shared_ptr<CLICommandHandler> handler =
        std::make_shared<CLICommandHandler>(engine, context, displays, edid);

    CLIReply handle(const CLIRequest& request) { return handler->handle(request); }

    // Replaces the whole configuration, so anything a test put into it earlier is lost.
    void setGroups(std::vector<DisplayGroup> groups,
                   std::optional<Uuid> activeGroupID = std::nullopt) {
        Config c;
        c.groups = std::move(groups);
        c.activeGroupID = activeGroupID;
        context->config.set(std::move(c));
    }
};

// Puts `n` in the last of the sixteen bytes, so uuid(1) is 00000000-0000-0000-0000-000000000001
// and different numbers give different identifiers.
inline Uuid uuid(std::uint8_t n) {
    Uuid u;
    u.bytes.fill(0);
    u.bytes[15] = n;
    return u;
}

// Only the identifier and name are set. Two groups made with the same `n` share an identifier even
// if their names differ.
inline DisplayGroup makeGroup(std::uint8_t n, std::string name) {
    DisplayGroup g;
    g.id = uuid(n);
    g.name = std::move(name);
    return g;
}

}  // namespace norvane::Automation::testing
