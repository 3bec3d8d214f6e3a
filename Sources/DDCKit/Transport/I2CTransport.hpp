#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "DDCKit/Transport/I2CError.hpp"

namespace norvane::DDCKit {

/// Moves raw DDC/CI frames between the monitor controls and the I2C bus of
/// one display, named by its platform display ID.
///
/// The calls block and are thread-safe; never make them on the main thread.
/// Transfers for one display run one at a time in the order they were
/// submitted; transfers for different displays run in parallel. Each call
/// throws I2CError.
class I2CTransport {
public:
    /// The display's DDC/CI device, 7-bit form (0x6E on the wire).
    static constexpr std::uint8_t kChipAddress = 0x37;
    /// The host address DDC/CI puts in front of every request.
    static constexpr std::uint8_t kHostAddress = 0x51;

    virtual ~I2CTransport() = default;

    /// Makes sure a path to the display exists; no bus traffic.
    virtual void probeChannel(std::uint32_t displayID) = 0;
    /// Sends one framed message (length byte, payload, checksum); the
    /// transport puts the host address in front of it.
    virtual void write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) = 0;
    /// Receives `count` raw bytes of the display's reply; they may begin
    /// with the display's address byte 0x6E.
    virtual std::vector<std::uint8_t> read(std::size_t count, std::uint32_t displayID) = 0;
};

/// The transport of a machine that has none: every call fails at once with
/// `serviceUnavailable`.
class UnavailableI2CTransport final : public I2CTransport {
public:
    void probeChannel(std::uint32_t displayID) override;
    void write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) override;
    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t displayID) override;
};

}  // namespace norvane::DDCKit
