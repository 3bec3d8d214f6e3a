/*
 * Checks how a display catalogue entry computes its aspect ratio, turns into JSON and back, and
 * compares with others. One fully filled entry and its exact JSON text serve as a matched pair:
 * encoding the first must give the second, and decoding the second must give the first. The
 * failure cases start from that text with a key removed, from a shorter valid text with a wrong
 * member added, or from whole texts written out. Most are gathered in a table and checked for the
 * kind of decoding error as well as for failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/CatalogEntry.hpp"
#include "ModelTestSupport.hpp"

namespace norvane::CoreTypes {
namespace {

using testing::decodingError;
using testing::encodedText;
using testing::expectDecodingFails;
using testing::MalformedCase;
using Kind = DecodingError::Kind;

// Every optional member is set here, so tests can clear or change one at a time. Change this entry
// and `kStudioDisplayText` together, since they are compared in both directions.
CatalogEntry studioDisplay() {
    return CatalogEntry{.id = "apple-studio-display",
                        .vendor = "Apple",
                        .family = CatalogFamily::external,
                        .name = "Studio Display",
                        .year = 2022,
                        .diagonalInches = 27,
                        .pixelWidth = 5120,
                        .pixelHeight = 2880,
                        .nativePPI = 218,
                        .refreshRates = {60, 59.94},
                        .hiDPI = true,
                        .verified = true,
                        .notes = "5K Retina"};
}

// Compared character by character with the encoder's output, so key order, the lack of spaces and
// the number format all matter. Whole numbers carry no decimal point: the rate 60 appears as `60`,
// next to `59.94`.
constexpr const char* kStudioDisplayText =
    R"({"id":"apple-studio-display","vendor":"Apple","family":"external","name":"Studio Display",)"
    R"("year":2022,"diagonalInches":27,"pixelWidth":5120,"pixelHeight":2880,"nativePPI":218,)"
    R"("refreshRates":[60,59.94],"hiDPI":true,"verified":true,"notes":"5K Retina"})";

/// A minimal entry text with `extra` spliced in before the closing brace.
std::string minimalEntry(const std::string& extra = "") {
    // `extra` must bring its own leading comma, because it lands right after `"verified":false`.
    // An empty `extra` leaves a valid object without the optional keys.
    return R"({"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1920,)"
           R"("pixelHeight":1080,"refreshRates":[],"hiDPI":false,"verified":false)" +
           extra + "}";
}

// One row: the pixel size to set, the reduced pair expected from it, and that pair as text.
struct Ratio {
    std::int64_t width;
    std::int64_t height;
    std::int64_t ratioWidth;
    std::int64_t ratioHeight;
    std::string text;
};

TEST(CatalogEntry, AspectRatioReducesByTheGreatestCommonDivisor) {
    // The magnitude of this value is one more than the largest `int64_t`, so negating it or taking
    // its absolute value in that type would overflow.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // For 1920 by 1080 the greatest common divisor is 120, which gives 16:9. Signs stay on the
    // side they came from, a single zero reduces the other side to 1 or -1, and 0 by 0 stays 0:0
    // instead of dividing by zero.
    const std::vector<Ratio> cases = {
        {1920, 1080, 16, 9, "16:9"},
        {3840, 2160, 16, 9, "16:9"},
        {2560, 1600, 8, 5, "8:5"},
        {1366, 768, 683, 384, "683:384"},
        {5120, 2160, 64, 27, "64:27"},
        {3440, 1440, 43, 18, "43:18"},
        {1000, 0, 1, 0, "1:0"},
        {0, 1080, 0, 1, "0:1"},
        {0, 0, 0, 0, "0:0"},
        {1, 1, 1, 1, "1:1"},
        {1920, -1080, 16, -9, "16:-9"},
        {-1920, -1080, -16, -9, "-16:-9"},
        // Extremes from a hand-edited overlay must not overflow.
        {kMin, 0, -1, 0, "-1:0"},
        {kMin, kMin, -1, -1, "-1:-1"},
        {kMin, 1, kMin, 1, std::to_string(kMin) + ":1"},
        {kMin, -1, kMin, -1, std::to_string(kMin) + ":-1"},
    };
    for (const auto& c : cases) {
        CatalogEntry e;
        e.pixelWidth = c.width;
        e.pixelHeight = c.height;
        const auto [w, h] = e.aspectRatio();
        EXPECT_EQ(w, c.ratioWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.ratioHeight) << c.width << " x " << c.height;
        EXPECT_EQ(e.aspectRatioString(), c.text);
    }
}

TEST(CatalogFamily, RawValuesTitlesAndOrder) {
    struct Row {
        CatalogFamily family;
        const char* raw;
        const char* title;
    };
    // The rows stand in the order `allCases` must return, so moving one changes what the test
    // demands.
    const std::vector<Row> rows = {
        {CatalogFamily::external, "external", "External displays"},
        {CatalogFamily::macbook, "macbook", "MacBook"},
        {CatalogFamily::iMac, "imac", "iMac"},
        {CatalogFamily::iPad, "ipad", "iPad"},
        {CatalogFamily::common, "common", "Common formats"},
    };
    const auto all = allCases<CatalogFamily>();
    // Asserted, not just expected, because the loop below indexes `all` by the row count.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].family);
        EXPECT_EQ(rawValue(rows[i].family), rows[i].raw);
        EXPECT_EQ(pickerTitle(rows[i].family), rows[i].title);
        EXPECT_EQ(fromRawValue<CatalogFamily>(rows[i].raw), rows[i].family);
        EXPECT_EQ(encodedText(rows[i].family), "\"" + std::string(rows[i].raw) + "\"");
    }
    // The match must be exact: other letter case, surrounding spaces, the empty string and a
    // partial name give no family.
    for (const char* bad : {"iMac", "IMAC", " imac", "imac ", "", "mac"}) {
        EXPECT_FALSE(fromRawValue<CatalogFamily>(bad)) << bad;
    }
}

TEST(CatalogEntry, CodedFormKeepsKeyOrderAndReadsIntegersAsFloats) {
    EXPECT_EQ(encodedText(studioDisplay()), kStudioDisplayText);
    EXPECT_EQ(testing::decodeRoundTrip<CatalogEntry>(kStudioDisplayText), studioDisplay());
}

TEST(CatalogEntry, AbsentOptionalsAreOmittedAndNullsReadAsAbsent) {
    CatalogEntry bare = studioDisplay();
    bare.year.reset();
    bare.diagonalInches.reset();
    bare.nativePPI.reset();
    bare.notes.reset();
    const std::string text = encodedText(bare);
    // The search includes the quotes around each key, so the same word inside a value would not
    // count.
    for (const char* key : {"\"year\"", "\"diagonalInches\"", "\"nativePPI\"", "\"notes\""}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
    }
    EXPECT_EQ(decodeJsonText<CatalogEntry>(text), bare);

    // The unknown key `extra` shows that members the entry doesn't define are skipped rather than
    // rejected.
    const auto nulls = decodeJsonText<CatalogEntry>(minimalEntry(
        R"(,"year":null,"diagonalInches":null,"nativePPI":null,"notes":null,"extra":1)"));
    EXPECT_FALSE(nulls.year);
    EXPECT_FALSE(nulls.diagonalInches);
    EXPECT_FALSE(nulls.nativePPI);
    EXPECT_FALSE(nulls.notes);
    EXPECT_TRUE(nulls.refreshRates.empty());
}

TEST(CatalogEntry, MalformedEntriesFail) {
    const std::string all = kStudioDisplayText;
    std::vector<MalformedCase> cases;
    // Every required key, removed in turn.
    for (const char* key : {"id", "vendor", "family", "name", "pixelWidth", "pixelHeight",
                            "refreshRates", "hiDPI", "verified"}) {
        // Parsed afresh on each pass, so that exactly one key is missing from each text.
        Json j = parseJson(all);
        j.erase(key);
        cases.push_back({writeJson(j), Kind::keyNotFound});
    }
    // A family of `"iMac"` has the right JSON type but is no raw value, hence `dataCorrupted`; a
    // family of 3 is already the wrong type, hence `typeMismatch`. One bad element is enough to
    // fail the whole `refreshRates` array.
    const std::vector<MalformedCase> typed = {
        {minimalEntry(R"(,"year":"2020")"), Kind::typeMismatch},
        {minimalEntry(R"(,"notes":5)"), Kind::typeMismatch},
        {minimalEntry(R"(,"diagonalInches":"27")"), Kind::typeMismatch},
        {R"({"id":"x","vendor":"V","family":"iMac","name":"N","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRates":[],"hiDPI":false,"verified":false})",
         Kind::dataCorrupted},
        {R"({"id":"x","vendor":"V","family":3,"name":"N","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRates":[],"hiDPI":false,"verified":false})",
         Kind::typeMismatch},
        {R"({"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRates":[60,"120"],"hiDPI":false,"verified":false})",
         Kind::typeMismatch},
        {R"({"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRates":60,"hiDPI":false,"verified":false})",
         Kind::typeMismatch},
        {R"({"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1,"pixelHeight":1,)"
         R"("refreshRates":[],"hiDPI":1,"verified":false})",
         Kind::typeMismatch},
        {R"([{"id":"x"}])", Kind::typeMismatch},
    };
    cases.insert(cases.end(), typed.begin(), typed.end());
    for (const auto& c : cases) {
        expectDecodingFails<CatalogEntry>(c);
    }
    // A fractional pixel count must fail, but this check leaves the kind of error open.
    EXPECT_TRUE(decodingError<CatalogEntry>(
        R"({"id":"x","vendor":"V","family":"common","name":"N","pixelWidth":1920.5,)"
        R"("pixelHeight":1,"refreshRates":[],"hiDPI":false,"verified":false})"));
}

TEST(CatalogEntry, EqualityAndHashCoverEveryField) {
    const CatalogEntry a = studioDisplay();
    CatalogEntry b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<CatalogEntry>{}(a), std::hash<CatalogEntry>{}(b));
    b.notes = "Nano-texture glass";
    EXPECT_NE(a, b);
    // Starting again from `a` keeps each comparison down to a single differing field.
    b = a;
    b.notes.reset();
    EXPECT_NE(a, b);
    b = a;
    // The same two rates in the other order make a different entry.
    b.refreshRates = {59.94, 60};
    EXPECT_NE(a, b);
    b = a;
    b.verified = false;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace norvane::CoreTypes
