/*
 * Ties the app's claim on its support folder to the server listening there, and repairs both after
 * the folder's files have gone. One mutex puts start, renewal and stop in sequence. Renewal
 * settles the claim before it touches the socket, because starting the server unlinks whatever
 * file stands at the socket path.
 */
#include "Automation/Instance/InstanceHold.hpp"

#include <utility>

#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"

namespace norvane::Automation {

using CoreTypes::Log;

// The socket path is built from the member, since the parameter has already been moved from;
// `supportFolder_` must therefore stay declared before `handoff_`.
InstanceHold::InstanceHold(std::filesystem::path supportFolder, InstanceClaim claim,
                           LaunchHandoffServer::Deliver deliver,
                           LaunchHandoffServer::Options options)
    : supportFolder_(std::move(supportFolder)),
      claim_(std::move(claim)),
      handoff_(AppInstance::socketFile(supportFolder_), std::move(deliver), std::move(options)) {}

InstanceHold::~InstanceHold() {
    stop();
}

void InstanceHold::start() {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
        handoff_.start();
    }
}

bool InstanceHold::renew() {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        return false;
    }
    const auto lockFile = AppInstance::lockFile(supportFolder_);
    if (!claim_.isOn(lockFile)) {
        std::optional<InstanceClaim> claim;
        try {
            claim = InstanceClaim::tryClaim(lockFile);
        } catch (const CoreTypes::AutomationError& e) {
            // Nobody else holds it either: the app carries on as it would
            // without the hand-off.
            Log::automation().error("cannot claim the support folder again: %{public}s",
                                    e.description().c_str());
            return true;
        }
        if (!claim) {
            // `yielded_` limits the log to the first refusal: three refused renewals in a row
            // write one line, and a successful claim rearms it.
            if (!std::exchange(yielded_, true)) {
                Log::automation().error(
                    "another app holds the support folder now; this one takes it back once it is "
                    "free");
            }
            return false;
        }
        claim_ = std::move(*claim);
        yielded_ = false;
        Log::automation().info("support folder claimed again");
    }
    if (!handoff_.listensOnItsFile()) {
        // `start` returns early while the server's thread is joinable, so the old listener has to
        // be stopped first.
        handoff_.stop();
        try {
            handoff_.start();
        } catch (const CoreTypes::AutomationError& e) {
            // The result stays true; the next renewal finds no listener and tries again.
            Log::automation().error("launch hand-off unavailable: %{public}s",
                                    e.description().c_str());
        }
    }
    return true;
}

void InstanceHold::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    handoff_.stop();
}

}  // namespace norvane::Automation
