#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "CoreTypes/Support/LockBox.hpp"
#include "CoreTypes/Support/SerialQueue.hpp"

namespace norvane::DDCKit {

/// One serial queue per display, labelled with a prefix and the display ID,
/// made on first use and kept for the owner's life. Destroying the set runs
/// what is queued and joins the workers.
class DisplayQueues {
public:
    explicit DisplayQueues(std::string labelPrefix) : prefix_(std::move(labelPrefix)) {}

    std::shared_ptr<CoreTypes::SerialQueue> queue(std::uint32_t displayID) {
        return queues_.withLock([&](auto& queues) {
            auto& q = queues[displayID];
            if (!q) {
                q = std::make_shared<CoreTypes::SerialQueue>(prefix_ + std::to_string(displayID));
            }
            return q;
        });
    }

private:
    std::string prefix_;
    CoreTypes::LockBox<std::map<std::uint32_t, std::shared_ptr<CoreTypes::SerialQueue>>> queues_;
};

}  // namespace norvane::DDCKit
