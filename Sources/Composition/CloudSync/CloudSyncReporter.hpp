#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Composition/AppConfigContext.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Text/TimeText.hpp"

namespace norvane::Composition {

/// The one-line cloud-sync text of the command socket's status reply.
///
/// The line is worked out on the main thread whenever the coordinator's
/// availability or last agreement changes, and kept in a box that any thread
/// reads: a socket handler never waits for the main thread, which may be
/// busy quitting and waiting for that handler. Holds the coordinator weakly.
class CloudSyncReporter {
public:
    /// Times are shown in `locale`'s medium style, in the local time zone
    /// unless `utcOffsetSeconds` fixes one.
    explicit CloudSyncReporter(CoreTypes::TimeLocale locale = CoreTypes::TimeLocale::enUS(),
                               std::optional<int> utcOffsetSeconds = std::nullopt);
    CloudSyncReporter(const CloudSyncReporter&) = delete;
    CloudSyncReporter& operator=(const CloudSyncReporter&) = delete;

    /// Follows `coordinator` from now on. Main thread.
    void setCoordinator(const std::shared_ptr<CloudSyncCoordinator>& coordinator);

    /// Nothing without a coordinator (or once it is gone); else
    /// "unavailable — <reason>", "available, last agreed <time of day>" or
    /// "available". Any thread; never waits for another.
    [[nodiscard]] std::optional<std::string> describe() const;

    /// The status reply's cloud-sync line for `AppConfigContext`: `describe()`.
    static AppConfigContext::Description statusDescription(
        std::shared_ptr<const CloudSyncReporter> reporter);

private:
    struct Line {
        std::weak_ptr<CloudSyncCoordinator> coordinator;
        std::optional<std::string> text;
    };

    /// Works the line out again from the coordinator. Main thread.
    void refresh(const CloudSyncCoordinator& coordinator);

    CoreTypes::TimeFormatter formatter_;
    CoreTypes::LockBox<Line> line_;
    CoreTypes::Connection availabilityObservation_;
    CoreTypes::Connection lastSyncedObservation_;
};

}  // namespace norvane::Composition
