/*
 * Plays the part of a monitor's DDC/CI device: write() checks a request frame and leaves at most
 * one pending reply, and a later read() turns that reply into a wire frame. A caller must let the
 * minimum reply delay pass between the two, or it reads the null message. Injected faults are
 * counted in one map and used up at the step each one affects. One mutex guards settings, faults,
 * the pending reply and the noise state; methods ending in Locked need it held, while spend()
 * takes it itself and must be called without it.
 */
#include "Platform/IORegistry/SimulatedMonitor.hpp"

#include <algorithm>
#include <utility>

namespace norvane::Platform {

namespace {

constexpr std::uint8_t kHostAddress = 0x51;
// The checksum of a reply starts from the virtual host address DDC/CI uses
// for replies.
constexpr std::uint8_t kReplyChecksumSeed = 0x50;
constexpr std::uint8_t kGetRequest = 0x01;
constexpr std::uint8_t kGetReply = 0x02;
constexpr std::uint8_t kSetRequest = 0x03;
constexpr std::uint8_t kCapabilitiesRequest = 0xF3;
constexpr std::uint8_t kCapabilitiesReply = 0xE3;

std::uint8_t high(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t low(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

SimulatedMonitor::SimulatedMonitor(MonitorSettings settings,
                                   std::shared_ptr<CoreTypes::Clock> clock)
    : clock_(std::move(clock)), settings_(std::move(settings)) {}

RegistryStatus SimulatedMonitor::write(std::uint8_t address, std::span<const std::uint8_t> bytes) {
    bool hang = false;
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        // Taken before the address check, so a refused transfer uses up a hang as well. The nak
        // fault comes last in the condition below and is not used up when the address or settings
        // already refuse.
        hang = takeFaultLocked(MonitorFault::hang);
        refused = !settings_.speaksDDC || address != kWriteAddress ||
                  takeFaultLocked(MonitorFault::nak);
    }
    if (refused) {
        // A refused transfer costs the address byte alone, 90 µs.
        spend(1, hang);
        return RegistryStatusCode::noDevice;
    }
    // Time passes before the frame is accepted, so the reply delay counts from the end of the
    // transfer. A Get request of 5 bytes takes 6 × 90 = 540 µs.
    spend(1 + bytes.size(), hang);
    std::lock_guard lock(mutex_);
    acceptLocked(bytes);
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedMonitor::read(std::uint8_t address, std::span<std::uint8_t> buffer) {
    bool hang = false;
    bool refused = false;
    std::vector<std::uint8_t> reply;
    {
        std::lock_guard lock(mutex_);
        hang = takeFaultLocked(MonitorFault::hang);
        refused = !settings_.speaksDDC || address != kReadAddress ||
                  takeFaultLocked(MonitorFault::nak);
        if (!refused) {
            // Silence discards the waiting reply and leaves the local one empty, so the read
            // succeeds with the buffer untouched.
            if (takeFaultLocked(MonitorFault::silence)) {
                pending_.reset();
            } else {
                reply = replyLocked();
            }
        }
    }
    if (refused) {
        spend(1, hang);
        return RegistryStatusCode::noDevice;
    }
    // A short buffer gets the front of the frame; the rest is lost, because replyLocked() has
    // already dropped the pending reply.
    std::copy_n(reply.begin(), std::min(reply.size(), buffer.size()), buffer.begin());
    // Time is charged for the whole buffer, however few bytes the device sent.
    spend(1 + buffer.size(), hang);
    return RegistryStatusCode::success;
}

void SimulatedMonitor::acceptLocked(std::span<const std::uint8_t> bytes) {
    // Host address, length byte, at least one payload byte, checksum.
    if (bytes.size() < 4 || bytes[0] != kHostAddress || (bytes[1] & 0x80) == 0) {
        return;
    }
    const std::size_t n = bytes[1] & 0x7F;
    // n payload bytes plus host address, length byte and checksum make n + 3; bytes beyond that
    // are ignored. Frames rejected here leave an earlier pending reply in place.
    if (n == 0 || bytes.size() < n + 3) {
        return;
    }
    // Get for code 0x10: 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC, which must be the fifth byte.
    std::uint8_t checksum = kWriteAddress;
    for (std::size_t i = 0; i < n + 2; ++i) {
        checksum ^= bytes[i];
    }
    if (checksum != bytes[n + 2]) {
        return;
    }
    const auto payload = bytes.subspan(2, n);

    std::vector<std::uint8_t> reply;
    switch (payload[0]) {
    case kGetRequest: {
        if (n < 2) {
            return;
        }
        const std::uint8_t asked = payload[1];
        // Used up even when the code turns out to be unknown. Code 0xFF wraps to 0x00.
        const std::uint8_t named =
            takeFaultLocked(MonitorFault::wrongCode) ? static_cast<std::uint8_t>(asked + 1) : asked;
        const auto it = settings_.features.find(asked);
        // The lookup goes first, so an unknown code is refused without using up the fault.
        if (it == settings_.features.end() || takeFaultLocked(MonitorFault::refusedCode)) {
            reply = {kGetReply, 0x01, named, 0, 0, 0, 0, 0};
        } else {
            const auto& f = it->second;
            const std::uint8_t type = f.momentary ? 0x01 : 0x00;
            // Both words go high byte first: maximum 100 and value 50 end the payload with 00 64
            // 00 32.
            reply = {kGetReply,       0x00,           named,         type,
                     high(f.maximum), low(f.maximum), high(f.value), low(f.value)};
        }
        break;
    }
    case kSetRequest: {
        if (n < 4) {
            return;
        }
        if (auto it = settings_.features.find(payload[1]); it != settings_.features.end()) {
            const auto value = static_cast<std::uint16_t>((payload[2] << 8) | payload[3]);
            // Values above the maximum are clamped: a request for 200 with maximum 100 stores 100.
            it->second.value = std::min(value, it->second.maximum);
        }
        // Set has no reply, and it cancels an unread one even when the code is unknown.
        pending_.reset();
        return;
    }
    case kCapabilitiesRequest: {
        if (n < 3) {
            return;
        }
        const auto offset = static_cast<std::uint16_t>((payload[1] << 8) | payload[2]);
        std::string data;
        if (settings_.capabilities && !takeFaultLocked(MonitorFault::noCapabilities)) {
            const auto& text = *settings_.capabilities;
            if (offset < text.size()) {
                // substr shortens the last fragment: 70 characters at length 32 go out as 32, 32
                // and 6. Offset 70 then leaves the data empty, which is the end mark.
                data = text.substr(offset, settings_.fragmentLength);
            } else if (!text.empty() && takeFaultLocked(MonitorFault::endlessCapabilities)) {
                for (std::size_t i = 0; i < settings_.fragmentLength; ++i) {
                    data.push_back(text[(offset + i) % text.size()]);
                }
            }
        }
        std::uint16_t echoed = offset;
        if (takeFaultLocked(MonitorFault::wrongOffset)) {
            // Offset 0 is echoed as the fragment length and any other offset as 0.
            echoed = offset == 0 ? static_cast<std::uint16_t>(settings_.fragmentLength) : 0;
        }
        reply = {kCapabilitiesReply, high(echoed), low(echoed)};
        reply.insert(reply.end(), data.begin(), data.end());
        break;
    }
    default:
        return;
    }
    // Replaces any reply not yet read, and restarts the delay.
    pending_ = PendingReply{std::move(reply), clock_->now() + settings_.minimumReplyDelay};
}

std::vector<std::uint8_t> SimulatedMonitor::replyLocked() {
    std::vector<std::uint8_t> frame{kWriteAddress, 0x80};
    // A read that comes too early keeps the pending reply, so the caller can try again later. The
    // checksum of the null message is 0x50 ^ 0x6E ^ 0x80 = 0xBE.
    if (!pending_ || clock_->now() < pending_->readyAt) {
        frame.push_back(kReplyChecksumSeed ^ frame[0] ^ frame[1]);
        return frame;
    }
    const auto payload = std::move(pending_->payload);
    // Each reply can be read once; the next read gets the null message until another request
    // arrives.
    pending_.reset();
    frame[1] = static_cast<std::uint8_t>(0x80 | payload.size());
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::uint8_t checksum = kReplyChecksumSeed;
    for (auto b : frame) {
        checksum ^= b;
    }
    frame.push_back(checksum);

    // These faults wait for a real reply, since the null message returned above. They can combine:
    // an 11-byte Get reply is cut to 5 bytes first, and noise then overwrites what is left.
    if (takeFaultLocked(MonitorFault::badChecksum)) {
        frame.back() ^= 0xFF;
    }
    if (takeFaultLocked(MonitorFault::truncatedReply)) {
        frame.resize(frame.size() / 2);
    }
    if (takeFaultLocked(MonitorFault::garbageReply)) {
        for (auto& b : frame) {
            // A xorshift step from a fixed start value, so the noise is the same on each run but
            // differs from reply to reply.
            noise_ ^= noise_ << 13;
            noise_ ^= noise_ >> 17;
            noise_ ^= noise_ << 5;
            b = static_cast<std::uint8_t>(noise_);
        }
    }
    return frame;
}

void SimulatedMonitor::spend(std::size_t bytes, bool hang) {
    auto time = kByteTime * static_cast<std::int64_t>(bytes);
    if (hang) {
        // The lock covers just the settings read; sleeping while holding it would block other
        // threads for the whole transfer.
        std::lock_guard lock(mutex_);
        time += settings_.hangDuration;
    }
    clock_->sleepFor(time);
}

bool SimulatedMonitor::takeFaultLocked(MonitorFault fault) {
    auto it = faults_.find(fault);
    if (it == faults_.end()) {
        return false;
    }
    // kAlways is never counted down. A count of 2 shows the fault twice, and the entry goes when
    // it reaches 0.
    if (it->second != kAlways && --it->second == 0) {
        faults_.erase(it);
    }
    return true;
}

void SimulatedMonitor::injectFault(MonitorFault fault, int times) {
    std::lock_guard lock(mutex_);
    // Zero must not be stored: takeFaultLocked() would count it down to -1, which is kAlways.
    if (times == 0) {
        faults_.erase(fault);
    } else {
        // Replaces the remaining count instead of adding to it.
        faults_[fault] = times;
    }
}

void SimulatedMonitor::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

bool SimulatedMonitor::takeFault(MonitorFault fault) {
    std::lock_guard lock(mutex_);
    return takeFaultLocked(fault);
}

MonitorSettings SimulatedMonitor::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void SimulatedMonitor::setSettings(MonitorSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
    // The waiting reply was built from the old settings. Injected faults stay.
    pending_.reset();
}

std::optional<VCPFeature> SimulatedMonitor::feature(std::uint8_t code) const {
    std::lock_guard lock(mutex_);
    if (auto it = settings_.features.find(code); it != settings_.features.end()) {
        return it->second;
    }
    return std::nullopt;
}

}  // namespace norvane::Platform
