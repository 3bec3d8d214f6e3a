#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "CoreTypes/ErrorFamily.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Security/CodeSigning.hpp"
#include "Updates/DownloadVerifier.hpp"
#include "Updates/Network/HttpsClient.hpp"
#include "Updates/ReleaseManifest.hpp"

namespace norvane::Updates {

/// The cases of UpdateInstallFailure.
struct UpdateInstallFailureCases {
    struct DownloadFailed {
        std::string reason;
        bool operator==(const DownloadFailed&) const = default;
    };
    struct Rejected {
        UpdateVerificationFailure failure;
        bool operator==(const Rejected&) const = default;
    };
    struct ImageUnusable {
        std::string reason;
        bool operator==(const ImageUnusable&) const = default;
    };
    struct ReplaceFailed {
        std::string reason;
        bool operator==(const ReplaceFailed&) const = default;
    };
    using Case = std::variant<DownloadFailed, Rejected, ImageUnusable, ReplaceFailed>;
};

/// Why an update could not be staged or put in place. `reason()` is the text
/// to show.
class UpdateInstallFailure final
    : public norvane::ErrorFamily<UpdateInstallFailure, UpdateInstallFailureCases> {
public:
    using ErrorFamily::ErrorFamily;

    [[nodiscard]] std::string reason() const;
    /// The case name with its payload, e.g. `imageUnusable(reason: "…")`.
    [[nodiscard]] std::string description() const override;
};

/// Stages a release (download, check, write, mount, find and check the app)
/// and puts a staged release in place of the installed app. Keeps no state;
/// safe to share between threads. `stage` blocks and belongs off the main
/// thread.
class UpdateInstaller {
public:
    /// Fetches the image at an address, blocking. `expectedBytes` is the
    /// size the manifest announces; a loader may stop reading once the body
    /// is longer. May throw any error.
    using Loader =
        std::function<std::vector<std::uint8_t>(const std::string& url, std::size_t expectedBytes)>;
    /// Runs a tool (executable path, arguments) and returns its output;
    /// throws on failure.
    using Runner = std::function<std::string(const std::string& executable,
                                             const std::vector<std::string>& arguments)>;
    /// A seam for tests: consulted before each file-system step of `replace`
    /// ("copy" with each entry written, "rename" with the item moved); an
    /// error it returns fails that step as if the system had.
    using FileFault =
        std::function<std::error_code(std::string_view step, const std::filesystem::path& path)>;

    static constexpr const char* kDiskImageTool = "/usr/bin/hdiutil";
    /// How long the disk-image tool may take before it is killed.
    static constexpr CoreTypes::Duration kToolTimeout = std::chrono::minutes(10);

    struct StagedUpdate {
        /// The application inside the mounted image.
        std::filesystem::path application;
        std::filesystem::path mountPoint;
        /// The manifest's version text.
        std::string version;
        bool operator==(const StagedUpdate&) const = default;
    };

    struct Options {
        /// Empty: the built-in `fetch()`.
        Loader download{};
        /// Empty: the built-in `run()` over the platform's process runner.
        Runner runProcess{};
        /// Empty: the platform's code signing.
        std::shared_ptr<Platform::CodeSigning> codeSigning{};
        FileFault fileFault{};
    };

    /// `expectedTeam`: the developer team of the maker's Developer ID
    /// certificate, from the build configuration, never from the network.
    UpdateInstaller(std::string expectedTeam, Options options);
    explicit UpdateInstaller(std::string expectedTeam)
        : UpdateInstaller(std::move(expectedTeam), Options()) {}

    /// The built-in loader: https only, 300 s without progress at most
    /// (unless the options say otherwise); any status's body is returned, and
    /// the transfer stops once the body passes `expectedBytes`.
    static Loader fetch(HttpsOptions options = {.stallTimeout = CoreTypes::seconds(300)});
    /// The built-in runner: output and errors through one pipe; an exit
    /// status other than 0 throws `imageUnusable` "<tool> exited <status>: <output>".
    static Runner run(std::shared_ptr<Platform::ProcessRunner> processes);

    /// Downloads `image`, checks it, writes it as "update.dmg" in `directory`
    /// (a private folder of this user, created with mode 0700), mounts it at
    /// "mount" there and checks the application inside. Throws
    /// UpdateInstallFailure.
    [[nodiscard]] StagedUpdate stage(const ReleaseManifest& manifest, const std::string& image,
                                     const std::filesystem::path& directory) const;

    /// Puts the staged app at `installed`. The new app is copied beside it
    /// first; the old one is set aside and the new one renamed in, neither
    /// replacing anything; on failure the old app goes back. Throws
    /// UpdateInstallFailure; the staged update then stays valid.
    void replace(const std::filesystem::path& installed, const StagedUpdate& staged) const;

    /// Unmounts; every failure is ignored.
    void detach(const std::filesystem::path& mountPoint) const;

    [[nodiscard]] const std::string& expectedTeam() const { return expectedTeam_; }
    /// The team this build was configured with (NORVANE_UPDATE_TEAM).
    static std::string configuredTeam();

private:
    void attach(const std::filesystem::path& image, const std::filesystem::path& mountPoint) const;
    [[nodiscard]] std::filesystem::path application(const std::filesystem::path& mountPoint) const;
    [[nodiscard]] std::error_code fault(std::string_view step,
                                        const std::filesystem::path& path) const;
    void copyTree(const std::filesystem::path& from, const std::filesystem::path& to) const;
    void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) const;

    std::string expectedTeam_;
    Loader download_;
    Runner runProcess_;
    std::shared_ptr<Platform::CodeSigning> codeSigning_;
    FileFault fileFault_;
};

}  // namespace norvane::Updates
