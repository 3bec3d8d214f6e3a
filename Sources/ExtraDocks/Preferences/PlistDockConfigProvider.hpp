#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"
#include "ExtraDocks/Preferences/DockFileSystem.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "Platform/FileWatch/FileWatching.hpp"

namespace norvane::ExtraDocks {

/// Keeps the extra docks in step with the native Dock's preference file: reads
/// and parses it, publishes every result, and re-reads it after each change
/// once the file has been quiet for `debounceInterval`. The file is only ever
/// read; a missing or unreadable file reads as `DockConfig::empty()`, and so
/// does one refused for its shape (logged with the reason).
///
/// File events, delayed reloads, reads and publications run one at a time on
/// the file queue; the public members are called on the main thread. Pending
/// work holds the provider weakly. Releasing it stops it and ends every
/// subscriber's stream.
class PlistDockConfigProvider final : public DockConfigProvider,
                                      public std::enable_shared_from_this<PlistDockConfigProvider> {
public:
    static constexpr CoreTypes::Duration debounceInterval = std::chrono::milliseconds(500);
    /// The most of the file that is read; a larger file reads as empty.
    static constexpr std::size_t kReadCap = 16u << 20;

    /// "Library/Preferences/com.apple.dock.plist" in the user's home folder.
    static std::filesystem::path defaultPlistURL();
    /// The file queue's label: the bundle identifier and ".extradocks.plist".
    static std::string queueLabel();

    /// `fileQueue` defaults to a serial queue of its own labelled
    /// `queueLabel()`, `files` to the local file system. Touches no file.
    static std::shared_ptr<PlistDockConfigProvider> make(
        std::filesystem::path plistURL, std::shared_ptr<Platform::FileWatching> watching,
        std::shared_ptr<CoreTypes::Clock> clock,
        std::shared_ptr<CoreTypes::SerialExecutor> fileQueue = nullptr,
        std::shared_ptr<const DockFileSystem> files = nullptr);
    ~PlistDockConfigProvider() override;
    PlistDockConfigProvider(const PlistDockConfigProvider&) = delete;
    PlistDockConfigProvider& operator=(const PlistDockConfigProvider&) = delete;

    /// The configuration last published (`DockConfig::empty()` before any).
    [[nodiscard]] DockConfig current() const override;
    /// No replay: a new subscriber gets the next publication, equal or not.
    [[nodiscard]] CoreTypes::Subscription<DockConfig> updates() override;
    /// Arms the watch and reads the file on the file queue, without waiting
    /// for either: the result arrives as a publication. Nothing when already
    /// started.
    void start() override;
    /// Drops the watch and every reload still waiting; harmless when stopped.
    void stop() override;
    [[nodiscard]] bool isWatching() const override;

    [[nodiscard]] const std::filesystem::path& plistURL() const { return plistURL_; }
    [[nodiscard]] CoreTypes::SerialExecutor& fileQueue() const { return *fileQueue_; }

private:
    PlistDockConfigProvider(std::filesystem::path plistURL,
                            std::shared_ptr<Platform::FileWatching> watching,
                            std::shared_ptr<CoreTypes::Clock> clock,
                            std::shared_ptr<CoreTypes::SerialExecutor> fileQueue,
                            std::shared_ptr<const DockFileSystem> files);

    /// What a read must still be wanted by when it swaps its watch in and
    /// when it publishes: the start that asked for it (no stop since), or the
    /// file event whose quiet period ended (no later event, start or stop).
    struct Ticket {
        enum class Kind { start, reload } kind;
        std::int64_t value;
    };

    void rearmAndReload(Ticket ticket);
    void scheduleReload();
    void reloadIfCurrent(std::int64_t ticket);
    bool wantedLocked(const Ticket& ticket) const;
    void publish(const DockConfig& config, const Ticket& ticket);
    DockConfig readFile() const;

    const std::filesystem::path plistURL_;
    const std::shared_ptr<Platform::FileWatching> watching_;
    const std::shared_ptr<CoreTypes::Clock> clock_;
    const std::shared_ptr<CoreTypes::SerialExecutor> fileQueue_;
    const std::shared_ptr<const DockFileSystem> files_;

    struct State {
        DockConfig config = DockConfig::empty();
        std::unique_ptr<Platform::FileWatch> watch;
        /// Raised by every start, stop and file event.
        std::int64_t generation = 0;
        /// Raised by every start and stop.
        std::int64_t lifecycle = 0;
        bool wantsWatching = false;
    };
    mutable std::mutex mutex_;
    State state_;
    CoreTypes::Broadcaster<DockConfig> broadcaster_;
};

}  // namespace norvane::ExtraDocks
