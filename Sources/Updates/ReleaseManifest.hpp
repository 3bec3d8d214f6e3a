#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CoreTypes/Coding/Json.hpp"
#include "Updates/Version.hpp"

namespace norvane::Updates {

/// The newest release as the update site describes it in "release.json".
struct ReleaseManifest {
    /// Signing facts the site publishes; the updater trusts none of them on
    /// their own.
    struct Signing {
        std::string team;
        bool notarised = false;
        bool operator==(const Signing&) const = default;
    };

    /// The release's version text.
    std::string version{};
    /// The disk image: absolute, or relative to the manifest's address.
    std::string url{};
    /// SHA-256 of the image in hexadecimal, letters of either case.
    std::string sha256{};
    /// The image's exact size.
    std::int64_t bytes = 0;
    /// The oldest system version the release runs on, dotted.
    std::string minimumMacOS{};
    Signing signing{};
    /// The release notes: absolute, or relative to the manifest's address.
    std::optional<std::string> notes{};

    [[nodiscard]] std::optional<Version> releaseVersion() const { return Version::parse(version); }

    /// Every key but "notes" is required with a value of its type; "notes"
    /// may be missing or null; other keys are ignored. Throws DecodingError.
    static ReleaseManifest decode(std::string_view jsonText);

    bool operator==(const ReleaseManifest&) const = default;
};

/// Whether a manifest offers something this machine should install.
struct UpdateAvailability {
    /// A newer release this system can run.
    struct Available {
        ReleaseManifest manifest;
        bool operator==(const Available&) const = default;
    };
    /// A newer release that needs a newer system; `minimum` as the manifest wrote it.
    struct RequiresNewerMacOS {
        ReleaseManifest manifest;
        std::string minimum;
        bool operator==(const RequiresNewerMacOS&) const = default;
    };
    /// No comparison was possible.
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    using Case = std::variant<Available, RequiresNewerMacOS, Failed, UpToDate>;

    Case value;
    bool operator==(const UpdateAvailability&) const = default;
};

/// The pure decision between a manifest and the running build and system.
struct UpdateDecision {
    UpdateDecision() = delete;

    /// `installedVersion`: the running build's short version text;
    /// `systemVersion`: the running system's major.minor.patch.
    static UpdateAvailability evaluate(const ReleaseManifest& manifest,
                                       std::string_view installedVersion,
                                       std::string_view systemVersion);
};

}  // namespace norvane::Updates

namespace norvane::CoreTypes {

template <>
struct JsonCodec<Updates::ReleaseManifest::Signing> {
    static Json encode(const Updates::ReleaseManifest::Signing& v);
    static Updates::ReleaseManifest::Signing decode(const Json& j, const CodingPath& path);
};

/// Writes every field, leaving out absent notes.
template <>
struct JsonCodec<Updates::ReleaseManifest> {
    static Json encode(const Updates::ReleaseManifest& v);
    static Updates::ReleaseManifest decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
