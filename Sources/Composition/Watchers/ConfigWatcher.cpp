/*
 * Folder events arrive on the watch's thread, hop to the main queue and restart a single timer
 * there; when that runs out, a second hop calls the change handler. What changes lives in a shared
 * State that queued callbacks hold only weakly, so one landing after the watcher is destroyed
 * finds nothing. A stop keeps the State, ready for another start.
 */
#include "Composition/Watchers/ConfigWatcher.hpp"

#include <cstdint>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Composition {

using CoreTypes::Log;

struct ConfigWatcher::State : std::enable_shared_from_this<State> {
    std::filesystem::path directory;
    std::function<void()> onChange;
    std::shared_ptr<Platform::DirectoryWatching> watching;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue;
    std::shared_ptr<CoreTypes::Clock> clock;

    std::unique_ptr<Platform::FileWatch> watch;
    CoreTypes::ScheduledTask pending;
    // Counts debounces, so that a call already on its way to the main queue
    // is dropped when a later event or a stop overtook it.
    std::uint64_t generation = 0;

    // Main thread: restarts the quiet period.
    void scheduleChange() {
        // With events at 0 ms and 150 ms, the first timer, due at 200, is cancelled and the
        // handler runs once, at about 350.
        pending.cancel();
        const auto current = ++generation;
        pending = clock->scheduleAfter(
            kQuietPeriod, [weak = weak_from_this(), queue = mainQueue, current] {
                queue->post([weak, current] {
                    // The locked pointer keeps the State alive through the handler, even if that
                    // destroys the watcher.
                    if (auto self = weak.lock(); self && self->generation == current) {
                        self->pending = {};
                        self->onChange();
                    }
                });
            });
    }

    void cancelPending() {
        pending.cancel();
        ++generation;
    }
};

ConfigWatcher::ConfigWatcher(std::filesystem::path directory, std::function<void()> onChange,
                             std::shared_ptr<Platform::DirectoryWatching> watching,
                             std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                             std::shared_ptr<CoreTypes::Clock> clock)
    : state_(std::make_shared<State>()) {
    state_->directory = std::move(directory);
    state_->onChange = std::move(onChange);
    state_->watching = std::move(watching);
    state_->mainQueue = std::move(mainQueue);
    state_->clock = std::move(clock);
}

ConfigWatcher::~ConfigWatcher() {
    stop();
}

bool ConfigWatcher::isWatching() const {
    return state_->watch != nullptr;
}

bool ConfigWatcher::start() {
    if (state_->watch) {
        return true;
    }
    // Called on the watch's own thread: only hop to the main thread.
    auto onEvent = [weak = std::weak_ptr<State>(state_), queue = state_->mainQueue] {
        queue->post([weak] {
            // An event queued before a stop finds no watch here and cannot begin a new quiet
            // period after it.
            if (auto self = weak.lock(); self && self->watch) {
                self->scheduleChange();
            }
        });
    };
    state_->watch = state_->watching->watchDirectory(state_->directory, std::move(onEvent));
    if (!state_->watch) {
        Log::app().debug("config watcher: nothing to watch yet");
        return false;
    }
    return true;
}

void ConfigWatcher::stop() {
    // Raising the generation also drops a change call that the timer has already posted, which
    // cancelling alone would not recall.
    state_->cancelPending();
    state_->watch.reset();
}

}  // namespace norvane::Composition
