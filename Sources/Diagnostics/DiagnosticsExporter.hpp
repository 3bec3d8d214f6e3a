#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Protocols/DiagnosticsExporting.hpp"
#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "Diagnostics/SupportBundleStager.hpp"

namespace norvane::Diagnostics {

/// Writes support bundles: stages the content in a private folder of its own
/// under the staging root, zips it, and moves the archive into the chosen
/// folder under a name nothing else has, "Norvane-Diagnostics-<UTC time>.zip"
/// or with " 2", " 3" … before ".zip". The staging folder is always removed.
/// Holds no mutable state; exports may run on several threads at once.
class DiagnosticsExporter final : public CoreTypes::DiagnosticsExporting {
public:
    /// Where the staging folders go, asked at each export
    /// (`CoreTypes::findTemporaryFolder` in the app).
    using StagingRoot = std::function<CoreTypes::TemporaryFolder()>;

    /// Touches no file. `files` carries every file operation of the export,
    /// the stager's included.
    DiagnosticsExporter(
        std::shared_ptr<CoreTypes::DisplayProviding> displays,
        std::shared_ptr<CoreTypes::ConfigStoring> configStore,
        std::shared_ptr<LogSnapshotReading> logs, std::filesystem::path supportDirectory,
        DiagnosticsEnvironment environment, double logWindow, StagingRoot stagingRoot,
        std::shared_ptr<const CoreTypes::WallClock> now,
        std::shared_ptr<Persistence::FileOperations> files = Persistence::FileOperations::posix());

    /// Blocks on the calling thread; reads the clock once. Throws
    /// DiagnosticsError exportFailed with "create staging directory: ",
    /// "create bundle directory: ", "write manifest: ",
    /// "create destination directory: " or "archive: " and the reason; where
    /// the staging root has no folder, "create staging directory: no
    /// temporary folder: " and each folder it passed over, with why. A
    /// folder passed over for another is logged.
    std::filesystem::path exportBundle(const std::filesystem::path& destination) override;

    [[nodiscard]] const SupportBundleStager& stager() const { return stager_; }

    /// "Norvane-Diagnostics-yyyy-MM-dd-HHmmss" in UTC.
    static std::string bundleName(CoreTypes::Date date);

    /// `folder`/`name` when nothing is there (a dangling link counts as
    /// something), else the first free "<stem> 2.<extension>",
    /// "<stem> 3.<extension>" … Throws FileError where the folder cannot be
    /// looked in.
    static std::filesystem::path uniqueURL(const std::filesystem::path& folder,
                                           const std::string& name,
                                           Persistence::FileOperations& files);

private:
    std::filesystem::path makeStagingDirectory() const;
    std::filesystem::path archive(const std::filesystem::path& bundleFolder,
                                  const std::filesystem::path& destination) const;
    void moveIntoPlace(const std::filesystem::path& archive,
                       const std::filesystem::path& target) const;

    SupportBundleStager stager_;
    StagingRoot stagingRoot_;
    std::shared_ptr<const CoreTypes::WallClock> now_;
    std::shared_ptr<Persistence::FileOperations> files_;
};

}  // namespace norvane::Diagnostics
