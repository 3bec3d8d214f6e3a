/*
 * Exports a support bundle as a zip file in a folder the caller chooses. Each export makes its own
 * randomly named staging folder, has the stager fill a bundle folder inside it, zips that folder
 * next to it and moves the archive to a free name in the destination. The staging folder is
 * removed on success and on failure alike. File errors met in the steps here are turned into
 * DiagnosticsError with a prefix naming the step, so the low-level calls can simply throw.
 */
#include "Diagnostics/DiagnosticsExporter.hpp"

#include <cerrno>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Uuid.hpp"
#include "Diagnostics/ZipArchive.hpp"

namespace norvane::Diagnostics {

namespace fs = std::filesystem;
using CoreTypes::DiagnosticsError;
using Persistence::FileError;
using Persistence::FileOperations;

// `files` is shared by the stager and the exporter: it is copied into stager_ first and moved into
// files_ last. Members are initialised in the order of their declaration, so stager_ must stay
// declared before files_, or the stager would receive an emptied pointer.
DiagnosticsExporter::DiagnosticsExporter(std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                         std::shared_ptr<CoreTypes::ConfigStoring> configStore,
                                         std::shared_ptr<LogSnapshotReading> logs,
                                         fs::path supportDirectory,
                                         DiagnosticsEnvironment environment, double logWindow,
                                         StagingRoot stagingRoot,
                                         std::shared_ptr<const CoreTypes::WallClock> now,
                                         std::shared_ptr<FileOperations> files)
    : stager_{.displays = std::move(displays),
              .configStore = std::move(configStore),
              .logs = std::move(logs),
              .supportDirectory = std::move(supportDirectory),
              .environment = std::move(environment),
              .logWindow = logWindow,
              .files = files},
      stagingRoot_(std::move(stagingRoot)),
      now_(std::move(now)),
      files_(std::move(files)) {}

// The time goes down to whole seconds, so two exports within one second share a name; uniqueURL
// then tells their archives apart.
std::string DiagnosticsExporter::bundleName(CoreTypes::Date date) {
    return std::string(CoreTypes::AppIdentity::name) + "-Diagnostics-" +
           date.formatUTC("%Y-%m-%d-%H%M%S");
}

// Splits at the last dot, so "a.b.zip" becomes "a.b 2.zip", and a name without a dot just gains
// the number. The result is free only at the time of the check and is not reserved, which is why
// moveIntoPlace refuses to replace anything.
fs::path DiagnosticsExporter::uniqueURL(const fs::path& folder, const std::string& name,
                                        FileOperations& files) {
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    fs::path candidate = folder / name;
    for (int n = 2; files.exists(candidate); ++n) {
        candidate = folder / (stem + " " + std::to_string(n) + extension);
    }
    return candidate;
}

fs::path DiagnosticsExporter::exportBundle(const fs::path& destination) {
    // Read once, so the bundle's name and the time handed to the stager agree.
    const CoreTypes::Date now = now_->now();
    const std::string name = bundleName(now);
    // Stands outside the try block because cleanUp needs the folder's path, which exists only once
    // this call has returned.
    const fs::path staging = makeStagingDirectory();
    // Swallows FileError so that a failed removal neither hides the error under way nor turns a
    // finished export into a failure.
    const auto cleanUp = [&] {
        try {
            files_->removeAll(staging);
        } catch (const FileError&) {
            // Left behind in the temporary folder; nothing depends on it.
        }
    };
    fs::path written;
    try {
        const fs::path bundleFolder = staging / name;
        stager_.stage(bundleFolder, now);
        written = archive(bundleFolder, destination);
    } catch (...) {
        cleanUp();
        throw;
    }
    CoreTypes::Log::diagnostics().log("exported support bundle to %{public}s", written.c_str());
    cleanUp();
    return written;
}

// The random name keeps exports running at the same time out of each other's folders.
fs::path DiagnosticsExporter::makeStagingDirectory() const {
    const CoreTypes::TemporaryFolder root = stagingRoot_();
    if (!root.path) {
        throw DiagnosticsError::exportFailed("create staging directory: no temporary folder: " +
                                             root.passedOver);
    }
    if (!root.passedOver.empty()) {
        CoreTypes::Log::diagnostics().log(
            "staging the support bundle in %{public}s, passing over %{public}s", root.path->c_str(),
            root.passedOver.c_str());
    }
    const fs::path folder = *root.path / CoreTypes::Uuid::random().string();
    try {
        // The root may not exist yet, and the private folder is created inside it.
        files_->createDirectories(*root.path);
        // Private, and new: it holds the configuration and the log.
        files_->makeDirectory(folder, 0700);
    } catch (const FileError& e) {
        throw DiagnosticsError::exportFailed("create staging directory: " + e.description());
    }
    return folder;
}

fs::path DiagnosticsExporter::archive(const fs::path& bundleFolder,
                                      const fs::path& destination) const {
    try {
        files_->createDirectories(destination);
    } catch (const FileError& e) {
        throw DiagnosticsError::exportFailed("create destination directory: " + e.description());
    }
    // Appended to the whole folder name, which is also the top folder name given to the zip
    // writer.
    const std::string archiveName = bundleFolder.filename().string() + ".zip";
    fs::path target;
    try {
        target = uniqueURL(destination, archiveName, *files_);
    } catch (const FileError& e) {
        throw DiagnosticsError::exportFailed("archive: " +
                                             Persistence::couldNotLookIn(destination, e));
    }
    // Beside the bundle folder, so the archive does not become part of its own content, yet inside
    // the staging folder, so cleanUp removes whatever is left of it.
    const fs::path staged = bundleFolder.parent_path() / archiveName;
    writeZipArchive(bundleFolder, bundleFolder.filename().string(), staged);
    try {
        moveIntoPlace(staged, target);
    } catch (const FileError& e) {
        throw DiagnosticsError::exportFailed("archive: " + e.description());
    }
    return target;
}

// Tries a plain rename first and copies only when the target lies on another file system. A target
// taken in the meantime ends the export with an error; no further number is tried.
void DiagnosticsExporter::moveIntoPlace(const fs::path& archive, const fs::path& target) const {
    // Never over an item that appeared after the name was chosen, also on a
    // file system that takes no flags in a rename (a USB disk in exFAT).
    const auto moveIfFree = [this, &target](const fs::path& from) {
        if (!Persistence::renameIfFree(*files_, from, target)) {
            // Gives a taken name the same form as other file failures, so that archive reports it
            // with its "archive: " prefix.
            throw FileError(EEXIST);
        }
    };
    try {
        moveIfFree(archive);
        return;
    } catch (const FileError& e) {
        // EXDEV is the rename error for crossing file systems; only that one can be solved by
        // copying.
        if (e.code() != EXDEV) {
            throw;
        }
    }
    // Another file system: copy into a private temporary beside the target,
    // then give it the name, again without replacing anything.
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                                                       CoreTypes::Uuid::random().string());
    // Far beyond any bundle: its parts are each read under their own cap.
    constexpr std::size_t kArchiveReadCap = 512u * 1024u * 1024u;
    // Read before the temporary is created, so a failed read leaves nothing behind in the
    // destination.
    const std::string bytes = files_->read(archive, kArchiveReadCap);
    const auto handle = files_->createPrivate(temporary);
    bool open = true;
    try {
        files_->write(handle, bytes);
        // Flushed before the rename, so the final name does not appear ahead of the content.
        files_->flush(handle);
        // Cleared before the call, so that a close that throws is not followed by a second close
        // of the same handle in the catch block.
        open = false;
        files_->close(handle);
        moveIfFree(temporary);
    } catch (...) {
        if (open) {
            files_->close(handle);
        }
        // Also reached when the final move fails. Removal is quiet so that the original error is
        // the one passed on.
        Persistence::removeQuietly(*files_, temporary);
        throw;
    }
}

}  // namespace norvane::Diagnostics
