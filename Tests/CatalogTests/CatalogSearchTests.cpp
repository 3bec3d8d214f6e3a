/*
 * Pins down how catalogue search splits a query into words, scores the words against an entry and
 * orders the results. Most cases go through rank over three sample entries; the splitting,
 * scoring, ratio parsing and index are also called directly, so a failure points at the step that
 * broke. An entry must match each word of the query, its score is the sum over the words, and
 * higher scores come first with ties in list order. The later tests put sizes, years and diagonals
 * at the edges of the 64-bit range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Catalog/CatalogSearch.hpp"

using namespace norvane::Catalog;
using norvane::CoreTypes::CatalogEntry;
using norvane::CoreTypes::CatalogFamily;

namespace {

CatalogEntry entry(std::string id, std::string name, std::string vendor, std::int64_t w,
                   std::int64_t h, std::optional<std::int64_t> year, std::optional<double> diagonal,
                   std::optional<std::string> notes = std::nullopt) {
    CatalogEntry e;
    e.id = std::move(id);
    e.name = std::move(name);
    e.vendor = std::move(vendor);
    e.family = CatalogFamily::external;
    e.pixelWidth = w;
    e.pixelHeight = h;
    e.year = year;
    e.diagonalInches = diagonal;
    e.notes = std::move(notes);
    return e;
}

// Returns a reference to one static list, because the ranking test takes begin() and end() from
// separate calls; a copy per call would pair iterators of different vectors.
const std::vector<CatalogEntry>& sample() {
    static const std::vector<CatalogEntry> entries{
        entry("A", "Alpha 27 Pro", "Zeta", 3840, 2160, 2021, 27.0),
        entry("B", "Alpha Wide 34", "Zeta", 3440, 1440, 2019, 34.0),
        entry("C", "Panel 24", "Orbit", 1920, 1200, 2020, 24.1, "matte finish"),
    };
    return entries;
}

std::vector<std::string> ids(const std::vector<CatalogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.id);
    }
    return out;
}

struct Expected {
    std::string id;
    std::int64_t score;
};

TEST(CatalogSearch, RanksTheSampleEntries) {
    struct Case {
        std::string query;
        std::vector<Expected> result;
    };
    // Word scores add up: "alpha" gives 800 and "27" gives 700, hence 1500. "24" hits both the
    // name and the rounded diagonal of C but stays at 700, so a word counts its best hit. 1920 by
    // 1200 reduces to 8:5, which scores 480 as text, while 16:10 equals it in value alone and
    // scores 420. B matches 21:9 because 2.333 is about 2.3 % below its 2.389.
    const Case cases[] = {
        {"alpha", {{"A", 800}, {"B", 800}}},
        {"alpha 27", {{"A", 1500}}},
        {"ALPHA   pro", {{"A", 1500}}},
        {"alp pro", {{"A", 1500}}},
        {"4k", {{"A", 400}}},
        {"uwqhd", {{"B", 400}}},
        {"wqhd", {}},
        {"3840X2160", {{"A", 500}}},
        {"16:9", {{"A", 480}}},
        {"8:5", {{"C", 480}}},
        {"16:10", {{"C", 420}}},
        {"21:9", {{"B", 420}}},
        {"2160", {{"A", 440}}},
        {"+2160", {{"A", 440}}},
        {"2021", {{"A", 300}}},
        {"24", {{"C", 700}}},
        {"384", {{"A", 200}}},
        {"9", {{"C", 200}, {"A", 160}}},
        {"x", {{"A", 200}, {"B", 200}, {"C", 200}}},
        {"16:", {{"A", 160}}},
        {"zeta", {{"A", 340}, {"B", 340}}},
        {"matte", {{"C", 80}}},
        {"wide 34", {{"B", 1400}}},
        {"panel 24", {{"C", 1500}}},
        {"alpha 24", {}},
        {"-27", {}},
        {"1.6", {}},
        {"alpha 27 pro", {{"A", 2200}}},
        {"panel\n24\t", {{"C", 1500}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expectedIDs;
        for (const auto& e : c.result) {
            expectedIDs.push_back(e.id);
        }
        EXPECT_EQ(ids(CatalogSearch::rank(sample(), c.query)), expectedIDs) << c.query;
        const auto words = CatalogSearch::queryWords(c.query);
        for (const auto& e : c.result) {
            // rank returns entries without scores, so each score is computed again here. The
            // result is dereferenced unchecked: an id in the table must exist in sample().
            const auto& match = *std::find_if(sample().begin(), sample().end(),
                                              [&](const CatalogEntry& s) { return s.id == e.id; });
            EXPECT_EQ(CatalogSearch::totalScore(match, words), e.score) << c.query << " " << e.id;
        }
    }
}

TEST(CatalogSearch, AQueryWithoutWordsKeepsEveryEntryInOrder) {
    // The last query holds a no-break space and an em space, which must count as white space too.
    for (const char* query : {"", "   ", "\n\t", "\u00A0\u2003"}) {
        EXPECT_EQ(ids(CatalogSearch::rank(sample(), query)),
                  (std::vector<std::string>{"A", "B", "C"}))
            << query;
    }
}

TEST(CatalogSearch, SplitsQueriesAtUnicodeWhiteSpaceAndLowerCasesThem) {
    EXPECT_EQ(CatalogSearch::queryWords("  Écran\u00A0PRO\u2028x\r\n27 "),
              (std::vector<std::string>{"écran", "pro", "x", "27"}));
}

TEST(CatalogSearch, SplitsNamesAtEveryCharacterThatIsNoLetterOrNumber) {
    // The Roman numeral and the Chinese numeral count as letters or numbers and stay words, while
    // the dash, quote, brackets and slash separate.
    const auto index = CatalogSearchIndex(entry("E", "Écran–Pro 27\" (Ⅻ/二)", "V", 1, 1, {}, {}));
    EXPECT_EQ(index.nameWords, (std::vector<std::string>{"écran", "pro", "27", "ⅻ", "二"}));
    EXPECT_EQ(ids(CatalogSearch::rank({entry("E", "Écran–Pro 27", "V", 1, 1, {}, {})}, "PRO")),
              std::vector<std::string>{"E"});
}

TEST(CatalogSearch, ReadsAspectRatios) {
    struct Case {
        const char* word;
        std::optional<double> ratio;
    };
    // Empty parts around colons are dropped, so "16::10" still reads as 1.6, but exactly two
    // positive numbers must remain.
    const Case cases[] = {
        {"16:10", 1.6}, {"16::10", 1.6}, {":16:10:", 1.6}, {"1.5:1", 1.5}, {"16:", {}},
        {":16", {}},    {"16", {}},      {"1:2:3", {}},    {"16:0", {}},   {"-16:9", {}},
        {"a:b", {}},    {"16 :9", {}},   {"16:9x", {}},    {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatalogSearch::parseAspectRatio(c.word), c.ratio) << c.word;
    }
}

TEST(CatalogSearch, RatiosMatchWithinThreePercent) {
    // 100:97 is 3.09 % above 1:1 and 100:103 is 2.91 % below it.
    const std::vector<CatalogEntry> square{entry("S", "Square", "V", 1000, 1000, {}, {})};
    // Taken against the query's own ratio, both queries would be exactly 3 % off; the differing
    // answers show that the difference is not measured that way.
    EXPECT_EQ(ids(CatalogSearch::rank(square, "100:103")), std::vector<std::string>{"S"});
    EXPECT_TRUE(CatalogSearch::rank(square, "100:97").empty());
}

TEST(CatalogSearch, BuildsTheIndexOfUnusualSizes) {
    const CatalogSearchIndex zeroHigh(entry("Z", "Z", "V", 1000, 0, {}, 23.8));
    // A height of 0 is divided by as if it were 1, while the ratio text keeps the zero: 1000:0
    // reduces to 1:0.
    EXPECT_EQ(zeroHigh.aspectRatioValue, 1000.0);
    EXPECT_EQ(zeroHigh.aspectRatio, "1:0");
    EXPECT_EQ(zeroHigh.diagonalInches, 24);
    // Halves round away from zero: 24.5 becomes 25 and -0.5 becomes -1.
    EXPECT_EQ(CatalogSearchIndex(entry("H", "H", "V", 1, 1, {}, 24.5)).diagonalInches, 25);
    EXPECT_EQ(CatalogSearchIndex(entry("H", "H", "V", 1, 1, {}, 24.4)).diagonalInches, 24);
    EXPECT_EQ(CatalogSearchIndex(entry("H", "H", "V", 1, 1, {}, -0.5)).diagonalInches, -1);
    EXPECT_EQ(ids(CatalogSearch::rank({entry("D", "D", "V", 1, 1, {}, 23.8)}, "24")),
              std::vector<std::string>{"D"});
}

TEST(CatalogSearch, ExtremeNumbersInEntriesNeitherCrashNorMatchWrongly) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // 9.3e18 lies above the 64-bit maximum of about 9.22e18; the edge diagonal is the largest
    // double below 2 to the power 63, so it must still convert.
    const std::vector<CatalogEntry> entries{
        entry("vast", "Vast", "V", kMax, kMin, kMax, 1e308),
        entry("negative", "Negative", "V", kMin, 0, kMin, -1e308),
        entry("past", "Past", "V", 1, 1, {}, 9.3e18),
        entry("edge", "Edge", "V", 1, 1, {}, 9223372036854774784.0),
    };
    // A diagonal outside the 64-bit range answers no number, not even the
    // value a wrapped conversion would give.
    EXPECT_TRUE(CatalogSearch::rank({entries[2]}, "-9223372036854775808").empty());
    EXPECT_EQ(CatalogSearchIndex(entries[2]).diagonalInches, std::nullopt);
    EXPECT_EQ(CatalogSearchIndex(entries[3]).diagonalInches, 9223372036854774784);

    EXPECT_EQ(ids(CatalogSearch::rank(entries, "9223372036854775807")),
              std::vector<std::string>{"vast"});
    // The vast entry answers through its height, the negative one through its width and year.
    EXPECT_EQ(ids(CatalogSearch::rank(entries, "-9223372036854775808")),
              (std::vector<std::string>{"vast", "negative"}));
    // Past the 64-bit range a word is no number.
    EXPECT_TRUE(CatalogSearch::rank(entries, "9223372036854775809").empty());
    EXPECT_EQ(ids(CatalogSearch::rank(entries, "x")),
              (std::vector<std::string>{"vast", "negative", "past", "edge"}));
    // One word without a match drops an entry, and the twenty-digit word matches none.
    EXPECT_EQ(CatalogSearch::rank(entries, "1:1 16:9 4k 99999999999999999999 0").size(), 0U);
}

}  // namespace
