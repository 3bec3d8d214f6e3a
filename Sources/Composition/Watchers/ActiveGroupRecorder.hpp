#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/MainQueueFollower.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Composition {

/// Keeps the configuration's active group in step with the engine: `active`
/// of a group writes its id, `idle` removes it, other states are ignored.
/// The launch reads it back to restore the last active group. Main thread
/// only; the configuration is loaded and saved there, one state at a time.
///
/// A record that could not be written (config.json out of reach for a while)
/// is owed: with a clock it is tried again every `retryInterval` until it is
/// written or a newer state takes its place: the next launch restores the
/// group the file records. At `stop` (the app quits) it is tried once more, and
/// one that still cannot be written is logged at error level, naming the
/// group: the next launch restores the group recorded before it.
///
/// Other programs write the file too (an editor saving an older buffer, a
/// sync tool, a restore by hand). What the file records is handed in after
/// each change of it and noted, never answered with a write: two apps that
/// share one file through a sync tool would otherwise rewrite each other's
/// record without end. The recorder writes only when the engine's state
/// changes, or when the app itself wrote a record (a capture without a name
/// records the group it goes into): what the recorder knew of the file is
/// then out of date, and the engine's state is checked against the file.
class ActiveGroupRecorder {
public:
    static constexpr std::chrono::seconds retryInterval{2};


    ActiveGroupRecorder(std::shared_ptr<CoreTypes::GroupActivating> engine,
                        std::shared_ptr<CoreTypes::ConfigStoring> store,
                        std::shared_ptr<CoreTypes::MainQueue> mainQueue,
                        std::shared_ptr<CoreTypes::Clock> clock = nullptr);
    ~ActiveGroupRecorder();
    ActiveGroupRecorder(const ActiveGroupRecorder&) = delete;
    ActiveGroupRecorder& operator=(const ActiveGroupRecorder&) = delete;

    /// Follows a fresh subscription to the engine's states, replacing an
    /// earlier one. The stream does not replay, so an engine already
    /// `active` for a group (the launch activated it) is recorded at once.
    void start();
    /// Stops following, first recording the engine's present state when the
    /// stream has not yet delivered it; what was recorded is remembered for a
    /// later start.
    void stop();

    /// config.json changed (another program's write or our own) and now
    /// records `recorded`: noted, so that the engine's next state is checked
    /// against it, and nothing is written. A record owed that the file now
    /// holds is owed no longer; one it does not hold keeps its retry.
    void fileRecords(const std::optional<CoreTypes::Uuid>& recorded);
    /// config.json changed but could not be used as it is (unreadable,
    /// damaged, gone): nothing is written, and what the file records is
    /// known no longer, so the next state is checked against the file.
    void fileUnread();

    /// What to call, from any thread, once the app itself has written a
    /// record into config.json beside the recorder (a capture without a
    /// name): on the main queue, what the file records is known no longer,
    /// and the engine's present state is checked against the file at once,
    /// so that a switch the recorder saw before the write still ends
    /// recorded.
    /// Does nothing once the recorder is gone or stopped.
    [[nodiscard]] std::function<void()> appRecordNotifier();

private:
    /// A record owed: the group (none for no active group) and why the last
    /// try to write it failed.
    struct OwedRecord {
        std::optional<CoreTypes::Uuid> target;
        std::string reason;
    };

    /// Stops following; records the present state when it moved on. Whether
    /// a write was tried.
    bool halt();
    /// Whether a write was tried.
    bool record(const CoreTypes::GroupEngineState& state);
    /// Records `target` unless the file is known to hold it. Whether a
    /// write was tried.
    bool recordTarget(const std::optional<CoreTypes::Uuid>& target);
    /// Whether it was written.
    bool write(std::optional<CoreTypes::Uuid> target);
    void retryLater();

    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    std::shared_ptr<CoreTypes::Clock> clock_;
    CoreTypes::MainQueueFollower<CoreTypes::GroupEngineState> observation_;
    /// The record that could not be written, while it is owed.
    std::optional<OwedRecord> owed_;
    CoreTypes::ScheduledTask retry_;
    /// Gone with the recorder, so that a retry due after it does nothing.
    std::shared_ptr<ActiveGroupRecorder*> self_ = std::make_shared<ActiveGroupRecorder*>(this);
    /// Nothing recorded yet in this run, or the value last known to be in
    /// the file (a group id or the absence of one).
    std::optional<std::optional<CoreTypes::Uuid>> lastRecorded_;
    /// The engine's state as last delivered (or read at start).
    CoreTypes::GroupEngineState lastSeen_;
};

}  // namespace norvane::Composition
