/*
 * Checks the parser for the capability string a DDC/CI monitor sends. The parse tests compare a
 * whole ParsedCapabilities, so fields that the expected record leaves alone must stay untouched in
 * the result. The last test takes the steps singly: unwrapped strips the outer parentheses, tags
 * splits text into names and bodies, balancedEnd finds the closing parenthesis, and hexBytes reads
 * the codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "DDCKit/Protocol/CapabilityString.hpp"

using namespace norvane::DDCKit;

namespace {

const std::string kSample =
    "(prot(monitor)type(lcd)model(X1)cmds(01 02 03 07 0C E3 F3)"
    "vcp(02 10 12 14(05 08 0B) 60(0F 11 12) 62 D6(01 04))mccs_ver(2.1))";

ParsedCapabilities sampleRecord() {
    ParsedCapabilities r;
    r.protocolClass = "monitor";
    r.displayType = "lcd";
    r.model = "X1";
    r.mccsVersion = "2.1";
    r.commands = {0x01, 0x02, 0x03, 0x07, 0x0C, 0xE3, 0xF3};
    r.vcpCodes = {0x02, 0x10, 0x12, 0x14, 0x60, 0x62, 0xD6};
    r.vcpValues = {{0x14, {0x05, 0x08, 0x0B}}, {0x60, {0x0F, 0x11, 0x12}}, {0xD6, {0x01, 0x04}}};
    return r;
}

ParsedCapabilities vcpOnly(std::set<std::uint8_t> codes,
                           std::map<std::uint8_t, std::vector<std::uint8_t>> values = {}) {
    ParsedCapabilities r;
    r.vcpCodes = std::move(codes);
    r.vcpValues = std::move(values);
    return r;
}

}  // namespace

TEST(CapabilityString, SampleParsesTheSameInEveryWrapping) {
    const std::string inner = kSample.substr(1, kSample.size() - 2);
    const std::string variants[] = {
        kSample,
        inner,
        kSample.substr(0, kSample.size() - 1),            // final ")" missing
        kSample + std::string(1, '\0'),                   // NUL after the string
        kSample + "x",                                    // junk after the string
        "  \r\n" + kSample + "\n\t",                      // surrounding whitespace
    };
    for (const auto& text : variants) {
        EXPECT_EQ(CapabilityString::parse(text), sampleRecord()) << text;
    }
}

TEST(CapabilityString, ReadsWhatItCanAndSkipsTheRest) {
    ParsedCapabilities emptyModel;
    emptyModel.model = "";
    ParsedCapabilities mixedCase = vcpOnly({0x10});
    mixedCase.mccsVersion = "2.2";
    ParsedCapabilities commaName;
    commaName.protocolClass = "monitor";
    ParsedCapabilities cmds;
    cmds.commands = {0x01, 0x0C};
    ParsedCapabilities plusCmd;
    plusCmd.commands = {0x0C};
    ParsedCapabilities spaced;
    // Whitespace is trimmed at the ends of a body; the two spaces inside it stay.
    spaced.model = "Wide  Screen";

    // A code is a hexadecimal number that fits in a byte, so 010 gives 0x10, while 1012 and 1FF
    // are dropped. A sign is read with its number: -0 is 0, and -1 is out of range. In 0x10 the x
    // is no digit and parts the text into 0 and 10. When a code appears twice with a value list,
    // the first list stays, and an empty list leaves no entry in vcpValues.
    const struct {
        std::string text;
        ParsedCapabilities expected;
    } cases[] = {
        {"", {}},
        {" \n\t ", {}},
        {"no tags at all", {}},
        {"model()", emptyModel},
        {"model(  Wide  Screen \n)", spaced},
        {"VCP(10)Mccs_Ver(2.2)", mixedCase},
        {"prot(monitor),type(lcd)", commaName},
        {"(vcp(10))", vcpOnly({0x10})},
        // A value list must follow its code directly.
        {"vcp(14 (05 08))", vcpOnly({0x14, 0x05, 0x08})},
        {"vcp(0x10)", vcpOnly({0x00, 0x10})},
        {"vcp(1012)", vcpOnly({})},
        {"vcp(010)", vcpOnly({0x10})},
        {"vcp(14(05 08) 14(0B))", vcpOnly({0x14}, {{0x14, {0x05, 0x08}}})},
        {"vcp(10 12 14(05 08", vcpOnly({0x10, 0x12, 0x14}, {{0x14, {0x05, 0x08}}})},
        {"vcp(60()) ", vcpOnly({0x60})},
        {"cmds(01 zz 1FF 0C)", cmds},
        {"cmds(+0C -1 -0 +)", [] {
             ParsedCapabilities r;
             r.commands = {0x0C, 0x00};
             return r;
         }()},
        {"vcp(10 12)vcp(62 60(11))", vcpOnly({0x60, 0x62}, {{0x60, {0x11}}})},
        // A "(" without a name is skipped with its body.
        {"(x)(10)model(A)", [] {
             ParsedCapabilities r;
             r.model = "A";
             return r;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CapabilityString::parse(c.text), c.expected) << c.text;
    }
}

TEST(CapabilityString, PartsFollowNestingAndUnclosedParentheses) {
    using CapabilityString::Tag;
    // The index names an opening parenthesis and the result its partner. From index 1 the depth
    // goes 1, 2, 1, 0 and reaches 0 at index 7.
    EXPECT_EQ(CapabilityString::balancedEnd("a(b(c)d)e", 1), 7u);
    EXPECT_EQ(CapabilityString::balancedEnd("a(b(c)d", 1), std::nullopt);
    EXPECT_EQ(CapabilityString::tags("vcp(10 14(05)) model(X) tail"),
              (std::vector<Tag>{{"vcp", "10 14(05)"}, {"model", "X"}}));
    // A body that is never closed runs to the end of the text.
    EXPECT_EQ(CapabilityString::tags("a(1)b(2"), (std::vector<Tag>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(CapabilityString::unwrapped(" (abc) "), "abc");
    // Without an opening parenthesis nothing is stripped, so the stray closing one stays.
    EXPECT_EQ(CapabilityString::unwrapped("abc)"), "abc)");
    EXPECT_EQ(CapabilityString::hexBytes("\t0a\r\n  FF 100"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
}
