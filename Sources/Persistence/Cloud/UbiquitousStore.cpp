/*
 * Passes each call on to the platform's key-value store, fetched afresh through `platformStore`,
 * so nothing is cached here between calls. Without a store, reads find nothing and writes are
 * dropped silently.
 */
#include "Persistence/Cloud/UbiquitousStore.hpp"

#include "Platform/PlatformServices.hpp"

namespace norvane::Persistence {

namespace {

std::shared_ptr<Platform::KeyValueStore> platformStore() {
    // Returned as a `shared_ptr` so that the caller owns a share of the store until its call is
    // done.
    return Platform::current().keyValueStore;
}

}  // namespace

CloudSyncAvailability SystemUbiquitousStore::availability() {
    const auto store = platformStore();
    // Asking has an effect: each check synchronizes the store.
    if (store && store->synchronize()) {
        return CloudSyncAvailability::available();
    }
    return CloudSyncAvailability::unavailable(std::string(unavailableReason));
}

std::string SystemUbiquitousStore::didChangeNotificationName() const {
    return std::string(Platform::KeyValueStore::didChangeExternallyNotification);
}

std::optional<Platform::Bytes> SystemUbiquitousStore::data(std::string_view key) const {
    const auto store = platformStore();
    return store ? store->data(key) : std::nullopt;
}

void SystemUbiquitousStore::set(Platform::Bytes data, std::string_view key) {
    if (const auto store = platformStore()) {
        store->setData(key, std::move(data));
    }
}

void SystemUbiquitousStore::synchronize() {
    if (const auto store = platformStore()) {
        (void)store->synchronize();
    }
}

}  // namespace norvane::Persistence
