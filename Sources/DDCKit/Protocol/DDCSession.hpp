#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/Protocol/RetryPolicy.hpp"
#include "DDCKit/Protocol/Sleeping.hpp"
#include "DDCKit/Protocol/VCPPacket.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"

namespace norvane::DDCKit {

/// The three DDC/CI operations the system needs, as timed exchanges over a
/// transport with bounded attempts and growing pauses. Keeps no state of its
/// own; its calls block and are thread-safe as far as the transport is.
///
/// After a failed attempt, `serviceUnavailable` and `unreachable` end the
/// operation at once; a time-out, a failed transfer or a rejected reply
/// (counted as `transferFailed`) leads to the next pause of the schedule and
/// a new attempt, request included. A stop request ends every pause at once
/// but not the attempts.
class DDCSession {
public:
    /// How long a capability fetch may go on starting new fragments.
    static constexpr CoreTypes::Duration kCapabilityDeadline = CoreTypes::seconds(3);
    /// The most fragments one capability fetch asks for.
    static constexpr int kMaxCapabilityFragments = 48;

    /// `clock` times the capability fetch's deadline.
    DDCSession(std::shared_ptr<I2CTransport> transport, RetryPolicy policy,
               std::shared_ptr<Sleeping> sleeper, std::shared_ptr<CoreTypes::Clock> clock);

    [[nodiscard]] const RetryPolicy& policy() const { return policy_; }

    /// Get VCP Feature. Throws I2CError.
    VCPReading get(std::uint8_t code, std::uint32_t displayID, std::stop_token stop = {}) const;

    /// Set VCP Feature; no reply is read. Throws I2CError.
    void set(std::uint8_t code, std::uint16_t value, std::uint32_t displayID,
             std::stop_token stop = {}) const;

    /// The display's capability string, fetched fragment by fragment until
    /// an empty one, a fragment that answers another offset, a fragment
    /// that cannot be had, 48 fragments or 3 s. Nothing when no byte came;
    /// bytes that are not UTF-8 are read as Latin-1. Never throws I2CError.
    std::optional<std::string> capabilityString(std::uint32_t displayID,
                                                std::stop_token stop = {}) const;

private:
    template <class Attempt>
    auto withRetries(const Attempt& attempt, const std::stop_token& stop) const
        -> decltype(attempt());

    VCPReading attemptGet(std::uint8_t code, std::uint32_t displayID,
                          const std::stop_token& stop) const;
    std::optional<CapabilityFragment> capabilityFragment(std::uint16_t offset,
                                                         std::uint32_t displayID,
                                                         const std::stop_token& stop) const;

    std::shared_ptr<I2CTransport> transport_;
    RetryPolicy policy_;
    std::vector<CoreTypes::Duration> schedule_;
    std::shared_ptr<Sleeping> sleeper_;
    std::shared_ptr<CoreTypes::Clock> clock_;
};

}  // namespace norvane::DDCKit
