/*
 * Pins the JSON text of the command-line requests and replies in both directions: a message is
 * written and compared with a literal line, and the line is read back and compared with the
 * message. Further tables hold lines the reader must accept despite unknown members, and lines it
 * must refuse, with the DecodingError kind expected. The rest covers the values carried in
 * replies: their equality, their number ranges and how a LiveDisplay turns into a CLIDisplay. In
 * the table tests one loop walks the rows, so a new case is a new row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/CLIMessages.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "ModelTestSupport.hpp"

namespace norvane::CoreTypes {
namespace {

using testing::decodingError;
using testing::encodedText;
using testing::expectDecodingFails;
using testing::MalformedCase;
using Kind = DecodingError::Kind;

// Compared as text because the kind alone, typeMismatch, is also what a JSON value of the wrong
// type gives.
constexpr std::string_view kOneKey = "Invalid number of keys found, expected one.";

// The displays row in the CLIReply table spells out these values, so the two must change together.
// The name is left out on purpose, since that row and a later test check that an absent name is
// not written.
CLIDisplay sampleDisplay() {
    return CLIDisplay{.ref = "physical:37D8832A-2D66-02CA-B9F7-8F30A301B230",
                      .name = std::nullopt,
                      .pixelWidth = 3840,
                      .pixelHeight = 2160,
                      .pointWidth = 1920,
                      .pointHeight = 1080,
                      .refreshRate = 59.94,
                      .isMain = true,
                      .isVirtual = false,
                      .isBuiltin = false};
}

// Matched by the edid row of the CLIReply table. The serial number of 0 is a value like any other
// there and is written, not dropped.
CLIDisplayEDID sampleEDID() {
    return CLIDisplayEDID{.ref = "physical:1",
                          .summary = {.manufacturerCode = "DEL",
                                      .vendorNumber = 4268,
                                      .modelNumber = 41393,
                                      .serialNumber = 0,
                                      .productName = "DELL U2720Q",
                                      .yearOfManufacture = 2021},
                          .source = CLIDisplayEDID::Source::panel,
                          .isVirtual = false};
}

struct RequestForm {
    CLIRequest request;
    std::string text;
};

// The exact lines a client sends; other programs write these byte for byte.
TEST(CLIRequest, EveryCaseWritesAndReadsItsLine) {
    // Rows with and without a group are both needed for capture: without one the member is left
    // out, giving {"capture":{}}, not a null.
    const std::vector<RequestForm> forms = {
        {CLIRequest::list(), R"({"list":{}})"},
        {CLIRequest::activate("Work"), R"({"activate":{"group":"Work"}})"},
        {CLIRequest::deactivate(), R"({"deactivate":{}})"},
        {CLIRequest::capture("Desk"), R"({"capture":{"group":"Desk"}})"},
        {CLIRequest::capture(), R"({"capture":{}})"},
        {CLIRequest::status(), R"({"status":{}})"},
        {CLIRequest::displays(), R"({"displays":{}})"},
        {CLIRequest::displayEDID("physical:1-2-3"), R"({"displayEDID":{"ref":"physical:1-2-3"}})"},
        {CLIRequest::protectDisplay("virtual:5E1F7E57-0000-4000-8000-000000000001", true),
         R"({"protectDisplay":{"ref":"virtual:5E1F7E57-0000-4000-8000-000000000001","isProtected":true}})"},
        {CLIRequest::protectDisplay("physical:x", false),
         R"({"protectDisplay":{"ref":"physical:x","isProtected":false}})"},
    };
    for (const auto& f : forms) {
        // This compares strings, so member order counts too: `ref` has to come before
        // `isProtected`.
        EXPECT_EQ(encodedText(f.request), f.text);
        EXPECT_EQ(decodeJsonText<CLIRequest>(f.text), f.request) << f.text;
        EXPECT_EQ(testing::decodeRoundTrip<CLIRequest>(f.text), f.request) << f.text;
    }
}

struct ReplyForm {
    CLIReply reply;
    std::string text;
};

TEST(CLIReply, EveryCaseWritesAndReadsItsLine) {
    // The payload of each reply sits under "_0". An empty list is still written, as [], while an
    // absent optional is left out: the idle status row has only groupNames and stateDescription.
    const std::vector<ReplyForm> forms = {
        {CLIReply::ok("deactivated"), R"({"ok":{"_0":"deactivated"}})"},
        {CLIReply::error("malformed request"), R"({"error":{"_0":"malformed request"}})"},
        {CLIReply::groups({"Work", "Home"}), R"({"groups":{"_0":["Work","Home"]}})"},
        {CLIReply::groups({}), R"({"groups":{"_0":[]}})"},
        {CLIReply::status(CLIStatus{.groupNames = {}, .stateDescription = "idle"}),
         R"({"status":{"_0":{"groupNames":[],"stateDescription":"idle"}}})"},
        {CLIReply::status(CLIStatus{.appVersion = "1.2",
                                    .activeGroupName = "Work",
                                    .groupNames = {"Work", "Home"},
                                    .stateDescription = "active",
                                    .cloudSync = "on",
                                    .loginWindowService = "registered"}),
         R"({"status":{"_0":{"appVersion":"1.2","activeGroupName":"Work","groupNames":["Work","Home"],)"
         R"("stateDescription":"active","cloudSync":"on","loginWindowService":"registered"}}})"},
        {CLIReply::displays({}), R"({"displays":{"_0":[]}})"},
        {CLIReply::displays({sampleDisplay()}),
         R"({"displays":{"_0":[{"ref":"physical:37D8832A-2D66-02CA-B9F7-8F30A301B230",)"
         R"("pixelWidth":3840,"pixelHeight":2160,"pointWidth":1920,"pointHeight":1080,)"
         R"("refreshRate":59.94,"isMain":true,"isVirtual":false,"isBuiltin":false}]}})"},
        {CLIReply::edid(sampleEDID()),
         R"({"edid":{"_0":{"ref":"physical:1","summary":{"manufacturerCode":"DEL","vendorNumber":4268,)"
         R"("modelNumber":41393,"serialNumber":0,"productName":"DELL U2720Q","yearOfManufacture":2021},)"
         R"("source":"panel","isVirtual":false}}})"},
    };
    for (const auto& f : forms) {
        EXPECT_EQ(encodedText(f.reply), f.text);
        EXPECT_EQ(decodeJsonText<CLIReply>(f.text), f.reply) << f.text;
        EXPECT_EQ(testing::decodeRoundTrip<CLIReply>(f.text), f.reply) << f.text;
    }
}

// Holders default-construct messages before filling them in.
TEST(CLIMessages, DefaultsAreAListRequestAndAnOkReplyWithNoText) {
    EXPECT_EQ(CLIRequest{}, CLIRequest::list());
    EXPECT_EQ(CLIReply{}, CLIReply::ok(""));
    // A reply made from a default Case must match the default reply, so both ways of making an
    // empty holder agree.
    EXPECT_EQ(CLIReply(CLIReply::Case{}), CLIReply::ok(""));
    EXPECT_EQ(encodedText(CLIReply{}), R"({"ok":{"_0":""}})");
}

TEST(CLIReply, StatusWithoutOptionalsReadsThemAsAbsent) {
    const auto reply = decodeJsonText<CLIReply>(
        R"({"status":{"_0":{"groupNames":[],"stateDescription":"idle"}}})");
    const auto* status = reply.as<CLIReply::Status>();
    // Null here would mean the line was read as some other case; the test stops before the pointer
    // is used.
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->status.appVersion);
    EXPECT_FALSE(status->status.activeGroupName);
    EXPECT_FALSE(status->status.cloudSync);
    EXPECT_FALSE(status->status.loginWindowService);
}

struct Tolerated {
    std::string text;
    CLIRequest expected;
};

// Readers look members up by name: unknown members and nulls in optional
// places are not errors.
TEST(CLIRequest, ReadsPastWhatItDoesNotKnow) {
    // A null group counts as no group for capture. Names are matched by exact case, so "Status"
    // beside "status" is an unknown member, not a second case, and a payload given to a case that
    // takes none, as in {"list":{"group":"Work"}}, is ignored.
    const std::vector<Tolerated> cases = {
        {R"({"capture":{"group":null}})", CLIRequest::capture()},
        {R"({"status":{},"verbose":true})", CLIRequest::status()},
        {R"({"status":{},"Status":{}})", CLIRequest::status()},
        {R"({"list":{"group":"Work"}})", CLIRequest::list()},
        {R"({"deactivate":{"_0":1}})", CLIRequest::deactivate()},
        {R"({"activate":{"group":"Work","force":true}})", CLIRequest::activate("Work")},
        {" {\n \"displays\" : { } } ", CLIRequest::displays()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeJsonText<CLIRequest>(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(decodeJsonText<CLIReply>(R"({"ok":{"_0":"done","_1":2},"note":"x"})"),
              CLIReply::ok("done"));
}

TEST(CLIRequest, CaseMemberCountMustBeExactlyOne) {
    // Only known names are counted. {"list":{},"status":{}} has two; {"List":{}} and "activate "
    // with its trailing space have none, the same as {}. Both ends of the rule give the same
    // error.
    for (const char* text : {R"({})", R"({"list":{},"status":{}})", R"({"List":{}})",
                             R"({"activate ":{"group":"Work"}})", R"({"unknown":{}})"}) {
        const auto error = decodingError<CLIRequest>(text);
        // Has to be an ASSERT, since the next lines dereference the optional error.
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->kind(), Kind::typeMismatch) << text;
        EXPECT_EQ(error->debugDescription(), kOneKey) << text;
    }
    for (const char* text :
         {R"({})", R"({"ok":{"_0":"a"},"error":{"_0":"b"}})", R"({"OK":{"_0":"a"}})"}) {
        const auto error = decodingError<CLIReply>(text);
        ASSERT_TRUE(error) << text;
        EXPECT_EQ(error->debugDescription(), kOneKey) << text;
    }
}

TEST(CLIRequest, MalformedLinesFail) {
    // The kinds follow a pattern: text that is not one whole JSON value is dataCorrupted, a value
    // of the wrong type is typeMismatch, a missing required member is keyNotFound, and a null in
    // its place is valueNotFound. A bare null as the whole line is a typeMismatch, though, as no
    // object was found. Booleans are strict: neither 1 nor "true" passes for isProtected.
    const std::vector<MalformedCase> cases = {
        {"", Kind::dataCorrupted},
        {"list", Kind::dataCorrupted},
        {R"({"list":{}} trailing)", Kind::dataCorrupted},
        {R"([{"list":{}}])", Kind::typeMismatch},
        {R"("list")", Kind::typeMismatch},
        {"null", Kind::typeMismatch},
        {R"({"list":[]})", Kind::typeMismatch},
        {R"({"list":null})", Kind::valueNotFound},
        {R"({"deactivate":"now"})", Kind::typeMismatch},
        {R"({"activate":{}})", Kind::keyNotFound},
        {R"({"activate":{"group":null}})", Kind::valueNotFound},
        {R"({"activate":{"group":7}})", Kind::typeMismatch},
        {R"({"capture":{"group":["Work"]}})", Kind::typeMismatch},
        {R"({"displayEDID":{}})", Kind::keyNotFound},
        {R"({"displayEDID":{"ref":{"physical":{"colorSyncUUID":"x"}}}})", Kind::typeMismatch},
        {R"({"protectDisplay":{"ref":"physical:x"}})", Kind::keyNotFound},
        {R"({"protectDisplay":{"isProtected":true}})", Kind::keyNotFound},
        {R"({"protectDisplay":{"ref":"physical:x","isProtected":"true"}})", Kind::typeMismatch},
        {R"({"protectDisplay":{"ref":"physical:x","isProtected":1}})", Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<CLIRequest>(c);
    }
}

TEST(CLIReply, MalformedRepliesFail) {
    // A fragment without braces that lacks refreshRate and isBuiltin, so each row below adds what
    // it wants present and leaves the rest missing.
    const std::string display =
        R"("ref":"physical:1","pixelWidth":1,"pixelHeight":1,"pointWidth":1,"pointHeight":1,)"
        R"("isMain":true,"isVirtual":false)";
    // Stops inside the summary object, which each row must close itself. Closing it at once leaves
    // serialNumber missing; adding "serialNumber":0 first completes it, so the failure then comes
    // from `source`.
    const std::string edid = R"("ref":"physical:1","summary":{"vendorNumber":1,"modelNumber":2)";
    // A null among the group names is a typeMismatch, unlike a null directly under "_0", which is
    // valueNotFound. A `source` that is text but no known name is dataCorrupted, while a number
    // there is a typeMismatch.
    const std::vector<MalformedCase> cases = {
        {R"({"ok":{}})", Kind::keyNotFound},
        {R"({"ok":{"_0":null}})", Kind::valueNotFound},
        {R"({"ok":"done"})", Kind::typeMismatch},
        {R"({"error":{"_0":404}})", Kind::typeMismatch},
        {R"({"groups":{"_0":"Work"}})", Kind::typeMismatch},
        {R"({"groups":{"_0":["Work",null]}})", Kind::typeMismatch},
        {R"({"status":{"_0":{"groupNames":[]}}})", Kind::keyNotFound},
        {R"({"status":{"_0":{"stateDescription":"idle"}}})", Kind::keyNotFound},
        {R"({"status":{"_0":{"groupNames":[],"stateDescription":"idle","appVersion":2}}})",
         Kind::typeMismatch},
        // No refresh rate, no isBuiltin; then a rate given as text.
        {R"({"displays":{"_0":[{)" + display + R"(,"isBuiltin":false}]}})", Kind::keyNotFound},
        {R"({"displays":{"_0":[{)" + display + R"(,"refreshRate":60}]}})", Kind::keyNotFound},
        {R"({"displays":{"_0":[{)" + display + R"(,"refreshRate":"60","isBuiltin":false}]}})",
         Kind::typeMismatch},
        {R"({"displays":{"_0":[{)" + display + R"(,"refreshRate":60,"isBuiltin":"no"}]}})",
         Kind::typeMismatch},
        {R"({"edid":{"_0":{)" + edid + R"(},"source":"panel","isVirtual":false}}})",
         Kind::keyNotFound},
        {R"({"edid":{"_0":{)" + edid + R"(,"serialNumber":0},"isVirtual":false}}})",
         Kind::keyNotFound},
        {R"({"edid":{"_0":{)" + edid +
             R"(,"serialNumber":0},"source":"Panel","isVirtual":false}}})",
         Kind::dataCorrupted},
        {R"({"edid":{"_0":{)" + edid + R"(,"serialNumber":0},"source":"","isVirtual":false}}})",
         Kind::dataCorrupted},
        {R"({"edid":{"_0":{)" + edid + R"(,"serialNumber":0},"source":"edid","isVirtual":false}}})",
         Kind::dataCorrupted},
        {R"({"edid":{"_0":{)" + edid + R"(,"serialNumber":0},"source":1,"isVirtual":false}}})",
         Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        expectDecodingFails<CLIReply>(c);
    }
}

TEST(CLIDisplay, IntegersMustBeWholeAndInRange) {
    // The width is spliced in as raw JSON, so a caller can pass any token: "\"2560\"" arrives as a
    // quoted string, "true" as a boolean.
    const auto withWidth = [](const std::string& width) {
        return R"({"ref":"physical:1","pixelWidth":)" + width +
               R"(,"pixelHeight":1,"pointWidth":1,"pointHeight":1,"refreshRate":60,)"
               R"("isMain":false,"isVirtual":false,"isBuiltin":false})";
    };
    EXPECT_EQ(decodeJsonText<CLIDisplay>(withWidth("2560")).pixelWidth, 2560);
    // Reading checks only that the number is whole and fits; a negative width is let through, so
    // code using it cannot count on a positive one.
    EXPECT_EQ(decodeJsonText<CLIDisplay>(withWidth("-8")).pixelWidth, -8);
    // 1.5 is not whole, and 1e40 is whole but far beyond the 64-bit limit of about 9.2e18. Only
    // failure is asked for, not a particular kind.
    for (const char* bad : {"1.5", "1e40", "\"2560\"", "true"}) {
        EXPECT_TRUE(decodingError<CLIDisplay>(withWidth(bad))) << bad;
    }
}

TEST(CLIDisplay, WithoutNameOmitsTheMemberAndReadsBackEqual) {
    const CLIDisplay d = sampleDisplay();
    const std::string text = encodedText(d);
    // Searched with its quotes, so that only a member called name can match.
    EXPECT_EQ(text.find("\"name\""), std::string::npos) << text;
    EXPECT_EQ(decodeJsonText<CLIDisplay>(text), d);

    CLIDisplay named = d;
    named.name = "Studio Display";
    EXPECT_NE(named, d);
    testing::expectEncodeRoundTrip(named);
}

TEST(CLIReply, WritingANonFiniteRateFails) {
    // JSON has no number form for NaN or the infinities, so writing must throw and not produce a
    // line that readers would reject.
    for (double rate :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        CLIDisplay d = sampleDisplay();
        d.refreshRate = rate;
        EXPECT_THROW((void)encodeJson(CLIReply::displays({d})), EncodingError);
    }
}

// One message per line: a line break inside a text must never reach the wire.
TEST(CLIReply, TextsWithControlCharactersStayOnOneLine) {
    // Mixes what must be escaped (line break, return, tab, quote, backslash) with a slash and
    // non-ASCII letters that must also survive the trip.
    const CLIReply reply = CLIReply::error("line one\nline two\r\t\"quoted\" \\ a/b — ünï");
    const std::string text = encodedText(reply);
    // Looks for the raw byte. The escaped form, a backslash followed by n, is allowed and
    // expected.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(decodeJsonText<CLIReply>(text), reply);
}

TEST(CLIMessages, TextsCompareUnderCanonicalEquivalence) {
    // The two spellings look alike but differ in length, 5 bytes against 6, so comparing bytes
    // would call them unequal.
    const std::string precomposed = "Caf\xC3\xA9";  // é as one code point
    const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute
    EXPECT_EQ(CLIRequest::activate(precomposed), CLIRequest::activate(decomposed));
    EXPECT_EQ(CLIReply::groups({precomposed, "Home"}), CLIReply::groups({decomposed, "Home"}));
    EXPECT_EQ((CLIStatus{.activeGroupName = precomposed, .stateDescription = "active"}),
              (CLIStatus{.activeGroupName = decomposed, .stateDescription = "active"}));

    // The limits of that equality: letter case counts, and so does the order of group names. The
    // same text in a different request or reply is not equal either.
    EXPECT_NE(CLIRequest::activate("work"), CLIRequest::activate("Work"));
    // No group and an empty group name are different requests, so code must not use "" to stand
    // for absent.
    EXPECT_NE(CLIRequest::capture(), CLIRequest::capture(""));
    EXPECT_NE(CLIRequest::activate("x"), CLIRequest::capture("x"));
    EXPECT_NE(CLIReply::ok("x"), CLIReply::error("x"));
    EXPECT_NE(CLIReply::groups({"Work", "Home"}), CLIReply::groups({"Home", "Work"}));
    EXPECT_NE(CLIRequest::protectDisplay("physical:1", true),
              CLIRequest::protectDisplay("physical:1", false));

    CLIDisplay other = sampleDisplay();
    other.refreshRate = 60;
    EXPECT_NE(other, sampleDisplay());
    CLIDisplayEDID system = sampleEDID();
    system.source = CLIDisplayEDID::Source::system;
    EXPECT_NE(system, sampleEDID());
}

// Without a mode, describing() has only the bounds to go by. The vendor number 1552 differs from
// the app's own virtual one, so the display counts as physical until a test changes it.
LiveDisplay liveDisplay(Rect bounds, std::optional<DisplayModeInfo> mode = std::nullopt) {
    LiveDisplay d;
    d.displayID = 3;
    d.ref = DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    d.vendorNumber = 1552;
    d.bounds = bounds;
    d.currentMode = mode;
    return d;
}

// One width and one height are enough, as pixels and points are expected to be equal here.
struct Described {
    Rect bounds;
    std::int64_t width;
    std::int64_t height;
};

TEST(CLIDisplay, WithoutAModeTheBoundsGiveBothSizes) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sizes lose their fraction, so 1512.9 gives 1512 and 0.9 gives 0. Values too large for 64
    // bits, infinity included, stop at kMax, and NaN gives 0. 9223372036854775808.0 is 2^63, one
    // above kMax; the literal -9223372036854775807.0 rounds to -2^63 as a double, so its size is
    // also one too large. C++ leaves converting such doubles to an integer undefined, so the limit
    // has to be applied before the cast.
    const std::vector<Described> cases = {
        {{{0, 0}, {1512.9, 982.0}}, 1512, 982},
        {{{-1920, 300.5}, {1920.99, 1080.01}}, 1920, 1080},
        // The rectangle's standardised size, as the platform measures it.
        {{{1512, 982}, {-1512.9, -982.0}}, 1512, 982},
        {{{0, 0}, {0.9, 0}}, 0, 0},
        {{{0, 0}, {1e300, std::numeric_limits<double>::infinity()}}, kMax, kMax},
        {{{0, 0}, {9223372036854775808.0, nan}}, kMax, 0},
        {{{0, 0}, {-1e300, -9223372036854775807.0}}, kMax, kMax},
    };
    for (const auto& c : cases) {
        const CLIDisplay d = CLIDisplay::describing(liveDisplay(c.bounds), "physical:a");
        EXPECT_EQ(d.pixelWidth, c.width) << c.bounds.size.width;
        EXPECT_EQ(d.pointWidth, c.width) << c.bounds.size.width;
        EXPECT_EQ(d.pixelHeight, c.height) << c.bounds.size.height;
        EXPECT_EQ(d.pointHeight, c.height) << c.bounds.size.height;
        // The rate comes from the mode alone, so without one it reads 0, which means unknown and
        // not a real rate.
        EXPECT_EQ(d.refreshRate, 0);
    }
}

TEST(CLIDisplay, DescribesALiveDisplayByItsModeAndFlags) {
    const DisplayModeInfo mode{.pixelWidth = 3024,
                               .pixelHeight = 1964,
                               .pointWidth = 1512,
                               .pointHeight = 982,
                               .refreshRate = 120};
    // The bounds are 10 by 10 on purpose: 3024 by 1964 in the result shows that the mode wins
    // whenever there is one.
    LiveDisplay live = liveDisplay({{100, 100}, {10, 10}}, mode);
    live.isMain = true;
    live.isBuiltin = true;
    // Has no counterpart in the expected value below: a sleeping display is described like one
    // that is awake.
    live.isAsleep = true;

    // The ref in the result is the text passed in, not the one stored in the LiveDisplay.
    const CLIDisplay d = CLIDisplay::describing(live, "physical:chosen");
    EXPECT_EQ(d, (CLIDisplay{.ref = "physical:chosen",
                             .pixelWidth = 3024,
                             .pixelHeight = 1964,
                             .pointWidth = 1512,
                             .pointHeight = 982,
                             .refreshRate = 120,
                             .isMain = true,
                             .isVirtual = false,
                             .isBuiltin = true}));
    EXPECT_FALSE(d.name);

    live.name = "Built-in Retina Display";
    live.isMain = false;
    // The vendor number alone decides isVirtual: 20054 gives true and, further down, 20055 gives
    // false, though the "virtual:x" ref is the same both times.
    live.vendorNumber = AppIdentity::virtualDisplayVendorID;
    const CLIDisplay virtualOne = CLIDisplay::describing(live, "virtual:x");
    EXPECT_EQ(virtualOne.name, "Built-in Retina Display");
    EXPECT_TRUE(virtualOne.isVirtual);
    EXPECT_FALSE(virtualOne.isMain);
    live.vendorNumber = AppIdentity::virtualDisplayVendorID + 1;
    EXPECT_FALSE(CLIDisplay::describing(live, "virtual:x").isVirtual);
}

TEST(CLIDisplayEDIDSource, RawValuesAreExact) {
    using Source = CLIDisplayEDID::Source;
    EXPECT_EQ(fromRawValue<Source>("panel"), Source::panel);
    EXPECT_EQ(fromRawValue<Source>("system"), Source::system);
    EXPECT_EQ(rawValue(Source::panel), "panel");
    EXPECT_EQ(rawValue(Source::system), "system");
    // Nothing is trimmed or case-folded. Of these, "Panel", "" and "edid" are also tried inside a
    // whole reply above, where they end in dataCorrupted.
    for (const char* bad : {"Panel", "System", "", " panel", "edid"}) {
        EXPECT_FALSE(fromRawValue<Source>(bad)) << bad;
    }
}

}  // namespace
}  // namespace norvane::CoreTypes
