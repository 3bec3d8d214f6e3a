/*
 * Turns DDC/CI payloads into request frames, checks and unwraps reply bytes, and converts between
 * raw values and percentages. Both reply parsers go through payload() first, so they see only
 * bytes whose length byte and checksum have passed. They then check the size they need, the opcode
 * and, for a Get reply, the result code and the control. A failed check throws a VCPPacketError,
 * so a returned result has passed them all.
 */
#include "DDCKit/Protocol/VCPPacket.hpp"

#include <algorithm>
#include <cassert>

namespace norvane::DDCKit {

namespace {

// The standard's checksums include the addresses the frames leave out:
// display write address 0x6E with host 0x51 for requests, the virtual host
// address 0x50 with the display's 0x6E for replies.
constexpr std::uint8_t kRequestSeed = 0x6E ^ 0x51;
constexpr std::uint8_t kReplySeed = 0x50 ^ 0x6E;
constexpr std::uint8_t kDisplaySource = 0x6E;
constexpr std::uint8_t kGetReplyOpcode = 0x02;
constexpr std::uint8_t kCapabilitiesReplyOpcode = 0xE3;

std::uint16_t bigEndian(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace

std::vector<std::uint8_t> VCPPacket::frame(std::span<const std::uint8_t> payload) {
    assert(payload.size() <= 0x7F);
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 2);
    out.push_back(static_cast<std::uint8_t>(0x80 | (payload.size() & 0x7F)));
    out.insert(out.end(), payload.begin(), payload.end());
    // For the payload 01 10 the length byte is 0x82 and the sum runs 0x3F, 0xBD, 0xBC, 0xAC, so
    // the frame is 82 01 10 AC.
    std::uint8_t sum = kRequestSeed;
    for (const auto b : out) {
        sum ^= b;
    }
    out.push_back(sum);
    return out;
}

std::vector<std::uint8_t> VCPReply::payload(std::span<const std::uint8_t> received) {
    if (received.empty()) {
        throw VCPPacketError::tooShort();
    }
    // The source address cannot be taken for a length byte: 0x6E has bit 7 clear, and a length
    // byte must have it set.
    if (received.front() == kDisplaySource) {
        received = received.subspan(1);
        if (received.empty()) {
            throw VCPPacketError::tooShort();
        }
    }
    const std::uint8_t lengthByte = received.front();
    if ((lengthByte & 0x80) == 0) {
        throw VCPPacketError::malformedLength();
    }
    const std::size_t n = lengthByte & 0x7F;
    // Counts the length byte, n payload bytes and the checksum, which keeps the read of received[n
    // + 1] below in range.
    if (received.size() < n + 2) {
        throw VCPPacketError::truncated();
    }
    const auto body = received.subspan(1, n);
    std::uint8_t sum = kReplySeed ^ lengthByte;
    for (const auto b : body) {
        sum ^= b;
    }
    if (sum != received[n + 1]) {
        throw VCPPacketError::checksumMismatch();
    }
    return {body.begin(), body.end()};
}

VCPReading VCPReply::parseGetReply(std::span<const std::uint8_t> received, std::uint8_t code) {
    const auto p = payload(received);
    // p[7] is the last byte read below, so eight are required; a longer payload is accepted and
    // its tail ignored.
    if (p.size() < 8) {
        throw VCPPacketError::truncated();
    }
    if (p[0] != kGetReplyOpcode) {
        throw VCPPacketError::unexpectedOpcode(p[0]);
    }
    // The result code first: a refusal often names no code at all.
    if (p[1] != 0) {
        throw VCPPacketError::displayRefused(p[1]);
    }
    if (p[2] != code) {
        throw VCPPacketError::unexpectedControl(p[2]);
    }
    return VCPReading{.code = code,
                      .isMomentary = (p[3] & 0x01) != 0,
                      .current = bigEndian(p[6], p[7]),
                      .maximum = bigEndian(p[4], p[5])};
}

CapabilityFragment VCPReply::parseCapabilitiesReply(std::span<const std::uint8_t> received) {
    const auto p = payload(received);
    // Exactly three bytes is valid and yields empty data, the end marker.
    if (p.size() < 3) {
        throw VCPPacketError::truncated();
    }
    if (p[0] != kCapabilitiesReplyOpcode) {
        throw VCPPacketError::unexpectedOpcode(p[0]);
    }
    return CapabilityFragment{.offset = bigEndian(p[1], p[2]), .data = {p.begin() + 3, p.end()}};
}

const std::set<CoreTypes::DDCControl>& VCPValue::percentageControls() {
    using CoreTypes::DDCControl;
    static const std::set<DDCControl> controls{DDCControl::brightness, DDCControl::contrast,
                                               DDCControl::volume};
    return controls;
}

std::int64_t VCPValue::decode(const VCPReading& reading, CoreTypes::DDCControl control) {
    if (!percentageControls().contains(control)) {
        return reading.current;
    }
    // With no maximum to scale by, the raw value is taken as a percentage already.
    if (reading.maximum == 0) {
        return std::min<std::int64_t>(reading.current, 100);
    }
    const std::int64_t max = reading.maximum;
    // Adding half the maximum rounds to the nearest: 1 of 8 gives 104 / 8 = 13. A current value
    // above the maximum is capped at 100.
    return std::min<std::int64_t>((reading.current * 100 + max / 2) / max, 100);
}

std::uint16_t VCPValue::encode(std::int64_t value, CoreTypes::DDCControl control,
                               std::uint16_t maximum) {
    if (!percentageControls().contains(control)) {
        return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
    }
    const std::int64_t percent = std::clamp<std::int64_t>(value, 0, 100);
    const std::int64_t max = maximum == 0 ? 100 : maximum;
    // 50 percent of 255 gives 12800 / 100 = 128.
    return static_cast<std::uint16_t>((percent * max + 50) / 100);
}

}  // namespace norvane::DDCKit
