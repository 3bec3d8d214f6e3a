/*
 * Keeps armed watches in a map under a mutex and calls their handlers when `fire` is given an
 * equal path. Each watch handed out holds only a weak reference to that shared state and removes
 * its own entry when destroyed. Hooks and handlers run with the mutex released, so they may call
 * back into this object.
 */
#include "Platform/FileWatch/SimulatedFileWatching.hpp"

#include <utility>
#include <vector>

namespace norvane::Platform {

namespace {

class SimulatedFileWatch final : public FileWatch {
public:
    explicit SimulatedFileWatch(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~SimulatedFileWatch() override { remove_(); }

private:
    std::function<void()> remove_;
};

}  // namespace

SimulatedFileWatching::SimulatedFileWatching() : state_(std::make_shared<State>()) {}

std::unique_ptr<FileWatch> SimulatedFileWatching::watchFile(const std::filesystem::path& path,
                                                            EventHandler onEvent) {
    std::function<void(const std::filesystem::path&)> hook;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->opens;
        hook = state_->hook;
    }
    // Runs before the missing check, so a hook that calls `setMissing(path, true)` makes this very
    // call return nullptr.
    if (hook) {
        hook(path);
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->missing.contains(path)) {
            return nullptr;
        }
        // Ids are not reused, so two watches on one path are separate entries: `fire` then returns
        // 2, and destroying one leaves the other.
        id = state_->nextID++;
        state_->watches.emplace(
            id, std::make_pair(path, std::make_shared<EventHandler>(std::move(onEvent))));
    }
    return std::make_unique<SimulatedFileWatch>([weak = std::weak_ptr<State>(state_), id] {
        // The watch may outlive the watcher; there is then no entry left to remove.
        if (auto state = weak.lock()) {
            // Declared before the lock so that it is destroyed after the unlock: freeing the
            // handler may run destructors of captured objects that need this mutex.
            std::shared_ptr<EventHandler> dropped;
            std::lock_guard lock(state->mutex);
            if (auto it = state->watches.find(id); it != state->watches.end()) {
                dropped = std::move(it->second.second);
                state->watches.erase(it);
            }
        }
    });
}

std::size_t SimulatedFileWatching::fire(const std::filesystem::path& path) {
    std::vector<std::shared_ptr<EventHandler>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [id, watch] : state_->watches) {
            // Paths compare as written, without touching the disk: "a/./b" does not match "a/b".
            if (watch.first == path) {
                handlers.push_back(watch.second);
            }
        }
    }
    for (const auto& handler : handlers) {
        (*handler)();
    }
    return handlers.size();
}

// Decides later `watchFile` calls only; watches already armed on the path stay and still fire.
void SimulatedFileWatching::setMissing(const std::filesystem::path& path, bool missing) {
    std::lock_guard lock(state_->mutex);
    if (missing) {
        state_->missing.insert(path);
    } else {
        state_->missing.erase(path);
    }
}

void SimulatedFileWatching::setOpenHook(std::function<void(const std::filesystem::path&)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->hook = std::move(hook);
}

std::size_t SimulatedFileWatching::liveWatchCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->watches.size();
}

std::size_t SimulatedFileWatching::openCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->opens;
}

}  // namespace norvane::Platform
