#pragma once

// Properties that must hold for any bytes a monitor sends. The fuzz targets
// run them on generated inputs; the unit tests replay the committed corpus
// through them. Each returns an empty text when the input passes, else what
// went wrong.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DDCKit/Protocol/CapabilityString.hpp"
#include "DDCKit/Protocol/VCPPacket.hpp"

namespace norvane::DDCKit::testing {

inline bool hasOuterSpace(const std::string& s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    return !s.empty() && (space(s.front()) || space(s.back()));
}

/// A capability string as a display may send it.
inline std::string checkCapabilityText(std::string_view text) {
    const ParsedCapabilities record = CapabilityString::parse(text);
    for (const auto& [code, values] : record.vcpValues) {
        if (!record.vcpCodes.contains(code)) {
            return "value list for an unlisted code " + std::to_string(code);
        }
        if (values.empty()) {
            return "empty value list kept for " + std::to_string(code);
        }
    }
    for (const auto* field :
         {&record.protocolClass, &record.displayType, &record.model, &record.mccsVersion}) {
        if (*field && hasOuterSpace(**field)) {
            return "untrimmed text field: " + **field;
        }
    }
    if (!(CapabilityString::parse(text) == record)) {
        return "parse is not repeatable";
    }
    return {};
}

/// Raw reply bytes as a transport hands them over. Only VCPPacketError may
/// leave the parsers; anything else escapes and fails the check.
inline std::string checkReplyBytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> payload;
    try {
        payload = VCPReply::payload(bytes);
    } catch (const VCPPacketError&) {
        return {};
    }
    // A payload accepted must be exactly what the reply framed: rebuild the
    // frame and compare it with what was received.
    const auto body = !bytes.empty() && bytes[0] == 0x6E ? bytes.subspan(1) : bytes;
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(0x80 | payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0x50 ^ 0x6E;
    for (const auto b : frame) {
        sum ^= b;
    }
    frame.push_back(sum);
    if (body.size() < frame.size() || !std::equal(frame.begin(), frame.end(), body.begin())) {
        return "accepted payload does not match the frame received";
    }
    for (const std::uint8_t code : {0x10, 0x12, 0x60, 0x62, 0xD6}) {
        try {
            if (VCPReply::parseGetReply(bytes, code).code != code) {
                return "reading names another code";
            }
        } catch (const VCPPacketError&) {
        }
    }
    try {
        const auto fragment = VCPReply::parseCapabilitiesReply(bytes);
        if (fragment.data.size() + 3 != payload.size()) {
            return "fragment data does not fill the payload";
        }
    } catch (const VCPPacketError&) {
    }
    return {};
}

}  // namespace norvane::DDCKit::testing
