#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "DDCKit/Protocol/VCPPacket.hpp"
#include "ScriptedTransport.hpp"
#include "TestSupport/ThrownError.hpp"

using norvane::testing::thrownError;

using namespace norvane::DDCKit;
using norvane::CoreTypes::DDCControl;

namespace {

using norvane::DDCKit::testing::Bytes;

Bytes reply(const Bytes& payload) {
    return norvane::DDCKit::testing::displayReply(payload);
}

// The brightness reply of the DDC/CI examples: maximum 100, current 50.
const Bytes kBrightnessReply{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0xF2};

}  // namespace

TEST(VCPPacket, FramesTheThreeRequests) {
    const struct {
        Bytes payload;
        Bytes framed;
    } cases[] = {
        {{0x01, 0x10}, {0x82, 0x01, 0x10, 0xAC}},
        {{0x03, 0x10, 0x00, 0x32}, {0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}},
        {{0x03, 0x62, 0x01, 0x2C}, {0x84, 0x03, 0x62, 0x01, 0x2C, 0xF7}},
        {{0xF3, 0x00, 0x20}, {0x83, 0xF3, 0x00, 0x20, 0x6F}},
        {{}, {0x80, 0xBF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VCPPacket::frame(c.payload), c.framed);
    }
}

TEST(VCPReply, UnframesOrRejectsInItsOrder) {
    Bytes badSum = kBrightnessReply;
    badSum.back() ^= 0x01;
    Bytes stray = kBrightnessReply;
    stray.push_back(0x77);
    const Bytes payload{0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32};
    const struct {
        const char* name;
        Bytes received;
        std::variant<Bytes, VCPPacketError> expected;
    } cases[] = {
        {"empty", {}, VCPPacketError::tooShort()},
        {"source address only", {0x6E}, VCPPacketError::tooShort()},
        {"null message", {0x6E, 0x80, 0xBE}, Bytes{}},
        {"null message without source", {0x80, 0xBE}, Bytes{}},
        // Bit 7 clear is reported before the length is even looked at.
        {"length without marker", {0x08}, VCPPacketError::malformedLength()},
        {"fewer bytes than announced", {0x6E, 0x88, 0x02, 0x00, 0x10}, VCPPacketError::truncated()},
        {"checksum missing", Bytes(kBrightnessReply.begin(), kBrightnessReply.end() - 1),
         VCPPacketError::truncated()},
        {"bad checksum", badSum, VCPPacketError::checksumMismatch()},
        {"good", kBrightnessReply, payload},
        {"without source", Bytes(kBrightnessReply.begin() + 1, kBrightnessReply.end()), payload},
        {"stray byte after the checksum", stray, payload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (const auto* want = std::get_if<Bytes>(&c.expected)) {
            EXPECT_EQ(VCPReply::payload(c.received), *want);
        } else {
            EXPECT_EQ(thrownError<VCPPacketError>([&] { VCPReply::payload(c.received); }),
                      std::get<VCPPacketError>(c.expected));
        }
    }
}

TEST(VCPReply, ParsesGetRepliesAndChecksResultCodeBeforeControl) {
    const VCPReading brightness{.code = 0x10, .isMomentary = false, .current = 50, .maximum = 100};
    const struct {
        const char* name;
        Bytes received;
        std::uint8_t asked;
        std::variant<VCPReading, VCPPacketError> expected;
    } cases[] = {
        {"example", kBrightnessReply, 0x10, brightness},
        {"example without source",
         Bytes(kBrightnessReply.begin() + 1, kBrightnessReply.end()), 0x10, brightness},
        {"momentary, big-endian values",
         reply({0x02, 0x00, 0x60, 0x03, 0x01, 0x2C, 0x00, 0x0F, 0xAA}), 0x60,
         VCPReading{.code = 0x60, .isMomentary = true, .current = 15, .maximum = 300}},
        {"null message", {0x6E, 0x80, 0xBE}, 0x10, VCPPacketError::truncated()},
        {"seven payload bytes", reply({0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00}), 0x10,
         VCPPacketError::truncated()},
        {"capabilities opcode", reply({0xE3, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}), 0x10,
         VCPPacketError::unexpectedOpcode(0xE3)},
        {"refused with another code too", reply({0x02, 0x01, 0x12, 0x00, 0, 0, 0, 0}), 0x10,
         VCPPacketError::displayRefused(1)},
        {"another control", kBrightnessReply, 0x12, VCPPacketError::unexpectedControl(0x10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (const auto* want = std::get_if<VCPReading>(&c.expected)) {
            EXPECT_EQ(VCPReply::parseGetReply(c.received, c.asked), *want);
        } else {
            EXPECT_EQ(
                thrownError<VCPPacketError>([&] { VCPReply::parseGetReply(c.received, c.asked); }),
                std::get<VCPPacketError>(c.expected));
        }
    }
}

TEST(VCPReply, ParsesCapabilityFragments) {
    EXPECT_EQ(VCPReply::parseCapabilitiesReply(reply({0xE3, 0x01, 0x20, '(', 'p'})),
              (CapabilityFragment{.offset = 0x120, .data = {'(', 'p'}}));
    // Offset only: the end of the string.
    EXPECT_EQ(VCPReply::parseCapabilitiesReply(reply({0xE3, 0x00, 0x40})),
              (CapabilityFragment{.offset = 0x40, .data = {}}));
    EXPECT_EQ(thrownError<VCPPacketError>([] {
                  VCPReply::parseCapabilitiesReply(reply({0xE3, 0x00}));
              }),
              VCPPacketError::truncated());
    EXPECT_EQ(
        thrownError<VCPPacketError>([] { VCPReply::parseCapabilitiesReply(kBrightnessReply); }),
        VCPPacketError::unexpectedOpcode(0x02));
    EXPECT_EQ(thrownError<VCPPacketError>([] {
                  VCPReply::parseCapabilitiesReply(Bytes{0x6E, 0x80, 0xBE});
              }),
              VCPPacketError::truncated());
}

TEST(VCPPacketError, TextForms) {
    EXPECT_EQ(VCPPacketError::displayRefused(1).description(), "displayRefused(resultCode: 1)");
    EXPECT_EQ(VCPPacketError::unexpectedOpcode(0xE3).description(), "unexpectedOpcode(227)");
    EXPECT_EQ(VCPPacketError::checksumMismatch().description(), "checksumMismatch");
}

TEST(VCPValue, ScalesPercentagesToTheNearestAndPassesRawValuesThrough) {
    const auto reading = [](std::uint16_t current, std::uint16_t maximum) {
        return VCPReading{.code = 0x10, .current = current, .maximum = maximum};
    };
    const struct {
        DDCControl control;
        VCPReading reading;
        std::int64_t shown;
    } decodes[] = {
        {DDCControl::brightness, reading(150, 0), 100},
        {DDCControl::brightness, reading(40, 0), 40},
        {DDCControl::brightness, reading(1, 3), 33},
        {DDCControl::brightness, reading(2, 3), 67},
        {DDCControl::brightness, reading(250, 100), 100},
        {DDCControl::volume, reading(128, 255), 50},
        {DDCControl::inputSource, reading(0xFFFF, 3), 0xFFFF},
        {DDCControl::powerMode, reading(4, 0), 4},
    };
    for (const auto& d : decodes) {
        EXPECT_EQ(VCPValue::decode(d.reading, d.control), d.shown)
            << d.reading.current << "/" << d.reading.maximum;
    }

    const struct {
        std::int64_t value;
        DDCControl control;
        std::uint16_t maximum;
        std::uint16_t raw;
    } encodes[] = {
        {50, DDCControl::brightness, 255, 128},
        {150, DDCControl::brightness, 255, 255},
        {-5, DDCControl::brightness, 255, 0},
        {40, DDCControl::contrast, 0, 40},
        {100, DDCControl::volume, 0xFFFF, 0xFFFF},
        {70000, DDCControl::inputSource, 100, 0xFFFF},
        {-1, DDCControl::powerMode, 5, 0},
        {0x11, DDCControl::inputSource, 0, 0x11},
    };
    for (const auto& e : encodes) {
        EXPECT_EQ(VCPValue::encode(e.value, e.control, e.maximum), e.raw)
            << e.value << " of " << e.maximum;
    }
}
