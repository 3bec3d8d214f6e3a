#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"

namespace norvane::DDCKit {

/// The cases of VCPPacketError, in the order a reply is checked.
struct VCPPacketErrorCases {
    /// The first payload byte is not the opcode the reply must carry.
    struct UnexpectedOpcode {
        std::uint8_t opcode = 0;
        bool operator==(const UnexpectedOpcode&) const = default;
    };
    /// A Get VCP reply names another VCP code than the one asked for.
    struct UnexpectedControl {
        std::uint8_t code = 0;
        bool operator==(const UnexpectedControl&) const = default;
    };
    /// A Get VCP reply carries a non-zero result code (0x01: not supported).
    struct DisplayRefused {
        std::uint8_t resultCode = 0;
        bool operator==(const DisplayRefused&) const = default;
    };
    /// Nothing, or only the display's source address, was received.
    struct TooShort {
        bool operator==(const TooShort&) const = default;
    };
    /// The length byte lacks its marker bit 7.
    struct MalformedLength {
        bool operator==(const MalformedLength&) const = default;
    };
    /// Fewer bytes than announced, or a payload too short for its reply.
    struct Truncated {
        bool operator==(const Truncated&) const = default;
    };
    struct ChecksumMismatch {
        bool operator==(const ChecksumMismatch&) const = default;
    };
    using Case = std::variant<UnexpectedOpcode, UnexpectedControl, DisplayRefused, TooShort,
                              MalformedLength, Truncated, ChecksumMismatch>;
};

/// Why a DDC/CI reply was rejected. Stays inside DDCKit: the session counts
/// every rejection as a failed transfer.
class VCPPacketError final : public norvane::ErrorFamily<VCPPacketError, VCPPacketErrorCases> {
public:
    using ErrorFamily::ErrorFamily;

    static VCPPacketError unexpectedOpcode(std::uint8_t opcode) {
        return VCPPacketError(UnexpectedOpcode{opcode});
    }
    static VCPPacketError unexpectedControl(std::uint8_t code) {
        return VCPPacketError(UnexpectedControl{code});
    }
    static VCPPacketError displayRefused(std::uint8_t resultCode) {
        return VCPPacketError(DisplayRefused{resultCode});
    }
    static VCPPacketError tooShort() { return VCPPacketError(TooShort{}); }
    static VCPPacketError malformedLength() { return VCPPacketError(MalformedLength{}); }
    static VCPPacketError truncated() { return VCPPacketError(Truncated{}); }
    static VCPPacketError checksumMismatch() { return VCPPacketError(ChecksumMismatch{}); }

    /// `unexpectedOpcode(227)`, `displayRefused(resultCode: 1)`, `truncated`.
    [[nodiscard]] std::string description() const override;
};

}  // namespace norvane::DDCKit
