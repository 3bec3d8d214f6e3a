#include "Persistence/Cloud/UbiquitousStore.hpp"

namespace norvane::Persistence {

CloudSyncAvailability SystemUbiquitousStore::availability() {
    const auto store = lookup_ ? lookup_() : nullptr;
    if (store && store->synchronize()) {
        return CloudSyncAvailability::available();
    }
    return CloudSyncAvailability::unavailable(std::string(unavailableReason));
}

std::string SystemUbiquitousStore::didChangeNotificationName() const {
    return std::string(Platform::KeyValueStore::didChangeExternallyNotification);
}

std::optional<Platform::Bytes> SystemUbiquitousStore::data(std::string_view key) const {
    const auto store = lookup_ ? lookup_() : nullptr;
    return store ? store->data(key) : std::nullopt;
}

void SystemUbiquitousStore::set(Platform::Bytes data, std::string_view key) {
    if (const auto store = lookup_ ? lookup_() : nullptr) {
        store->setData(key, std::move(data));
    }
}

void SystemUbiquitousStore::synchronize() {
    if (const auto store = lookup_ ? lookup_() : nullptr) {
        (void)store->synchronize();
    }
}

}  // namespace norvane::Persistence
