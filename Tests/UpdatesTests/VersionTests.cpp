/*
 * Checks the rules behind an update offer: how dotted version text is read and ordered, what
 * UpdateDecision makes of an offer given the installed version and the system, and how a manifest
 * is decoded from JSON. The two kinds of bad input end differently: a version that cannot be read
 * becomes a Failed result, while a malformed manifest throws DecodingError. The tests share no
 * state; the first two run mostly through tables of cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "Updates/ReleaseManifest.hpp"
#include "Updates/Version.hpp"

using namespace norvane::Updates;

namespace {

TEST(Version, ReadsAndComparesDottedNumbers) {
    // No description means that the text must be refused. Otherwise it is the normal form expected
    // back, which may differ from the text.
    struct Case {
        std::string text;
        std::optional<std::string> description;
    };
    // Each part is read as a signed 64-bit number: a leading plus or zero is dropped, and -0 comes
    // back as 0 while -1 is refused. 9223372036854775807 is the largest value that fits; one more
    // is refused and does not wrap round.
    const std::vector<Case> cases = {
        {"1.2", "1.2"},
        {"01.2", "1.2"},
        {"+3.1", "3.1"},
        {"-0.5", "0.5"},
        {"9223372036854775807", "9223372036854775807"},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {".1", std::nullopt},
        {"1.", std::nullopt},
        {"1..2", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"v1", std::nullopt},
        {"1b3", std::nullopt},
        {"1,2", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"-", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = Version::parse(c.text);
        // Compares two optionals, so a refused text matches an absent description and nothing
        // empty is dereferenced.
        EXPECT_EQ(v ? std::optional(v->description()) : std::nullopt, c.description)
            << '"' << c.text << '"';
    }

    // Dereferences the result unchecked, so it is only for text known to parse.
    const auto v = [](const char* t) { return *Version::parse(t); };
    // Missing parts count as zero, and parts compare as numbers: 1.10 is above 1.9 because 10 is
    // above 9, although as text it would sort first.
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    EXPECT_EQ(v("1.2.0"), v("1.2.0.0"));
    EXPECT_GT(v("1.10"), v("1.9"));
    EXPECT_GT(v("2"), v("1.99.99"));
    EXPECT_LT(v("1.2"), v("1.2.0.1"));
}

// Only the version and the minimum vary between cases. The rest is constant, so equal arguments
// give equal manifests and whole results can be compared.
ReleaseManifest offer(std::string version, std::string minimum) {
    return {.version = std::move(version),
            .url = "a.dmg",
            .sha256 = "00",
            .bytes = 1,
            .minimumMacOS = std::move(minimum),
            .signing = {"TEAM1", true},
            .notes = std::nullopt};
}

TEST(UpdateDecision, ComparesTheOfferWithTheBuildAndTheSystem) {
    using A = UpdateAvailability;
    struct Case {
        ReleaseManifest manifest;
        std::string installed;
        std::string system;
        A expected;
    };
    const auto newer = offer("3.0", "14.0");
    // The rows fix an order: the installed version is compared first, so 3.0 over 3.0 is up to
    // date even on 13.0.0 or with the minimum "fourteen". Only a newer offer gets as far as the
    // system: 13.6.1 is below 14.0, while 14.0.0 equals it and is enough.
    const std::vector<Case> cases = {
        {newer, "2.9", "13.6.1", {A::RequiresNewerMacOS{newer, "14.0"}}},
        {newer, "2.9", "14.0.0", {A::Available{newer}}},
        {newer, "3.0", "13.0.0", {A::UpToDate{}}},
        {newer, "3.0.1", "14.0.0", {A::UpToDate{}}},
        {offer("3.0", "fourteen"), "3.0", "14.0.0", {A::UpToDate{}}},
        {offer("3.0", "fourteen"),
         "2.9",
         "14.0.0",
         {A::Failed{"the macOS requirement could not be compared"}}},
        {newer, "2.9", "", {A::Failed{"the macOS requirement could not be compared"}}},
        {offer("3.0b", "14.0"),
         "2.9",
         "14.0.0",
         {A::Failed{"the site is offering a version this app cannot read"}}},
        {newer, "dev", "14.0.0", {A::Failed{"this build has a version this app cannot read"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateDecision::evaluate(c.manifest, c.installed, c.system), c.expected)
            << c.manifest.version << " over " << c.installed << " on " << c.system;
    }
    // The minimum comes back as written, not as read.
    const auto written = offer("3.0", "014.00");
    // Read as a version, 014.00 equals 14.0, so 13.0.0 falls short of it.
    EXPECT_EQ(UpdateDecision::evaluate(written, "2.9", "13.0.0"),
              (A{A::RequiresNewerMacOS{written, "014.00"}}));
}

TEST(ReleaseManifest, DecodesItsJsonForm) {
    const std::string base = R"("version": "2.1", "url": "a.dmg", "sha256": "ABCDEF", "bytes": 5,
        "minimumMacOS": "14.0", "signing": {"team": "TEAM1", "notarised": true})";
    // Adds the braces itself, so a case can extend a body by appending members to it.
    const auto decode = [](const std::string& body) {
        return ReleaseManifest::decode("{" + body + "}");
    };

    const auto plain = decode(base);
    EXPECT_EQ(plain,
              (ReleaseManifest{"2.1", "a.dmg", "ABCDEF", 5, "14.0", {"TEAM1", true}, std::nullopt}))
        << "the digest is kept as written";
    // A null for notes and an unknown key both give the same manifest as leaving them out.
    EXPECT_EQ(decode(base + R"(, "notes": null)"), plain);
    EXPECT_EQ(decode(base + R"(, "extra": [1, 2])"), plain);
    EXPECT_EQ(decode(base + R"(, "notes": "notes.html")").notes, "notes.html");

    // Each body breaks one thing: signing is missing, bytes is the string "5" and not a number, or
    // the key is spelled notarized where notarised is expected. None may fall back to a default
    // value.
    for (
        const auto& broken : {
            std::string(
                R"("version": "2.1", "url": "a.dmg", "sha256": "x", "bytes": 5, "minimumMacOS": "14.0")"),
            std::string(
                R"("version": "2.1", "url": "a.dmg", "sha256": "x", "bytes": "5", "minimumMacOS": "14.0", "signing": {"team": "T", "notarised": true})"),
            std::string(
                R"("version": "2.1", "url": "a.dmg", "sha256": "x", "bytes": 5, "minimumMacOS": "14.0", "signing": {"team": "T", "notarized": true})"),
        }) {
        EXPECT_THROW(decode(broken), norvane::CoreTypes::DecodingError) << broken;
    }
}

}  // namespace
