#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Platform/FileWatch/DirectoryWatching.hpp"
#include "Platform/FileWatch/FileWatching.hpp"

namespace norvane::Platform {

/// File and folder watches for tests: every path can be watched unless
/// marked missing, and events are fired by hand, on the calling thread. A
/// folder watch is a watch on the folder's path like any other.
class SimulatedFileWatching final : public FileWatching, public DirectoryWatching {
public:
    using EventHandler = FileWatching::EventHandler;

    SimulatedFileWatching();

    [[nodiscard]] std::unique_ptr<FileWatch> watchFile(const std::filesystem::path& path,
                                                       EventHandler onEvent) override;
    [[nodiscard]] std::unique_ptr<FileWatch> watchDirectory(const std::filesystem::path& path,
                                                            EventHandler onEvent) override {
        return watchFile(path, std::move(onEvent));
    }

    /// Calls the handler of every live watch on `path`; returns how many.
    std::size_t fire(const std::filesystem::path& path);
    /// A missing path cannot be watched.
    void setMissing(const std::filesystem::path& path, bool missing);
    /// Runs at the start of every `watchFile`, before it decides, on the
    /// caller's thread; nullptr removes it.
    void setOpenHook(std::function<void(const std::filesystem::path&)> hook);

    [[nodiscard]] std::size_t liveWatchCount() const;
    /// Calls of `watchFile` and `watchDirectory`, successful or not.
    [[nodiscard]] std::size_t openCount() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::map<std::uint64_t, std::pair<std::filesystem::path, std::shared_ptr<EventHandler>>>
            watches;
        std::set<std::filesystem::path> missing;
        std::function<void(const std::filesystem::path&)> hook;
        std::uint64_t nextID = 1;
        std::size_t opens = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace norvane::Platform
