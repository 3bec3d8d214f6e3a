/*
 * Checks what DownloadVerifier accepts and, for each refusal, the exact reason or error value it
 * gives. Contents are checked as bytes in memory against a manifest; signatures are checked on a
 * small app bundle in a temporary folder, with a simulated signing service in place of the
 * system's. An expected UpdateVerificationFailure is turned into an optional, so nullopt means the
 * download passed and accepted and refused cases can share one table. A signature case makes the
 * bundle first, then registers it with trust(), then verifies it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CoreTypesTests/TempFolder.hpp"
#include "Platform/Security/SimulatedCodeSigning.hpp"
#include "TestSupport/ThrownError.hpp"
#include "Updates/DownloadVerifier.hpp"
#include "UpdatesTestSupport.hpp"

using namespace norvane::Updates;
using norvane::Platform::CodeSigningStatus;
using norvane::Platform::SimulatedCodeSigning;
using norvane::Platform::UnavailableCodeSigning;
using norvane::testing::bytesOf;
using norvane::testing::makeApp;
using norvane::testing::manifestFor;
using norvane::testing::TempFolder;
using norvane::testing::thrownError;
using norvane::testing::writeFile;

namespace {

// The digest the verifier computes for the bytes "hello", in lower-case hex. It serves both as
// what the site publishes and as the "got" side of a mismatch.
constexpr const char* kHelloDigest =
    "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

TEST(DownloadVerifier, ChecksSizeThenDigest) {
    const auto data = bytesOf("hello");
    auto manifest = manifestFor("hello");
    // Takes the manifest first, the other way round from verifyContents, and returns the refusal
    // or nullopt.
    const auto check = [&](const ReleaseManifest& m, const std::vector<std::uint8_t>& d) {
        return thrownError<UpdateVerificationFailure>(
            [&] { DownloadVerifier::verifyContents(d, m); });
    };
    EXPECT_EQ(check(manifest, data), std::nullopt);

    // "hell" has both the wrong size and the wrong digest, so a reason that names the sizes shows
    // that the size is compared first.
    const auto shortDownload = check(manifest, bytesOf("hell"));
    ASSERT_TRUE(shortDownload);
    EXPECT_EQ(shortDownload->reason(), "the download is 4 bytes, and the site said 5");

    struct Case {
        std::string manifestDigest;
        std::optional<std::string> reason;
    };
    // Hex case does not matter, but white space is not trimmed. The reason shows the first twelve
    // characters of each digest: with the leading space that is the space and eleven digits, hence
    // two spaces after "expected" and a shorter prefix than on the "got" side. "ABC" has only
    // three characters and is shown whole, still with the ellipsis.
    const std::vector<Case> cases = {
        {kHelloDigest, std::nullopt},
        {"2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824", std::nullopt},
        {" " + std::string(kHelloDigest),
         "the download does not match the checksum the site published (expected  "
         "2cf24dba5fb\u2026, "
         "got 2cf24dba5fb0\u2026)"},
        {"ABC",
         "the download does not match the checksum the site published (expected abc\u2026, got "
         "2cf24dba5fb0\u2026)"},
    };
    for (const auto& c : cases) {
        // Only the digest changes from case to case. The size stays at 5, so every case gets past
        // the size check and is decided by the digest.
        manifest.sha256 = c.manifestDigest;
        const auto failure = check(manifest, data);
        EXPECT_EQ(failure ? std::optional(failure->reason()) : std::nullopt, c.reason)
            << c.manifestDigest;
    }
    manifest.sha256 = "ABC";
    // Compares the error value itself, because the reason cuts long digests short: the error must
    // hold the full computed digest.
    EXPECT_EQ(
        check(manifest, data),
        UpdateVerificationFailure(UpdateVerificationFailure::ChecksumMismatch{"abc", kHelloDigest}))
        << "the manifest's digest is shown lower-cased";
}

// The team, the Developer ID flag and the notarisation flag are varied one at a time from an
// accepted signature, so each refusal has a single cause.
TEST(DownloadVerifier, DemandsADeveloperIdSignatureOfTheTeamAndNotarisation) {
    TempFolder folder;
    const auto app = folder.path() / "Norvane.app";
    makeApp(app, "2.1");
    const std::string refusedBy = " \u2014 macOS refused it with OSStatus ";
    // Expected only after -67050, the status for a signature that is there but does not meet the
    // requirement. The unsigned case ends with -67062 and must not carry this advice.
    const std::string hint =
        ". A build whose bundled helper carries entitlements it cannot justify fails this check, "
        "which is what `codesign --deep` produces.";

    struct Case {
        const char* name;
        std::optional<SimulatedCodeSigning::Signature> signature;
        std::string expectedTeam;
        std::optional<std::string> reason;
    };
    // After the team come two flags: clearing the first gives "not signed by this developer",
    // clearing the second "not notarised by Apple". Teams are compared with their case, so "team1"
    // is refused for "TEAM1". The quote in the last team breaks the requirement's text, so the
    // check fails before there is a status to report.
    const std::vector<Case> cases = {
        {"trusted", SimulatedCodeSigning::Signature{"TEAM1", true, true}, "TEAM1", std::nullopt},
        {"another team", SimulatedCodeSigning::Signature{"TEAM2", true, true}, "TEAM1",
         "the download is not a notarised build from this developer: it is not signed by this "
         "developer" +
             refusedBy + "-67050" + hint},
        {"team in another case", SimulatedCodeSigning::Signature{"team1", true, true}, "TEAM1",
         "the download is not a notarised build from this developer: it is not signed by this "
         "developer" +
             refusedBy + "-67050" + hint},
        {"ad hoc", SimulatedCodeSigning::Signature{"TEAM1", false, true}, "TEAM1",
         "the download is not a notarised build from this developer: it is not signed by this "
         "developer" +
             refusedBy + "-67050" + hint},
        {"not notarised", SimulatedCodeSigning::Signature{"TEAM1", true, false}, "TEAM1",
         "the download is not a notarised build from this developer: it is not notarised by Apple" +
             refusedBy + "-67050" + hint},
        {"unsigned", std::nullopt, "TEAM1",
         "the download is not a notarised build from this developer: it is not signed by this "
         "developer" +
             refusedBy + "-67062"},
        {"a quote in the team", SimulatedCodeSigning::Signature{"TEAM1", true, true}, "TE\"AM1",
         "the download is not a notarised build from this developer: the signed by this developer "
         "requirement could not be compiled"},
    };
    for (const auto& c : cases) {
        // A new service for each case, so trust given to the same path by one case cannot carry
        // over to the next. The unsigned case registers nothing.
        SimulatedCodeSigning signing;
        if (c.signature) {
            signing.trust(app, *c.signature);
        }
        const auto failure = thrownError<UpdateVerificationFailure>(
            [&] { DownloadVerifier::verifySignature(app, c.expectedTeam, signing); });
        EXPECT_EQ(failure ? std::optional(failure->reason()) : std::nullopt, c.reason) << c.name;
    }
}

// One bundle is verified under three conditions: changed after signing, with no code signing
// available, and with the service failing to open it.
TEST(DownloadVerifier, RefusesAChangedBundleAndEveryBundleWithoutCodeSigning) {
    TempFolder folder;
    const auto app = folder.path() / "Norvane.app";
    makeApp(app, "2.1");
    SimulatedCodeSigning signing;
    signing.trust(app, {"TEAM1", true, true});
    // Has to come after trust(): the case is a bundle that was good when signed and altered later.
    // It is then refused with -67062, as an unsigned bundle is.
    writeFile(app / "Contents/MacOS/Norvane", "#!tampered");
    EXPECT_EQ(thrownError<UpdateVerificationFailure>([&] {
                  DownloadVerifier::verifySignature(app, "TEAM1", signing);
              })->reason(),
              "the download is not a notarised build from this developer: it is not signed by this "
              "developer \u2014 macOS refused it with OSStatus -67062");

    UnavailableCodeSigning onLinux;
    const auto refused = thrownError<UpdateVerificationFailure>(
        [&] { DownloadVerifier::verifySignature(app, "TEAM1", onLinux); });
    // A service that cannot judge signatures must lead to a refusal, never to acceptance. The
    // error is the Unsigned kind, which has its own wording and carries the status as text.
    EXPECT_EQ(refused,
              UpdateVerificationFailure(UpdateVerificationFailure::Unsigned{"OSStatus -4"}));
    EXPECT_EQ(refused->reason(), "the download carries no signature macOS will read: OSStatus -4");
    EXPECT_EQ(refused->description(), R"(unsigned(reason: "OSStatus -4"))");

    // The bundle is still the altered one, so without this failure the call would report -67062 as
    // above. Getting Unsigned with -67068 shows that a failure to open the code is reported as
    // such, before the signature is judged.
    signing.failCreateStaticCode(CodeSigningStatus::staticCodeNotFound);
    EXPECT_EQ(thrownError<UpdateVerificationFailure>(
                  [&] { DownloadVerifier::verifySignature(app, "TEAM1", signing); }),
              UpdateVerificationFailure(UpdateVerificationFailure::Unsigned{"OSStatus -67068"}));
}

}  // namespace
