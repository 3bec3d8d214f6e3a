#include "Persistence/Cloud/CloudConfigStore.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"

namespace norvane::Persistence {

namespace {

/// Compact, keys in the types' own order, dates as numbers, "\/" for a slash.
constexpr CoreTypes::JsonWriteOptions kEncoderOptions{
    .pretty = false, .sortedKeys = false, .escapeSlashes = true};

/// The same groups (by id, each equal) and the same tombstones, in whatever
/// order. Each machine keeps its own order through a merge, so an order
/// never travels; counting it as a change would have two machines that hold
/// the same groups in different orders publish to each other for ever.
bool holdsLibraryOf(const ConfigMerge::Shared& stored, const CoreTypes::Config& config) {
    if (stored.deletedGroups != config.deletedGroups ||
        stored.groups.size() != config.groups.size()) {
        return false;
    }
    const auto byID = [](const std::vector<CoreTypes::DisplayGroup>& groups) {
        std::vector<const CoreTypes::DisplayGroup*> sorted;
        sorted.reserve(groups.size());
        for (const auto& group : groups) {
            sorted.push_back(&group);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto* a, const auto* b) { return a->id < b->id; });
        return sorted;
    };
    const auto ours = byID(config.groups);
    const auto theirs = byID(stored.groups);
    return std::equal(ours.begin(), ours.end(), theirs.begin(),
                      [](const auto* a, const auto* b) { return *a == *b; });
}

}  // namespace

CloudConfigStore::CloudConfigStore(std::shared_ptr<UbiquitousStore> store,
                                   std::shared_ptr<Platform::NotificationCenter> center)
    : store_(std::move(store)), center_(std::move(center)) {}

CloudConfigStore::~CloudConfigStore() {
    std::lock_guard lock(lock_);
    if (observer_ && center_) {
        center_->removeObserver(*observer_);
    }
}

CloudSyncAvailability CloudConfigStore::availability() const {
    return store_->availability();
}

void CloudConfigStore::publish(const CoreTypes::Config& config) {
    if (!store_->availability().isAvailable()) {
        return;
    }
    std::string text;
    try {
        text = CoreTypes::writeJson(CoreTypes::encodeJson(ConfigMerge::Shared(config)),
                                    kEncoderOptions);
    } catch (const CoreTypes::EncodingError& e) {
        throw CoreTypes::PersistenceError::writeFailed(e.description());
    }
    store_->set(Platform::Bytes(text.begin(), text.end()), key);
    store_->synchronize();
}

bool CloudConfigStore::publishIfChanged(const CoreTypes::Config& config) {
    if (!store_->availability().isAvailable()) {
        return false;
    }
    if (const auto stored = fetch(); stored && holdsLibraryOf(*stored, config)) {
        return false;
    }
    publish(config);
    return true;
}

std::optional<ConfigMerge::Shared> CloudConfigStore::fetch() const {
    if (!store_->availability().isAvailable()) {
        return std::nullopt;
    }
    const auto bytes = store_->data(key);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        return CoreTypes::decodeJsonText<ConfigMerge::Shared>(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const CoreTypes::DecodingError&) {
        return std::nullopt;
    }
}

void CloudConfigStore::observeChanges(std::function<void()> handler) {
    if (!center_) {
        return;
    }
    std::lock_guard lock(lock_);
    if (observer_) {
        center_->removeObserver(*observer_);
    }
    // The observer holds the handler alone, never this object, so a post
    // racing with destruction calls nothing that is gone.
    observer_ =
        center_->addObserver(store_->didChangeNotificationName(), [handler = std::move(handler)] {
            if (handler) {
                handler();
            }
        });
}

}  // namespace norvane::Persistence
