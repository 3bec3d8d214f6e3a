/*
 * Checks a downloaded update and turns each refusal into text. The raw bytes are measured and
 * hashed against the manifest, while the application's signature is tested by compiling code
 * requirements and asking the code-signing services whether the code meets them. Both paths return
 * quietly on success and throw UpdateVerificationFailure otherwise, so a caller that gets past a
 * call has that check behind it. The two paths share no state. The failure carries its case with
 * the raw values, and its two text methods visit that case to build either a sentence or a
 * labelled form.
 */
#include "Updates/DownloadVerifier.hpp"

#include <string_view>

#include "CoreTypes/Errors/ErrorTextForm.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "Platform/Security/Digest.hpp"

namespace norvane::Updates {

namespace {

using CoreTypes::Unicode::decodeUTF8;
using CoreTypes::Unicode::encodeUTF8;

// Only the sentence from reason() is shortened to this length; description() prints digests whole.
constexpr std::size_t kShownDigestCharacters = 12;

// The first characters of a digest as the mismatch text shows them.
std::string shortDigest(std::string_view digest) {
    // The expected digest is text from the manifest and may hold anything, so the cut is made on
    // decoded characters; cutting bytes could split a multi-byte one.
    auto characters = decodeUTF8(digest);
    if (characters.size() <= kShownDigestCharacters) {
        return std::string(digest);
    }
    characters.resize(kShownDigestCharacters);
    return encodeUTF8(characters);
}

// Compiles one requirement and tests the code against it, throwing NotTrusted when either step
// fails. The name is spliced in after "it is not", so it has to read on from there, as "notarised
// by Apple" does.
void check(Platform::CodeSigning& signing, const Platform::StaticCode& code,
           const std::string& requirement, std::string_view name) {
    const auto compiled = signing.createRequirement(requirement);
    if (compiled.status != Platform::CodeSigningStatus::success || !compiled.value) {
        throw UpdateVerificationFailure(UpdateVerificationFailure::NotTrusted{
            "the " + std::string(name) + " requirement could not be compiled"});
    }
    const auto status = signing.checkValidity(code, *compiled.value);
    if (status == Platform::CodeSigningStatus::success) {
        return;
    }
    std::string reason = "it is not " + std::string(name) +
                         " \u2014 macOS refused it with OSStatus " + std::to_string(status);
    // The hint about the bundled helper is added for this status alone; other statuses leave just
    // the number.
    if (status == Platform::CodeSigningStatus::requirementFailed) {
        reason +=
            ". A build whose bundled helper carries entitlements it cannot justify fails this "
            "check, which is what `codesign --deep` produces.";
    }
    throw UpdateVerificationFailure(UpdateVerificationFailure::NotTrusted{std::move(reason)});
}

}  // namespace

// The visitor needs a lambda for each case of the variant, so a new case does not compile until it
// has its text here and in description(). For WrongSize{5, 4} the result is "the download is 4
// bytes, and the site said 5".
std::string UpdateVerificationFailure::reason() const {
    using namespace CoreTypes::ErrorTextForm;
    return std::visit(
        Overloaded{
            [](const ChecksumMismatch& c) {
                return "the download does not match the checksum the site published (expected " +
                       shortDigest(c.expected) + "\u2026, got " + shortDigest(c.actual) + "\u2026)";
            },
            [](const WrongSize& c) {
                return "the download is " + std::to_string(c.actual) +
                       " bytes, and the site said " + std::to_string(c.expected);
            },
            [](const Unsigned& c) {
                return "the download carries no signature macOS will read: " + c.reason;
            },
            [](const NotTrusted& c) {
                return "the download is not a notarised build from this developer: " + c.reason;
            }},
        value());
}

std::string UpdateVerificationFailure::description() const {
    using namespace CoreTypes::ErrorTextForm;
    using CoreTypes::quotedTextForm;
    return std::visit(
        Overloaded{[](const ChecksumMismatch& c) {
                       return labelled("checksumMismatch",
                                       {{"expected", quotedTextForm(c.expected)},
                                        {"actual", quotedTextForm(c.actual)}});
                   },
                   [](const WrongSize& c) {
                       return labelled("wrongSize", {{"expected", std::to_string(c.expected)},
                                                     {"actual", std::to_string(c.actual)}});
                   },
                   [](const Unsigned& c) {
                       return labelled("unsigned", {{"reason", quotedTextForm(c.reason)}});
                   },
                   [](const NotTrusted& c) {
                       return labelled("notTrusted", {{"reason", quotedTextForm(c.reason)}});
                   }},
        value());
}

void DownloadVerifier::verifyContents(std::span<const std::uint8_t> data,
                                      const ReleaseManifest& manifest) {
    // The manifest's size is signed, so the length is converted before comparing; a negative size
    // in the manifest therefore matches no download.
    const auto actualSize = static_cast<std::int64_t>(data.size());
    if (actualSize != manifest.bytes) {
        throw UpdateVerificationFailure(
            UpdateVerificationFailure::WrongSize{manifest.bytes, actualSize});
    }
    const auto actual = Platform::Sha256::hex(Platform::Sha256::of(data));
    // Just the manifest's digest is lowercased, which relies on hex() giving lowercase letters.
    // The failure carries this lowered form, so "AB12" in the manifest is reported as "ab12".
    const auto expected = CoreTypes::Unicode::lowercased(manifest.sha256);
    if (actual != expected) {
        throw UpdateVerificationFailure(
            UpdateVerificationFailure::ChecksumMismatch{expected, actual});
    }
}

// The clauses are joined with "and", so the certificate chain, both marker fields and the team
// must all match. The team goes between the quotes unchanged, so it has to be a plain identifier.
std::string DownloadVerifier::developerIDRequirement(const std::string& team) {
    return "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
           "certificate leaf[field.1.2.840.113635.100.6.1.13] exists and certificate "
           "leaf[subject.OU] = \"" +
           team + "\"";
}

void DownloadVerifier::verifySignature(const std::filesystem::path& application,
                                       const std::string& expectedTeam,
                                       Platform::CodeSigning& signing) {
    const auto code = signing.createStaticCode(application);
    if (code.status != Platform::CodeSigningStatus::success || !code.value) {
        throw UpdateVerificationFailure(
            UpdateVerificationFailure::Unsigned{"OSStatus " + std::to_string(code.status)});
    }
    // The developer check comes first and throws on failure, so a build signed by another team is
    // reported as such and notarisation is not tested.
    check(signing, *code.value, developerIDRequirement(expectedTeam), "signed by this developer");
    check(signing, *code.value, "notarized", "notarised by Apple");
}

}  // namespace norvane::Updates
