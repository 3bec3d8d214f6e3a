#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::Platform {

/// One VCP feature of a simulated monitor.
struct VCPFeature {
    std::uint16_t value = 0;
    std::uint16_t maximum = 100;
    bool momentary = false;

    bool operator==(const VCPFeature&) const = default;
};

/// How a simulated monitor's DDC/CI device behaves.
struct MonitorSettings {
    /// False: nothing answers at the DDC/CI address; every transfer is
    /// refused.
    bool speaksDDC = true;
    std::map<std::uint8_t, VCPFeature> features{};
    /// Nothing: every capability request gets the end mark at once.
    std::optional<std::string> capabilities{};
    /// Bytes of the capability string per reply.
    std::size_t fragmentLength = 32;
    /// A reply read sooner after its request gets the null message.
    CoreTypes::Duration minimumReplyDelay = std::chrono::milliseconds(40);
    /// How long a transfer with the `hang` fault takes before it ends.
    CoreTypes::Duration hangDuration = std::chrono::seconds(1);

    bool operator==(const MonitorSettings&) const = default;
};

/// Faults a simulated monitor can be told to show.
enum class MonitorFault {
    /// The transfer ends with a non-zero status and changes nothing.
    nak,
    /// The next reply carries a wrong checksum.
    badChecksum,
    /// The next reply stops halfway.
    truncatedReply,
    /// The next reply is noise.
    garbageReply,
    /// The next Get reply names another VCP code.
    wrongCode,
    /// The next Get reply refuses the code (result code 0x01).
    refusedCode,
    /// The transfer takes the settings' hang duration before it ends.
    hang,
    /// The next read receives nothing at all.
    silence,
    /// Capability requests get the end mark at once.
    noCapabilities,
    /// Capability fragments never end: past the end the string starts over.
    endlessCapabilities,
    /// A capability reply echoes another offset than the one asked for.
    wrongOffset,
    /// The framebuffer I2C interface will not open.
    openFails,
    /// No AV-service object can be made for the monitor's proxy.
    createFails,
};

/// A monitor's DDC/CI device on an I2C bus, byte for byte.
///
/// It answers at 8-bit address 0x6E (write) and 0x6F (read). A write must
/// start with the host address 0x51, then the length byte 0x80|n, n payload
/// bytes and the checksum (XOR of 0x6E and every byte before it); anything
/// else is ignored. It answers Get VCP Feature, applies Set VCP Feature and
/// sends the capability string in fragments. A reply goes out as 0x6E,
/// 0x80|n, payload, checksum (XOR of 0x50 and every byte before it); a read
/// before the minimum reply delay has passed, or with nothing to answer,
/// gets the null message 0x6E 0x80 0xBE.
///
/// The bus runs at 100 kHz on the clock: every byte, the address byte
/// included, takes 90 µs. Calls sleep on the clock outside every lock.
class SimulatedMonitor {
public:
    static constexpr std::uint8_t kWriteAddress = 0x6E;
    static constexpr std::uint8_t kReadAddress = 0x6F;
    static constexpr CoreTypes::Duration kByteTime = std::chrono::microseconds(90);
    static constexpr int kAlways = -1;

    SimulatedMonitor(MonitorSettings settings, std::shared_ptr<CoreTypes::Clock> clock);

    /// Sends `bytes` (the host address first) to the device at `address`.
    RegistryStatus write(std::uint8_t address, std::span<const std::uint8_t> bytes);
    /// Fills the front of `buffer` with the device's reply; bytes it does not
    /// send stay as they are.
    RegistryStatus read(std::uint8_t address, std::span<std::uint8_t> buffer);

    /// The next `times` transfers the fault applies to show it (kAlways:
    /// every one).
    void injectFault(MonitorFault fault, int times = 1);
    void clearFaults();
    /// Takes one use of a fault the caller applies itself (opening, creating).
    bool takeFault(MonitorFault fault);

    [[nodiscard]] MonitorSettings settings() const;
    void setSettings(MonitorSettings settings);
    [[nodiscard]] std::optional<VCPFeature> feature(std::uint8_t code) const;

private:
    struct PendingReply {
        std::vector<std::uint8_t> payload;
        CoreTypes::Clock::Instant readyAt;
    };

    bool takeFaultLocked(MonitorFault fault);
    // Reads one request frame and leaves the reply it asks for, if any.
    void acceptLocked(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> replyLocked();
    void spend(std::size_t bytes, bool hang);

    std::shared_ptr<CoreTypes::Clock> clock_;
    mutable std::mutex mutex_;
    MonitorSettings settings_;
    std::map<MonitorFault, int> faults_;
    std::optional<PendingReply> pending_;
    std::uint32_t noise_ = 0x2545F491;
};

}  // namespace norvane::Platform
