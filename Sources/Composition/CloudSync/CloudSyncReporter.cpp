#include "Composition/CloudSync/CloudSyncReporter.hpp"

#include <future>

namespace norvane::Composition {

CloudSyncReporter::CloudSyncReporter(CoreTypes::TimeLocale locale,
                                     std::optional<int> utcOffsetSeconds)
    : formatter_(CoreTypes::TimeStyle::hoursMinutesAndSeconds, std::move(locale),
                 utcOffsetSeconds) {}

std::optional<std::string> CloudSyncReporter::describe() const {
    const auto coordinator = coordinator_.lock();
    if (!coordinator) {
        return std::nullopt;
    }
    if (const auto* reason = coordinator->availability().reason()) {
        return "unavailable \u2014 " + *reason;
    }
    if (const auto& last = coordinator->lastSyncedAt()) {
        return "available, last agreed " + formatter_.string(*last);
    }
    return "available";
}

AppConfigContext::Description CloudSyncReporter::statusDescription(
    std::shared_ptr<const CloudSyncReporter> reporter,
    std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    return [reporter = std::move(reporter),
            mainQueue = std::move(mainQueue)]() -> std::optional<std::string> {
        if (mainQueue->isCurrent()) {
            return reporter->describe();
        }
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = answer->get_future();
        mainQueue->post([reporter, answer] { answer->set_value(reporter->describe()); });
        try {
            return future.get();
        } catch (const std::future_error&) {
            // The queue was torn down with the request in it.
            return std::nullopt;
        }
    };
}

}  // namespace norvane::Composition
