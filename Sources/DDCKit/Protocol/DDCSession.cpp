/*
 * Carries out feature reads, feature writes and capability fetches as write, pause and read steps
 * on the transport. The operations share one retry loop, which repeats a whole exchange. Reads and
 * writes let the final error reach the caller, whereas the capability fetch takes it as the end of
 * the string and returns what it has gathered.
 */
#include "DDCKit/Protocol/DDCSession.hpp"

#include <array>

#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::DDCKit {

namespace {

constexpr std::size_t kGetReplyLength = 12;
constexpr std::size_t kFragmentReplyLength = 64;

bool isFinal(const I2CError& error) {
    return error.is<I2CError::ServiceUnavailable>() || error.is<I2CError::Unreachable>();
}

std::string capabilityText(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (CoreTypes::Unicode::isValidUTF8(text)) {
        return text;
    }
    // Latin-1 takes every byte: each is its own code point.
    std::string latin1;
    // A byte from 0x80 up takes two bytes in UTF-8, so double the length covers the worst case.
    latin1.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        CoreTypes::Unicode::appendUTF8(latin1, b);
    }
    return latin1;
}

}  // namespace

DDCSession::DDCSession(std::shared_ptr<I2CTransport> transport, RetryPolicy policy,
                       std::shared_ptr<Sleeping> sleeper, std::shared_ptr<CoreTypes::Clock> clock)
    : transport_(std::move(transport)),
      policy_(policy),
      schedule_(policy.backoffSchedule()),
      sleeper_(std::move(sleeper)),
      clock_(std::move(clock)) {}

template <class Attempt>
auto DDCSession::withRetries(const Attempt& attempt, const std::stop_token& stop) const
    -> decltype(attempt()) {
    // A schedule of n pauses allows n + 1 attempts: with two pauses, the failure at `pause` 2 is
    // passed on. An empty schedule means a single attempt.
    for (std::size_t pause = 0;; ++pause) {
        try {
            return attempt();
        } catch (const I2CError& error) {
            if (isFinal(error) || pause >= schedule_.size()) {
                throw;
            }
        } catch (const VCPPacketError&) {
            if (pause >= schedule_.size()) {
                // Rejected replies leave as I2CError, so callers need to catch only that type;
                // capabilityFragment relies on this.
                throw I2CError::transferFailed();
            }
        }
        // A stopped pause is no failure: the next attempt follows at once.
        (void)sleeper_->sleep(schedule_[pause], stop);
    }
}

VCPReading DDCSession::attemptGet(std::uint8_t code, std::uint32_t displayID,
                                  const std::stop_token& stop) const {
    const std::array<std::uint8_t, 2> payload{0x01, code};
    // The request is part of the attempt, so a retry after a bad reply asks again instead of
    // reading a second time. If a stop cuts the pause short, the read still goes ahead.
    transport_->write(VCPPacket::frame(payload), displayID);
    (void)sleeper_->sleep(policy_.replyDelay, stop);
    return VCPReply::parseGetReply(transport_->read(kGetReplyLength, displayID), code);
}

VCPReading DDCSession::get(std::uint8_t code, std::uint32_t displayID,
                           std::stop_token stop) const {
    return withRetries([&] { return attemptGet(code, displayID, stop); }, stop);
}

void DDCSession::set(std::uint8_t code, std::uint16_t value, std::uint32_t displayID,
                     std::stop_token stop) const {
    // The value travels high byte first: 300 (0x012C) is sent as 0x01, 0x2C.
    const std::array<std::uint8_t, 4> payload{0x03, code, static_cast<std::uint8_t>(value >> 8),
                                              static_cast<std::uint8_t>(value & 0xFF)};
    const auto frame = VCPPacket::frame(payload);
    // The pause after this is reached only when the write succeeded. It keeps the caller's next
    // exchange from following the write at once.
    withRetries([&] { transport_->write(frame, displayID); }, stop);
    (void)sleeper_->sleep(policy_.replyDelay, stop);
}

std::optional<CapabilityFragment> DDCSession::capabilityFragment(
    std::uint16_t offset, std::uint32_t displayID, const std::stop_token& stop) const {
    const std::array<std::uint8_t, 3> payload{0xF3, static_cast<std::uint8_t>(offset >> 8),
                                              static_cast<std::uint8_t>(offset & 0xFF)};
    const auto frame = VCPPacket::frame(payload);
    try {
        return withRetries(
            [&] {
                transport_->write(frame, displayID);
                (void)sleeper_->sleep(policy_.replyDelay, stop);
                return VCPReply::parseCapabilitiesReply(
                    transport_->read(kFragmentReplyLength, displayID));
            },
            stop);
    } catch (const I2CError&) {
        // A failed fragment becomes an empty result, so that capabilityString can keep the bytes
        // it already has.
        return std::nullopt;
    }
}

std::optional<std::string> DDCSession::capabilityString(std::uint32_t displayID,
                                                        std::stop_token stop) const {
    const auto deadline = clock_->now() + kCapabilityDeadline;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> bytes;
    // The deadline is checked only between fragments: one started at 2.9 s still runs through its
    // own pauses and retries.
    for (int fragments = 0; fragments < kMaxCapabilityFragments && clock_->now() < deadline;
         ++fragments) {
        const auto fragment = capabilityFragment(offset, displayID, stop);
        // An echo of another offset belongs to some other exchange: what it
        // carries cannot be placed, so the string ends here.
        if (!fragment || fragment->offset != offset || fragment->data.empty()) {
            break;
        }
        bytes.insert(bytes.end(), fragment->data.begin(), fragment->data.end());
        // `offset` follows the number of bytes collected: after two fragments of 32 bytes the next
        // request asks for 64.
        offset = static_cast<std::uint16_t>(offset + fragment->data.size());
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    // Decoding waits for the whole string, because a multi-byte character may be split between two
    // fragments.
    return capabilityText(bytes);
}

}  // namespace norvane::DDCKit
