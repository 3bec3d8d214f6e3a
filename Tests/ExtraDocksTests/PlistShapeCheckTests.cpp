/*
 * Checks the guard that measures a property list's raw bytes for depth, object count and broken
 * references, and what the config parser does when the guard refuses. The helpers build whole XML
 * or binary files as strings. plistShapeProblem answers nullopt for a file it accepts and
 * otherwise the exact reason text, which DockConfigParser::read hands on beside an empty config.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ExtraDocks/Preferences/DockConfigParser.hpp"
#include "ExtraDocks/Preferences/PlistShapeCheck.hpp"
#include "TestSupport/ExtraDocksTestSupport.hpp"

namespace norvane::ExtraDocks {
namespace {

using namespace testing;

// Puts one string inside `levels` arrays. The dictionary that holds the key uses a level too, so
// 63 arrays reach the limit of 64 and 64 arrays go over it.
std::string nestedXml(std::size_t levels) {
    std::string open;
    std::string close;
    for (std::size_t i = 0; i < levels; ++i) {
        open += "<array>";
        close += "</array>";
    }
    return xmlPlist("<key>a</key>" + open + "<string>x</string>" + close);
}

TEST(PlistShapeCheck, RefusesWhatWouldCrashOrSwampTheLibrary) {
    const std::string sample = xmlPlist("<key>tilesize</key><integer>40</integer>" +
                                        list("persistent-apps", {tile("file:///A.app/")}));
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> problem;
    };
    // Limits are tried on both sides, so an off-by-one shows. Objects are counted once per path
    // that reaches them: 2^15 is 32768 and fits in 100000, while 2^40 does not, however few
    // objects the file stores.
    const Case cases[] = {
        {"an ordinary XML file", sample, std::nullopt},
        {"the same file in binary", binaryPlist(sample), std::nullopt},
        {"binary nesting at the limit", deeplyNestedBinaryPlist(64), std::nullopt},
        {"binary nesting past it", deeplyNestedBinaryPlist(65), "nested more than 64 levels deep"},
        {"binary nesting that overflows the stack", deeplyNestedBinaryPlist(100'000),
         "nested more than 64 levels deep"},
        {"a shared object reached 2^40 times", sharedReferenceBinaryPlist(40),
         "more than 100000 objects"},
        {"a shared object reached 2^15 times", sharedReferenceBinaryPlist(15), std::nullopt},
        {"a container inside itself", binaryPlistOf({binaryArray({1}), binaryArray({0})}),
         "cyclic reference"},
        {"a reference past the last object", binaryPlistOf({binaryArray({7})}),
         "reference out of range"},
        {"a count past the end", binaryPlistOf({"\xAE"}), "container out of range"},
        {"a trailer alone", "bplist00" + std::string(32, '\0'), "bad integer sizes in the trailer"},
        {"a cut binary file", "bplist00", "truncated binary property list"},
        {"XML nesting at the limit", nestedXml(63), std::nullopt},
        {"XML nesting past it", nestedXml(64), "nested more than 64 levels deep"},
        {"XML nesting in the thousands", nestedXml(100'000), "nested more than 64 levels deep"},
        {"XML comments and declarations hide nothing",
         xmlPlist("<!-- <array><array> --><key>a</key><string><![CDATA[<array>]]></string>"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plistShapeProblem(c.bytes), c.problem) << c.what;
    }
}

TEST(PlistShapeCheck, CountsEveryXMLElementAgainstTheBudget) {
    // The budget counts what is inside a tile as well: 20,000 tiles alone would fit in 100000
    // objects, and their contents take the total over.
    std::vector<std::string> tiles(20'000, tile("file:///Applications/A.app/"));
    const std::string big = xmlPlist(list("persistent-apps", tiles));
    EXPECT_EQ(plistShapeProblem(big), "more than 100000 objects");
    EXPECT_EQ(plistShapeProblem(big, PlistShapeLimits{.maxDepth = 64, .maxObjects = 300'000}),
              std::nullopt);
}

// The reason reaches the caller in `refusal`, and an accepted file leaves it nullopt, so a refused
// file can be told from one that simply has no tiles.
TEST(DockConfigParser, ARefusedFileReadsAsEmptyWithItsReason) {
    const std::string tiles = list("persistent-apps", {tile("file:///A.app/")});
    // Deep nesting beside real tiles: the whole file goes, not just the branch.
    std::string deep = "<key>x</key>";
    // 100 levels is past the limit of 64, and the tags balance, so depth is the sole ground for
    // refusal.
    for (int i = 0; i < 100; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 100; ++i) {
        deep += "</array>";
    }
    const auto reading = DockConfigParser::read(xmlPlist(tiles + deep));
    EXPECT_EQ(reading.config, DockConfig::empty());
    EXPECT_EQ(reading.refusal, "nested more than 64 levels deep");

    const auto fine = DockConfigParser::read(xmlPlist(tiles));
    EXPECT_EQ(fine.refusal, std::nullopt);
    EXPECT_EQ(fine.config.items.size(), 1u);
}

}  // namespace
}  // namespace norvane::ExtraDocks
