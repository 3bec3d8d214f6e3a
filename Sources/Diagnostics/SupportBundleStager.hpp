#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "Diagnostics/DiagnosticsEnvironment.hpp"
#include "Diagnostics/LogSnapshotReading.hpp"
#include "Diagnostics/SupportDirectoryCollector.hpp"
#include "Persistence/FileOperations.hpp"

namespace norvane::Diagnostics {

/// Fills one folder with what a support bundle holds: "topology.json",
/// "config.json", "logs.txt", copies of the support folder's files under
/// "SupportFiles" and "manifest.json", which lists what was written and notes
/// what was not. A part that cannot be collected becomes a note; only the
/// folder and the manifest must succeed. Holds no state; usable from any
/// thread.
struct SupportBundleStager {
    std::shared_ptr<CoreTypes::DisplayProviding> displays;
    std::shared_ptr<CoreTypes::ConfigStoring> configStore;
    std::shared_ptr<LogSnapshotReading> logs;
    std::filesystem::path supportDirectory;
    DiagnosticsEnvironment environment;
    /// How far back the log extract reaches, in seconds.
    double logWindow = 86400;
    std::shared_ptr<Persistence::FileOperations> files = Persistence::FileOperations::posix();

    /// `now` is the export's instant: the topology's capture date, the
    /// manifest's export date and the end of the log window. Throws
    /// DiagnosticsError exportFailed with "create bundle directory: …" or
    /// "write manifest: …".
    void stage(const std::filesystem::path& directory, CoreTypes::Date now) const;

    /// Copies the accepted files of `outcome` to their relative paths under
    /// `target`, appending "SupportFiles/<path>" to `contents` for each copy
    /// and "<path>: copy failed, <reason>" to `notes` for each failure. Each
    /// file and each folder on its way is opened below the walk's root
    /// without following a link, the file must still be a regular file, and
    /// no more than the size the walk saw is copied: whatever replaced an
    /// accepted file since the walk, nothing from outside the support folder
    /// gets in.
    void copySupportFiles(const SupportDirectoryCollector::Outcome& outcome,
                          const std::filesystem::path& target, std::vector<std::string>& contents,
                          std::vector<std::string>& notes) const;
};

}  // namespace norvane::Diagnostics
