#pragma once

// The byte level of DDC/CI: framing requests, unframing and checking
// replies, and scaling VCP values to the percentages the rest of the system
// uses. Pure functions; nothing here touches a bus or keeps state.

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "CoreTypes/Model/DDCControl.hpp"
#include "DDCKit/Protocol/VCPPacketError.hpp"

namespace norvane::DDCKit {

/// One decoded Get VCP Feature reply.
struct VCPReading {
    /// The VCP code that was asked for.
    std::uint8_t code = 0;
    /// Bit 0 of the reply's VCP type byte (MCCS: 1 = momentary).
    bool isMomentary = false;
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;

    bool operator==(const VCPReading&) const = default;
};

/// One piece of a capability string as the display sent it. Empty `data`
/// marks the end of the string.
struct CapabilityFragment {
    /// The offset the display echoes.
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> data{};

    bool operator==(const CapabilityFragment&) const = default;
};

namespace VCPPacket {

/// Length byte (0x80 | n), payload, checksum. The checksum covers the
/// display's write address and the host address, which the frame itself
/// does not carry. Payloads are at most 127 bytes.
std::vector<std::uint8_t> frame(std::span<const std::uint8_t> payload);

}  // namespace VCPPacket

namespace VCPReply {

/// The payload of a raw reply (which may start with the display's source
/// address 0x6E), once its length byte and checksum are found right. Bytes
/// after the checksum are ignored. Throws VCPPacketError.
std::vector<std::uint8_t> payload(std::span<const std::uint8_t> received);

/// A Get VCP Feature reply for `code`. Throws VCPPacketError.
VCPReading parseGetReply(std::span<const std::uint8_t> received, std::uint8_t code);

/// A Capabilities reply. Throws VCPPacketError.
CapabilityFragment parseCapabilitiesReply(std::span<const std::uint8_t> received);

}  // namespace VCPReply

namespace VCPValue {

/// The controls whose values are percentages of the display's maximum.
const std::set<CoreTypes::DDCControl>& percentageControls();

/// The value the system shows: 0-100 for a percentage control (to the
/// nearest, halves up), the raw current value otherwise.
std::int64_t decode(const VCPReading& reading, CoreTypes::DDCControl control);

/// The raw value to send: a percentage clamped to 0-100 and scaled to
/// `maximum` (0 counts as 100); any other control's value clamped to 16 bits.
std::uint16_t encode(std::int64_t value, CoreTypes::DDCControl control, std::uint16_t maximum);

}  // namespace VCPValue

}  // namespace norvane::DDCKit
