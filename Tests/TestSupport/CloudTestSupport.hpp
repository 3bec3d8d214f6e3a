/*
 * Holds the cloud's key-value data in a map, so that sync can be tested without a cloud account,
 * and builds a coordinator over it. A test seeds the cloud with put(), lets the coordinator work
 * through CloudConfigStore, and reads the outcome with shared(). Storing data posts no
 * notification: a test that wants the change announced posts kCloudChanged itself on the centre it
 * gave to makeCoordinator.
 */
#pragma once

// The cloud key-value store in memory, for the tests of cloud sync and of
// what the settings window does to it, and a sync coordinator over it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"
#include "Persistence/Cloud/UbiquitousStore.hpp"

namespace norvane::Composition::testing {

inline constexpr std::string_view kCloudChanged = "CloudStoreDidChange";

class MemoryUbiquitousStore final : public Persistence::UbiquitousStore {
public:
    Persistence::CloudSyncAvailability availability() override { return available; }
    std::string didChangeNotificationName() const override { return std::string(kCloudChanged); }
    std::optional<Platform::Bytes> data(std::string_view key) const override {
        const auto it = values.find(std::string(key));
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void set(Platform::Bytes data, std::string_view key) override {
        // Counts each write, even one that stores the same bytes again, so a test can notice a
        // needless upload.
        ++sets;
        values[std::string(key)] = std::move(data);
    }
    void synchronize() override {}

    // Plays the part of another machine's upload. It writes to `values` directly, so `sets` still
    // counts only writes made through set().
    void put(const CoreTypes::Config& config) {
        const std::string text =
            CoreTypes::writeJson(CoreTypes::encodeJson(Persistence::ConfigMerge::Shared(config)));
        values[std::string(Persistence::CloudConfigStore::key)] =
            Platform::Bytes(text.begin(), text.end());
    }
    /// The shared library as stored; none before anything was published.
    [[nodiscard]] std::optional<Persistence::ConfigMerge::Shared> shared() const {
        const auto bytes = data(Persistence::CloudConfigStore::key);
        if (!bytes) {
            return std::nullopt;
        }
        return CoreTypes::decodeJsonText<Persistence::ConfigMerge::Shared>(
            std::string(bytes->begin(), bytes->end()));
    }

    // May be changed during a test, and the next availability() call returns the new value.
    Persistence::CloudSyncAvailability available = Persistence::CloudSyncAvailability::available();
    std::map<std::string, Platform::Bytes> values;
    int sets = 0;
};

/// Syncs `local` with `cloud`, taking its backups into `backups`, while
/// `settings` share the library.
inline std::shared_ptr<CloudSyncCoordinator> makeCoordinator(
    std::shared_ptr<CoreTypes::ConfigStoring> local, std::shared_ptr<MemoryUbiquitousStore> cloud,
    std::shared_ptr<Platform::NotificationCenter> center, Persistence::ConfigBackupStore backups,
    std::shared_ptr<SettingsStore> settings, std::shared_ptr<CoreTypes::MainQueue> mainQueue,
    std::shared_ptr<const CoreTypes::WallClock> clock) {
    // `center` is copied, not moved, because the cloud store and the coordinator must share one
    // centre. `isEnabled` reads the settings each time it is asked, so turning sync on or off
    // needs no new coordinator.
    return std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
        .local = std::move(local),
        .cloud = std::make_shared<Persistence::CloudConfigStore>(std::move(cloud), center),
        .backups = std::move(backups),
        .isEnabled = [s = std::move(settings)] { return s->settings().syncGroupsToICloud; },
        .didMerge = [] {},
        .mainQueue = std::move(mainQueue),
        .notifications = center,
        .wallClock = std::move(clock)});
}

}  // namespace norvane::Composition::testing
