#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/FileWatch/DirectoryWatching.hpp"

namespace norvane::Composition {

/// Notices every change in the support folder and, once it has been quiet
/// for 0.2 s, calls one change handler on the main thread: one call stands
/// for any number of events, the app's own saves included. It does not read
/// the file. Main thread only.
class ConfigWatcher {
public:
    static constexpr CoreTypes::Duration kQuietPeriod = std::chrono::milliseconds(200);

    ConfigWatcher(std::filesystem::path directory, std::function<void()> onChange,
                  std::shared_ptr<Platform::DirectoryWatching> watching,
                  std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                  std::shared_ptr<CoreTypes::Clock> clock);
    /// Drops the watch and any pending call.
    ~ConfigWatcher();
    ConfigWatcher(const ConfigWatcher&) = delete;
    ConfigWatcher& operator=(const ConfigWatcher&) = delete;

    [[nodiscard]] bool isWatching() const;

    /// Watches the folder; true when it is watched, also when it already
    /// was (no second watch is made). False, with a debug line, while the
    /// folder cannot be watched: a later start tries again.
    bool start();
    /// Drops the pending call and the watch; `start()` may follow.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace norvane::Composition
