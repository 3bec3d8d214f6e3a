/*
 * Keeps the whole store in one map, with a single mutex guarding the map, the availability flag
 * and the counters. Writes through setData pass the limit check and are counted, while simulated
 * external changes go straight into the map and then post a notification. Availability only
 * affects the answer of synchronize; reads and writes do not consult it.
 */
#include "Platform/KeyValueStore/SimulatedKeyValueStore.hpp"

#include <utility>

namespace norvane::Platform {

namespace {

std::size_t valueBytes(const SimulatedKeyValueStore::Value& value) {
    // Both alternatives hold one-byte elements, so size() is the byte count for data and text
    // alike.
    return std::visit([](const auto& v) { return v.size(); }, value);
}

}  // namespace

SimulatedKeyValueStore::SimulatedKeyValueStore(std::shared_ptr<NotificationCenter> center,
                                               KeyValueStoreLimits limits)
    : center_(std::move(center)), limits_(limits) {}

bool SimulatedKeyValueStore::synchronize() {
    std::lock_guard lock(mutex_);
    ++synchronizeCount_;
    return available_;
}

std::optional<Bytes> SimulatedKeyValueStore::data(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    if (const auto* bytes = std::get_if<Bytes>(&it->second)) {
        return *bytes;
    }
    return std::nullopt;
}

void SimulatedKeyValueStore::setData(std::string_view key, Bytes value) {
    std::lock_guard lock(mutex_);
    ++setCount_;
    std::size_t total = totalBytesLocked();
    std::size_t count = values_.size();
    // The entry being replaced is taken out of both sums first, so an overwrite is not charged
    // twice. With 1024 keys held and a limit of 1024, overwriting one checks 1023 + 1 and passes,
    // while a new key checks 1024 + 1 and is refused.
    if (const auto it = values_.find(key); it != values_.end()) {
        total -= key.size() + valueBytes(it->second);
        --count;
    }
    // A refused write returns before the map is touched, so an older value under the key survives.
    if (!limits_.accepts(key, value.size(), total, count)) {
        ++refusedSetCount_;
        return;
    }
    values_.insert_or_assign(std::string(key), Value(std::move(value)));
}

void SimulatedKeyValueStore::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool SimulatedKeyValueStore::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void SimulatedKeyValueStore::simulateExternalChange(std::string_view key,
                                                    std::optional<Value> value) {
    {
        std::lock_guard lock(mutex_);
        if (value) {
            values_.insert_or_assign(std::string(key), std::move(*value));
        } else if (const auto it = values_.find(key); it != values_.end()) {
            values_.erase(it);
        }
    }
    // Posted after the lock's scope has ended: the mutex is not recursive, so an observer that
    // read the store from within the post would otherwise deadlock.
    postExternalChange();
}

void SimulatedKeyValueStore::postExternalChange() {
    if (center_) {
        center_->post(didChangeExternallyNotification);
    }
}

std::optional<SimulatedKeyValueStore::Value> SimulatedKeyValueStore::value(
    std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::size_t SimulatedKeyValueStore::keyCount() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

std::size_t SimulatedKeyValueStore::totalBytes() const {
    std::lock_guard lock(mutex_);
    return totalBytesLocked();
}

// The caller must already hold mutex_; setData uses this form because calling totalBytes there
// would lock the mutex twice. The sum is recomputed over the whole map on each call, so no running
// total has to be kept in step.
std::size_t SimulatedKeyValueStore::totalBytesLocked() const {
    std::size_t total = 0;
    for (const auto& [key, value] : values_) {
        total += key.size() + valueBytes(value);
    }
    return total;
}

std::size_t SimulatedKeyValueStore::setCount() const {
    std::lock_guard lock(mutex_);
    return setCount_;
}

std::size_t SimulatedKeyValueStore::refusedSetCount() const {
    std::lock_guard lock(mutex_);
    return refusedSetCount_;
}

std::size_t SimulatedKeyValueStore::synchronizeCount() const {
    std::lock_guard lock(mutex_);
    return synchronizeCount_;
}

}  // namespace norvane::Platform
