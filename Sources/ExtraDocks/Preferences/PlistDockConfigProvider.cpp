/*
 * Follows the Dock's preference file and publishes a configuration after each read that is still
 * wanted. A start, or a file event once its debounce delay has passed, leads on the file queue to
 * rearmAndReload, which opens a new watch, reads the file and publishes. Each such run carries a
 * ticket taken from a counter in the shared state; starts, stops and events raise the counters, so
 * outdated work finds its ticket stale and gives up. The mutex guards that state only and is
 * released before files are read, watches destroyed or subscribers told.
 */
#include "ExtraDocks/Preferences/PlistDockConfigProvider.hpp"

#include <utility>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "ExtraDocks/Preferences/DockConfigParser.hpp"

namespace norvane::ExtraDocks {

std::filesystem::path PlistDockConfigProvider::defaultPlistURL() {
    return CoreTypes::AppIdentity::homeDirectoryURL() / "Library/Preferences/com.apple.dock.plist";
}

std::string PlistDockConfigProvider::queueLabel() {
    return std::string(CoreTypes::AppIdentity::bundleID) + ".extradocks.plist";
}

// The only way to build a provider: its queued work relies on weak_from_this, which needs a
// shared_ptr owner. The constructor is private, so make_shared cannot be used here.
std::shared_ptr<PlistDockConfigProvider> PlistDockConfigProvider::make(
    std::filesystem::path plistURL, std::shared_ptr<Platform::FileWatching> watching,
    std::shared_ptr<CoreTypes::Clock> clock, std::shared_ptr<CoreTypes::SerialExecutor> fileQueue,
    std::shared_ptr<const DockFileSystem> files) {
    if (!fileQueue) {
        fileQueue = std::make_shared<CoreTypes::SerialQueue>(queueLabel());
    }
    if (!files) {
        // The local file system lives for the whole process.
        files = std::shared_ptr<const DockFileSystem>(&DockFileSystem::local(),
                                                      [](const DockFileSystem*) {});
    }
    return std::shared_ptr<PlistDockConfigProvider>(
        new PlistDockConfigProvider(std::move(plistURL), std::move(watching), std::move(clock),
                                    std::move(fileQueue), std::move(files)));
}

PlistDockConfigProvider::PlistDockConfigProvider(
    std::filesystem::path plistURL, std::shared_ptr<Platform::FileWatching> watching,
    std::shared_ptr<CoreTypes::Clock> clock, std::shared_ptr<CoreTypes::SerialExecutor> fileQueue,
    std::shared_ptr<const DockFileSystem> files)
    : plistURL_(std::move(plistURL)),
      watching_(std::move(watching)),
      clock_(std::move(clock)),
      fileQueue_(std::move(fileQueue)),
      files_(std::move(files)) {}

// By now no weak pointer to this object can be locked, so queued work does nothing; the watch goes
// first, then the subscribers' streams end.
PlistDockConfigProvider::~PlistDockConfigProvider() {
    stop();
    broadcaster_.finish();
}

DockConfig PlistDockConfigProvider::current() const {
    std::lock_guard lock(mutex_);
    return state_.config;
}

CoreTypes::Subscription<DockConfig> PlistDockConfigProvider::updates() {
    return broadcaster_.subscribe();
}

void PlistDockConfigProvider::start() {
    Ticket ticket{Ticket::Kind::start, 0};
    {
        std::lock_guard lock(mutex_);
        if (state_.wantsWatching) {
            return;
        }
        state_.wantsWatching = true;
        // Raising the generation makes reloads left from before this start stale; the start itself
        // is tied to the lifecycle, so file events do not cancel its read.
        ++state_.generation;
        ticket.value = ++state_.lifecycle;
    }
    // The main thread never waits for the file: a hostile one may take long.
    std::weak_ptr<PlistDockConfigProvider> weak = weak_from_this();
    fileQueue_->async([weak, ticket] {
        if (auto self = weak.lock()) {
            self->rearmAndReload(ticket);
        }
    });
}

void PlistDockConfigProvider::stop() {
    std::unique_ptr<Platform::FileWatch> old;
    {
        std::lock_guard lock(mutex_);
        state_.wantsWatching = false;
        ++state_.generation;
        ++state_.lifecycle;
        old = std::move(state_.watch);
    }
    // Destroyed outside the lock: it waits for its reader to let go.
    old.reset();
}

bool PlistDockConfigProvider::isWatching() const {
    std::lock_guard lock(mutex_);
    return state_.watch != nullptr;
}

// The caller holds mutex_. Example: a start leaves lifecycle 1 and generation 1, then an event
// raises the generation to 2. The start's read may still publish, since the lifecycle is
// unchanged; a second event makes it 3, and the reload holding ticket 2 is dropped.
bool PlistDockConfigProvider::wantedLocked(const Ticket& ticket) const {
    if (!state_.wantsWatching) {
        return false;
    }
    return ticket.kind == Ticket::Kind::start ? state_.lifecycle == ticket.value
                                              : state_.generation == ticket.value;
}

void PlistDockConfigProvider::rearmAndReload(Ticket ticket) {
    {
        std::lock_guard lock(mutex_);
        if (!wantedLocked(ticket)) {
            return;
        }
    }
    // Re-armed before the read, so a change during the read still reports.
    std::weak_ptr<PlistDockConfigProvider> weak = weak_from_this();
    // The callback holds the queue and a weak pointer, not the provider, so a watch does not keep
    // its owner alive. It only hands over to the file queue, where events are taken one at a time.
    auto watch = watching_->watchFile(plistURL_, [weak, queue = fileQueue_] {
        queue->async([weak] {
            if (auto self = weak.lock()) {
                self->scheduleReload();
            }
        });
    });
    bool wanted = false;
    {
        std::lock_guard lock(mutex_);
        // A stop (or a newer start or event) while the watch was opened wins:
        // the new watch is dropped instead of outliving the stop.
        wanted = wantedLocked(ticket);
        if (wanted) {
            // The old watch stays armed until this swap, so there is no moment without one between
            // two reloads.
            std::swap(state_.watch, watch);
        }
    }
    watch.reset();  // the old watch, or the unwanted new one
    if (!wanted) {
        return;
    }
    publish(readFile(), ticket);
}

// Each event takes a new generation and its own timer, and only the newest ticket survives. With
// events at 0 and 300 ms, the timer at 500 ms finds its ticket stale and the one at 800 ms
// reloads.
void PlistDockConfigProvider::scheduleReload() {
    std::int64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++state_.generation;
    }
    std::weak_ptr<PlistDockConfigProvider> weak = weak_from_this();
    clock_->scheduleAfter(debounceInterval, [weak, queue = fileQueue_, ticket] {
        queue->async([weak, ticket] {
            if (auto self = weak.lock()) {
                self->reloadIfCurrent(ticket);
            }
        });
    });
}

void PlistDockConfigProvider::reloadIfCurrent(std::int64_t ticket) {
    rearmAndReload(Ticket{Ticket::Kind::reload, ticket});
}

DockConfig PlistDockConfigProvider::readFile() const {
    try {
        auto reading =
            DockConfigParser::read(CoreTypes::readRegularFile(plistURL_, kReadCap), *files_);
        if (reading.refusal) {
            CoreTypes::Log::ui().error("Dock preference file refused: %{public}s",
                                       reading.refusal->c_str());
        }
        // The move is spelled out because a member of a local is not moved by a plain return.
        return std::move(reading.config);
    } catch (const CoreTypes::RegularFileError&) {
        return DockConfig::empty();
    }
}

void PlistDockConfigProvider::publish(const DockConfig& config, const Ticket& ticket) {
    {
        std::lock_guard lock(mutex_);
        if (!wantedLocked(ticket)) {
            return;
        }
        // Stored before the broadcast, so a subscriber that asks for current() on hearing of it
        // does not get an older configuration.
        state_.config = config;
    }
    broadcaster_.broadcast(config);
}

}  // namespace norvane::ExtraDocks
