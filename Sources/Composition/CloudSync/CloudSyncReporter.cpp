/*
 * Turns the coordinator's state into one line of text on the main thread and hands it to readers
 * on other threads through a locked box. Changes in availability or last agreement both lead to
 * the same refresh, which rebuilds the whole line. Readers take a copy and never touch the
 * coordinator's own values.
 */
#include "Composition/CloudSync/CloudSyncReporter.hpp"

namespace norvane::Composition {

CloudSyncReporter::CloudSyncReporter(CoreTypes::TimeLocale locale,
                                     std::optional<int> utcOffsetSeconds)
    : formatter_(CoreTypes::TimeStyle::hoursMinutesAndSeconds, std::move(locale),
                 utcOffsetSeconds) {}

void CloudSyncReporter::setCoordinator(const std::shared_ptr<CloudSyncCoordinator>& coordinator) {
    // The observers run on the main thread, where the coordinator changes.
    const std::weak_ptr<CloudSyncCoordinator> weak = coordinator;
    const auto follow = [this, weak] {
        if (const auto c = weak.lock()) {
            refresh(*c);
        }
    };
    availabilityObservation_ =
        coordinator->observeAvailability([follow](const auto&) { follow(); });
    lastSyncedObservation_ = coordinator->observeLastSyncedAt([follow](const auto&) { follow(); });
    line_.withLock([&](Line& line) { line.coordinator = weak; });
    refresh(*coordinator);
}

void CloudSyncReporter::refresh(const CloudSyncCoordinator& coordinator) {
    std::string text;
    // A reason for being unavailable comes first and hides the time of an earlier agreement.
    if (const auto* reason = coordinator.availability().reason()) {
        text = "unavailable \u2014 " + *reason;
    } else if (const auto& last = coordinator.lastSyncedAt()) {
        text = "available, last agreed " + formatter_.string(*last);
    } else {
        text = "available";
    }
    // The text is built before locking, so a reader waits at most for a move.
    line_.withLock([&](Line& line) { line.text = std::move(text); });
}

std::optional<std::string> CloudSyncReporter::describe() const {
    return line_.withLock([](const Line& line) -> std::optional<std::string> {
        // The stored text outlives the coordinator, so each read checks that it still exists.
        if (line.coordinator.expired()) {
            return std::nullopt;
        }
        return line.text;
    });
}

AppConfigContext::Description CloudSyncReporter::statusDescription(
    std::shared_ptr<const CloudSyncReporter> reporter) {
    // The closure shares ownership, keeping the reporter alive as long as the description is held.
    return [reporter = std::move(reporter)] { return reporter->describe(); };
}

}  // namespace norvane::Composition
