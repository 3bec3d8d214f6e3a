#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Security/CodeSigning.hpp"

namespace norvane::Platform {

/// Code signing that trusts only the bundles a test registers. A bundle is
/// known by the digest of its files (names, kinds, contents and link
/// targets), so a copy of a registered bundle is trusted wherever it lies and
/// a bundle changed after registration is not.
///
/// Requirements compile from clauses joined by " and ": "anchor apple
/// generic", the Developer ID intermediate and leaf markers
/// ("certificate 1[field.1.2.840.113635.100.6.2.6] exists",
/// "certificate leaf[field.1.2.840.113635.100.6.1.13] exists"), a team
/// ("certificate leaf[subject.OU] = \"TEAM\"", compared exactly) and
/// "notarized". Anything else does not compile (`requirementInvalid`).
class SimulatedCodeSigning final : public CodeSigning {
public:
    /// Who signed a registered bundle.
    struct Signature {
        std::string team;
        /// Signed with a Developer ID certificate; false for an ad-hoc or
        /// other signature, which meets no certificate clause.
        bool developerID = true;
        bool notarised = true;
    };

    /// Registers the bundle as it is on disk now.
    void trust(const std::filesystem::path& bundle, Signature signature);

    /// Until cleared, creating a static code object answers `status`.
    void failCreateStaticCode(std::optional<OSStatus> status);

    Result<StaticCode> createStaticCode(const std::filesystem::path& bundle) override;
    Result<CodeRequirement> createRequirement(const std::string& text) override;
    OSStatus checkValidity(const StaticCode& code, const CodeRequirement& requirement) override;

    /// The digest a bundle is known by; empty when it cannot be read.
    static std::string bundleDigest(const std::filesystem::path& bundle);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Signature> trusted_;
    std::optional<OSStatus> createFailure_;
};

}  // namespace norvane::Platform
