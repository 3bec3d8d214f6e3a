#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Composition/AppConfigContext.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Text/TimeText.hpp"

namespace norvane::Composition {

/// The one-line cloud-sync text of the command socket's status reply. Holds
/// the coordinator weakly. Main thread only.
class CloudSyncReporter {
public:
    /// Times are shown in `locale`'s medium style, in the local time zone
    /// unless `utcOffsetSeconds` fixes one.
    explicit CloudSyncReporter(CoreTypes::TimeLocale locale = CoreTypes::TimeLocale::enUS(),
                               std::optional<int> utcOffsetSeconds = std::nullopt);

    void setCoordinator(std::weak_ptr<CloudSyncCoordinator> coordinator) {
        coordinator_ = std::move(coordinator);
    }

    /// Nothing without a coordinator; else "unavailable — <reason>",
    /// "available, last agreed <time of day>" or "available".
    [[nodiscard]] std::optional<std::string> describe() const;

    /// The status reply's cloud-sync line for `AppConfigContext`: on the main
    /// thread `describe()` itself; from another thread `describe()` posted to
    /// `mainQueue` and waited for (nothing when the queue drops it).
    static AppConfigContext::Description statusDescription(
        std::shared_ptr<const CloudSyncReporter> reporter,
        std::shared_ptr<CoreTypes::MainQueue> mainQueue);

private:
    std::weak_ptr<CloudSyncCoordinator> coordinator_;
    CoreTypes::TimeFormatter formatter_;
};

}  // namespace norvane::Composition
