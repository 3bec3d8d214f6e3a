/*
 * Fetches release manifests from a local HTTPS server and checks which answers become a manifest
 * and which become an error. Failures fall into two kinds: unreachable, when the address,
 * connection, certificate, status or waiting time is at fault, and unreadable, when bytes arrived
 * but are too many or do not decode. A test registers a route, builds a feed on that route's
 * address with a loader that accepts the server's certificate, and then asks for the manifest. The
 * last two tests pass in their own loader and need no server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestHttpsServer.hpp"
#include "Updates/URLReference.hpp"
#include "Updates/UpdateFeed.hpp"

using namespace norvane::Updates;
using norvane::CoreTypes::seconds;
using norvane::testing::TestHttpsServer;

namespace {

// A complete manifest with a relative image address. The size and digest describe no real image,
// which does no harm here because these tests never download one.
constexpr const char* kManifest = R"({"version": "2.1", "url": "Norvane-2.1.dmg", "sha256": "ab",
    "bytes": 5, "minimumMacOS": "14.0", "signing": {"team": "TEAM1", "notarised": true}})";

// Accepts the test server's own certificate, without which a fetch from it fails. The ten-second
// stall limit leaves room for slow machines; the timeout test shortens it.
HttpsOptions trusting(const TestHttpsServer& server, double stallSeconds = 10) {
    return {.stallTimeout = seconds(stallSeconds), .trustedCertificates = server.certificate()};
}

// Turns the thrown error into a value, with nullopt meaning that the manifest was decoded. An
// exception of another type is not caught here and fails the test, so this also checks that loader
// errors are wrapped.
std::optional<UpdateFeedError> feedError(const UpdateFeed& feed) {
    try {
        (void)feed.manifest();
    } catch (const UpdateFeedError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(UpdateFeed, AnswersOutsideTwoHundredsAreUnreachable) {
    TestHttpsServer server;
    struct Case {
        int status;
        std::optional<std::string> reason;
    };
    // Each route sends the same valid manifest, so the status alone decides. 200 and 299 are the
    // two ends of the accepted range, and 304 is refused although its route is given a readable
    // body.
    const std::vector<Case> cases = {
        {200, std::nullopt},
        {299, std::nullopt},
        {304, "the update site could not be reached: the site answered 304"},
        {404, "the update site could not be reached: the site answered 404"},
        {503, "the update site could not be reached: the site answered 503"},
    };
    for (const auto& c : cases) {
        // The status is part of the path, as in /404/release.json, so each case has a route of its
        // own on the shared server.
        const auto path = "/" + std::to_string(c.status) + "/release.json";
        server.route(path, TestHttpsServer::Route::respond(c.status, kManifest));
        const UpdateFeed feed(server.url(path), UpdateFeed::fetch(trusting(server)));
        const auto error = feedError(feed);
        EXPECT_EQ(error ? std::optional(error->reason()) : std::nullopt, c.reason) << c.status;
        if (!c.reason) {
            EXPECT_EQ(feed.manifest().version, "2.1");
        }
    }
}

TEST(UpdateFeed, RefusesWhatIsNotAManifest) {
    TestHttpsServer server;
    server.route("/empty", TestHttpsServer::Route::respond(200, ""));
    // 2 * 1024 * 1024 is 2097152 bytes, twice the limit of 1048576. The blanks are not JSON
    // either, so the expected message shows that the size is judged before any decoding.
    server.route("/huge", TestHttpsServer::Route::respond(200, std::string(2 * 1024 * 1024, ' ')));
    // Valid JSON with just one field, used to reach the decoder's complaint about a missing field
    // rather than about syntax.
    server.route("/partial", TestHttpsServer::Route::respond(200, R"({"version": "2.1"})"));

    const auto empty =
        feedError(UpdateFeed(server.url("/empty"), UpdateFeed::fetch(trusting(server))));
    ASSERT_TRUE(empty && empty->as<UpdateFeedError::Unreadable>());
    EXPECT_EQ(empty->reason(),
              "the update site said something unreadable: dataCorrupted: The given data was not "
              "valid JSON.")
        << "the decoder's description follows the prefix";

    const auto huge =
        feedError(UpdateFeed(server.url("/huge"), UpdateFeed::fetch(trusting(server))));
    ASSERT_TRUE(huge);
    EXPECT_EQ(
        huge->reason(),
        "the update site said something unreadable: the manifest is larger than 1048576 bytes");

    const auto partial =
        feedError(UpdateFeed(server.url("/partial"), UpdateFeed::fetch(trusting(server))));
    ASSERT_TRUE(partial && partial->as<UpdateFeedError::Unreadable>());
    // Only the quoted field name is looked for, so the decoder's remaining wording may change.
    EXPECT_NE(partial->reason().find("\"url\""), std::string::npos) << partial->reason();
}

TEST(UpdateFeed, FetchesOnlyOverVerifiedHttps) {
    TestHttpsServer server;
    server.route("/release.json", TestHttpsServer::Route::respond(200, kManifest));
    server.route("/to-https", TestHttpsServer::Route::redirect(server.url("/release.json")));
    auto plain = server.url("/release.json");
    // Replaces the five characters of "https" with "http" and keeps host, port and path, so only
    // the scheme can be the cause of the refusal.
    plain.replace(0, 5, "http");
    server.route("/to-http", TestHttpsServer::Route::redirect(plain));

    const auto refused = "the update site could not be reached: only https addresses are fetched";
    EXPECT_EQ(feedError(UpdateFeed(plain, UpdateFeed::fetch(trusting(server))))->reason(), refused);
    EXPECT_EQ(
        feedError(UpdateFeed("file:///etc/passwd", UpdateFeed::fetch(trusting(server))))->reason(),
        refused);
    // Has to come before the redirect checks below, which do send requests to the server.
    EXPECT_TRUE(server.requests().empty()) << "refused before connecting";

    // The rule holds for every hop: the first address is https and is fetched, but its redirect to
    // http is refused with the same message. A redirect that stays on https is followed, as the
    // next check shows.
    EXPECT_EQ(feedError(UpdateFeed(server.url("/to-http"), UpdateFeed::fetch(trusting(server))))
                  ->reason(),
              refused);
    EXPECT_EQ(
        UpdateFeed(server.url("/to-https"), UpdateFeed::fetch(trusting(server))).manifest().version,
        "2.1");

    // The system's trust store does not know the test server's certificate.
    const auto untrusted = feedError(
        UpdateFeed(server.url("/release.json"), UpdateFeed::fetch({.stallTimeout = seconds(10)})));
    // A failed certificate check counts as unreachable, not unreadable. Only the prefix is
    // compared, which leaves the wording of the TLS failure open.
    ASSERT_TRUE(untrusted && untrusted->as<UpdateFeedError::Unreachable>());
    EXPECT_TRUE(untrusted->reason().starts_with("the update site could not be reached: "));
}

TEST(UpdateFeed, EveryCallFetchesAnewWithoutCaching) {
    TestHttpsServer server;
    server.route("/release.json", TestHttpsServer::Route::respond(200, kManifest));
    // One feed object serves both calls, so two recorded requests prove that the first manifest
    // was not kept.
    const UpdateFeed feed(server.url("/release.json"), UpdateFeed::fetch(trusting(server)));
    (void)feed.manifest();
    (void)feed.manifest();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.at("cache-control"), "no-cache");
        EXPECT_EQ(r.headers.at("pragma"), "no-cache");
    }
}

TEST(UpdateFeed, AStalledSiteTimesOut) {
    TestHttpsServer server;
    server.route("/release.json", TestHttpsServer::Route::stall());
    // A steady clock cannot be moved by changes to the system time, which could otherwise spoil
    // the measured duration.
    const auto started = std::chrono::steady_clock::now();
    // The limit is 0.3 seconds, while the check below allows up to 10. That gap tolerates a busy
    // machine and still catches a fetch that ignores the limit it was given.
    const auto error = feedError(
        UpdateFeed(server.url("/release.json"), UpdateFeed::fetch(trusting(server, 0.3))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "the update site could not be reached: the request timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(UpdateFeed, AGivenLoaderReplacesTheNetwork) {
    int calls = 0;
    // Whatever the loader throws becomes an unreachable error carrying the exception's text. The
    // call count of one shows that a failed load is not repeated.
    const UpdateFeed feed("https://updates.example/release.json", [&](const std::string& url) {
        ++calls;
        EXPECT_EQ(url, "https://updates.example/release.json");
        throw std::runtime_error("The Internet connection appears to be offline.");
        // Never reached, but it gives the lambda its return type. Without it the type would be
        // void and the lambda would not convert to a loader.
        return std::vector<std::uint8_t>{};
    });
    EXPECT_EQ(feedError(feed),
              UpdateFeedError::unreachable("The Internet connection appears to be offline."));
    EXPECT_EQ(calls, 1);
    // Descriptions quote the reason and escape quotes inside it, so x"y is printed as "x\"y".
    EXPECT_EQ(UpdateFeedError::unreadable("x\"y").description(), R"(unreadable(reason: "x\"y"))");
}

TEST(UpdateFeed, ResolvesAddressesAgainstTheManifest) {
    // The loader supplies no bytes: the results below come from the feed's address and the url
    // field alone.
    const UpdateFeed feed("https://updates.norvane.net/releases/stable/release.json",
                          [](const std::string&) { return std::vector<std::uint8_t>{}; });
    struct Case {
        std::string url;
        std::optional<std::string> resolved;
    };
    // Relative addresses replace the last path segment, release.json. For ../beta/N.dmg, the
    // folder /releases/stable/ loses "stable" and gains "beta/N.dmg". In ./a/./b/../N.dmg the dots
    // vanish and b is cancelled, leaving a/N.dmg with query and fragment untouched. A bare query
    // keeps release.json, and an empty address is the manifest's own. The last four are refused: a
    // space, a percent sign without two hex digits, a scheme starting with a digit, and raw
    // non-ASCII bytes.
    const std::vector<Case> cases = {
        {"Norvane-2.1.dmg", "https://updates.norvane.net/releases/stable/Norvane-2.1.dmg"},
        {"../beta/N.dmg", "https://updates.norvane.net/releases/beta/N.dmg"},
        {"./a/./b/../N.dmg?x=1#f", "https://updates.norvane.net/releases/stable/a/N.dmg?x=1#f"},
        {"/downloads/N.dmg", "https://updates.norvane.net/downloads/N.dmg"},
        {"//cdn.example.com/N.dmg", "https://cdn.example.com/N.dmg"},
        {"https://cdn.example.com/x/N.dmg", "https://cdn.example.com/x/N.dmg"},
        {"?v=2", "https://updates.norvane.net/releases/stable/release.json?v=2"},
        {"", "https://updates.norvane.net/releases/stable/release.json"},
        {"Norvane 2.1.dmg", std::nullopt},
        {"N%2.dmg", std::nullopt},
        {"1http://x", std::nullopt},
        {"caf\xc3\xa9.dmg", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feed.imageURL({.url = c.url}), c.resolved) << '"' << c.url << '"';
    }
    // The base is itself relative here, so even a plain file name cannot become a complete
    // address.
    EXPECT_EQ(resolveURLReference("release.json", "a.dmg"), std::nullopt)
        << "a base needs a scheme";
}

}  // namespace
