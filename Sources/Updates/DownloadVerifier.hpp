#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "CoreTypes/ErrorFamily.hpp"
#include "Platform/Security/CodeSigning.hpp"
#include "Updates/ReleaseManifest.hpp"

namespace norvane::Updates {

/// The cases of UpdateVerificationFailure.
struct UpdateVerificationFailureCases {
    struct ChecksumMismatch {
        std::string expected;
        std::string actual;
        bool operator==(const ChecksumMismatch&) const = default;
    };
    struct WrongSize {
        std::int64_t expected = 0;
        std::int64_t actual = 0;
        bool operator==(const WrongSize&) const = default;
    };
    struct Unsigned {
        std::string reason;
        bool operator==(const Unsigned&) const = default;
    };
    struct NotTrusted {
        std::string reason;
        bool operator==(const NotTrusted&) const = default;
    };
    using Case = std::variant<ChecksumMismatch, WrongSize, Unsigned, NotTrusted>;
};

/// Why a download may not be installed. `reason()` is the text to show.
class UpdateVerificationFailure final
    : public norvane::ErrorFamily<UpdateVerificationFailure, UpdateVerificationFailureCases> {
public:
    using ErrorFamily::ErrorFamily;

    [[nodiscard]] std::string reason() const;
    /// The case name with its payload, e.g. `wrongSize(expected: 5, actual: 4)`.
    [[nodiscard]] std::string description() const override;
};

/// Whether a downloaded update may be installed: its bytes against the
/// manifest, then the application inside against the code-signing services.
struct DownloadVerifier {
    DownloadVerifier() = delete;

    /// Size first (no digest for a wrong size), then SHA-256 against the
    /// manifest's digest, compared without regard to letter case. Throws
    /// UpdateVerificationFailure.
    static void verifyContents(std::span<const std::uint8_t> data, const ReleaseManifest& manifest);

    /// A Developer ID signature of exactly `expectedTeam`, then notarisation.
    /// Throws UpdateVerificationFailure.
    static void verifySignature(const std::filesystem::path& application,
                                const std::string& expectedTeam, Platform::CodeSigning& signing);

    /// The Developer ID requirement for `team`, in the code-requirement language.
    static std::string developerIDRequirement(const std::string& team);
};

}  // namespace norvane::Updates
