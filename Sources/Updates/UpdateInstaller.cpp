/*
 * Downloads a release image, checks it, mounts it and later swaps the app inside it for the
 * installed one. stage() does the first half: it verifies the bytes in memory, writes them to a
 * private folder, mounts the image and checks the app's signature, and returns a StagedUpdate with
 * the image still mounted. replace() needs that mount: it copies the app beside the installed one,
 * swaps the two by renaming, and unmounts. Known failures of either half are turned into
 * UpdateInstallFailure with a text for the user.
 */
#include "Updates/UpdateInstaller.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CoreTypes/Errors/ErrorTextForm.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::Updates {

namespace fs = std::filesystem;

namespace {

constexpr const char* kImageName = "update.dmg";
constexpr const char* kMountName = "mount";

UpdateInstallFailure downloadFailed(std::string reason) {
    return UpdateInstallFailure(UpdateInstallFailure::DownloadFailed{std::move(reason)});
}

UpdateInstallFailure imageUnusable(std::string reason) {
    return UpdateInstallFailure(UpdateInstallFailure::ImageUnusable{std::move(reason)});
}

UpdateInstallFailure replaceFailed(std::string reason) {
    return UpdateInstallFailure(UpdateInstallFailure::ReplaceFailed{std::move(reason)});
}

// "<path>: <message> (errno N)"
std::string describe(const fs::path& path, const std::error_code& error) {
    return path.string() + ": " + error.message() + " (errno " + std::to_string(error.value()) +
           ")";
}

std::string describe(const fs::filesystem_error& error) {
    // Only the first path is reported, which for a failed rename is the one being moved.
    return describe(error.path1(), error.code());
}

std::error_code lastError() {
    // errno is overwritten by later calls, so this has to be read directly after the call that
    // failed.
    return {errno, std::generic_category()};
}

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The working folder lies in a temporary folder others can write to, so an
// existing one is used only when it is a real folder of ours that nobody
// else may enter; everything inside is then reached through its descriptor.
Descriptor openPrivateFolder(const fs::path& directory) {
    std::error_code ec;
    if (const auto parent = directory.parent_path(); !parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            throw downloadFailed(describe(parent, ec));
        }
    }
    // EEXIST is accepted because the folder normally survives from an earlier staging; the checks
    // below decide whether it may be used.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw downloadFailed(describe(directory, lastError()));
    }
    Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // The checks use the open descriptor, not the path, so they describe the very folder that will
    // be written to. O_NOFOLLOW has already refused a symbolic link in its place. A mode of 0755
    // gives 055 under the mask and is refused; 0700 gives 0.
    const bool usable = folder.fd >= 0 && ::fstat(folder.fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                        info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    if (!usable) {
        throw downloadFailed("the working folder " + directory.string() +
                             " is not a private folder of this user");
    }
    // The number is taken out and replaced by -1, so the local's destructor does not close the
    // descriptor being handed to the caller.
    return Descriptor(std::exchange(folder.fd, -1));
}

// write may take only part of the buffer: if it accepts 4 of 10 bytes, the span moves on and the
// next pass offers the other 6. An interrupted call is repeated unchanged.
void writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 sets no errno, so it is reported as an I/O error; treating it as progress
        // would loop forever.
        if (n <= 0) {
            throw fs::filesystem_error(
                "write", n < 0 ? lastError() : std::make_error_code(std::errc::io_error));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

// Writes `name` in the folder atomically: a fresh temporary beside it,
// renamed over it once complete.
void writeAtomically(int folder, const fs::path& folderPath, const std::string& name,
                     std::span<const std::uint8_t> bytes) {
    // For process 4321 the name is ".update.dmg.4321.tmp". A leftover of that name is unlinked
    // first, since O_EXCL would otherwise refuse to create the file.
    const auto temporary = "." + name + "." + std::to_string(::getpid()) + ".tmp";
    ::unlinkat(folder, temporary.c_str(), 0);
    Descriptor file(::openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    try {
        if (file.fd < 0) {
            throw fs::filesystem_error("create", lastError());
        }
        writeAll(file.fd, bytes);
        // The data is flushed before the rename, so the final name does not come to stand for a
        // file whose contents never reached the disk.
        if (::fsync(file.fd) != 0 ||
            ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            throw fs::filesystem_error("write", lastError());
        }
    } catch (const fs::filesystem_error& e) {
        ::unlinkat(folder, temporary.c_str(), 0);
        // The exceptions thrown above carry no path, so the final name is added here; the
        // temporary's name never shows up in the message.
        throw downloadFailed(describe(folderPath / name, e.code()));
    }
}

}  // namespace

// MARK: Failure texts

std::string UpdateInstallFailure::reason() const {
    using namespace CoreTypes::ErrorTextForm;
    return std::visit(Overloaded{[](const DownloadFailed& c) {
                                     return "the update could not be downloaded: " + c.reason;
                                 },
                                 [](const Rejected& c) { return c.failure.reason(); },
                                 [](const ImageUnusable& c) {
                                     return "the downloaded disk image could not be opened: " +
                                            c.reason;
                                 },
                                 [](const ReplaceFailed& c) {
                                     return "the update could not be put in place: " + c.reason;
                                 }},
                      value());
}

std::string UpdateInstallFailure::description() const {
    using namespace CoreTypes::ErrorTextForm;
    using CoreTypes::quotedTextForm;
    return std::visit(
        Overloaded{
            [](const DownloadFailed& c) {
                return labelled("downloadFailed", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const Rejected& c) { return unlabelled("rejected", c.failure.description()); },
            [](const ImageUnusable& c) {
                return labelled("imageUnusable", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const ReplaceFailed& c) {
                return labelled("replaceFailed", {{"reason", quotedTextForm(c.reason)}});
            }},
        value());
}

// MARK: Installer

UpdateInstaller::UpdateInstaller(std::string expectedTeam, Options options)
    : expectedTeam_(std::move(expectedTeam)),
      download_(options.download ? std::move(options.download) : fetch()),
      runProcess_(options.runProcess ? std::move(options.runProcess)
                                     : run(Platform::current().processes)),
      codeSigning_(options.codeSigning ? std::move(options.codeSigning)
                                       : Platform::current().codeSigning),
      fileFault_(std::move(options.fileFault)) {}

std::string UpdateInstaller::configuredTeam() {
    return NORVANE_UPDATE_TEAM;
}

UpdateInstaller::Loader UpdateInstaller::fetch(HttpsOptions options) {
    return [client = HttpsClient(std::move(options))](const std::string& url,
                                                      std::size_t expectedBytes) {
        return client.get(url, expectedBytes).body;
    };
}

UpdateInstaller::Runner UpdateInstaller::run(std::shared_ptr<Platform::ProcessRunner> processes) {
    return [processes = std::move(processes)](const std::string& executable,
                                              const std::vector<std::string>& arguments) {
        auto result = processes->runCapturing(executable, arguments, kToolTimeout);
        // Tool output ends up in messages, so output that is not valid UTF-8 is dropped: a
        // successful run then returns an empty string, and a failed one says "no output".
        const bool readable = CoreTypes::Unicode::isValidUTF8(result.output);
        if (result.status == 0) {
            return readable ? std::move(result.output) : std::string();
        }
        throw imageUnusable(executable + " exited " + std::to_string(result.status) + ": " +
                            (readable ? result.output : "no output"));
    };
}

UpdateInstaller::StagedUpdate UpdateInstaller::stage(const ReleaseManifest& manifest,
                                                     const std::string& image,
                                                     const fs::path& directory) const {
    std::vector<std::uint8_t> bytes;
    try {
        // A negative size is raised to 0 first; cast directly, -1 would become the largest size_t
        // and allow a download of nearly unlimited length.
        bytes =
            download_(image, static_cast<std::size_t>(std::max<std::int64_t>(manifest.bytes, 0)));
    } catch (const norvane::Error& e) {
        throw downloadFailed(e.description());
    } catch (const std::exception& e) {
        throw downloadFailed(e.what());
    }
    try {
        // The contents are checked before anything is written or mounted, so a rejected download
        // leaves no file behind and needs no unmounting.
        DownloadVerifier::verifyContents(bytes, manifest);
    } catch (const UpdateVerificationFailure& f) {
        throw UpdateInstallFailure(UpdateInstallFailure::Rejected{f});
    }

    const auto imageFile = directory / kImageName;
    const auto mountPoint = directory / kMountName;
    {
        // The block closes the folder's descriptor before the disk image tool starts; from here on
        // the image is reached by its path.
        const auto folder = openPrivateFolder(directory);
        writeAtomically(folder.fd, directory, kImageName, bytes);
    }

    attach(imageFile, mountPoint);
    const auto app = application(mountPoint);
    // From here each rejection has to detach first, because the caller receives an exception
    // instead of the StagedUpdate that holds the mount point.
    if (manifest.signing.team != expectedTeam_) {
        detach(mountPoint);
        throw UpdateInstallFailure(UpdateInstallFailure::Rejected{
            UpdateVerificationFailure(UpdateVerificationFailure::NotTrusted{
                "the manifest names team \"" + manifest.signing.team +
                "\", but this app trusts only \"" + expectedTeam_ + "\""})});
    }
    try {
        DownloadVerifier::verifySignature(app, expectedTeam_, *codeSigning_);
    } catch (const UpdateVerificationFailure& f) {
        detach(mountPoint);
        throw UpdateInstallFailure(UpdateInstallFailure::Rejected{f});
    }
    // The image stays mounted on success, since the application path points into it and replace()
    // copies from there.
    return StagedUpdate{app, mountPoint, manifest.version};
}

void UpdateInstaller::attach(const fs::path& image, const fs::path& mountPoint) const {
    try {
        (void)runProcess_(kDiskImageTool, {"attach", image.string(), "-nobrowse", "-readonly",
                                           "-quiet", "-mountpoint", mountPoint.string()});
    } catch (const norvane::Error& e) {
        throw imageUnusable(e.description());
    } catch (const std::exception& e) {
        throw imageUnusable(e.what());
    }
}

fs::path UpdateInstaller::application(const fs::path& mountPoint) const {
    // Sorted by name, so the first of two applications is always the same.
    std::vector<fs::path> entries;
    std::error_code ec;
    // A mount point that cannot be opened sets ec and gives an empty loop, so it ends as "the
    // image holds no application".
    for (const auto& entry : fs::directory_iterator(mountPoint, ec)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    const auto app = std::find_if(entries.begin(), entries.end(),
                                  [](const fs::path& p) { return p.extension() == ".app"; });
    if (app == entries.end()) {
        detach(mountPoint);
        throw imageUnusable("the image holds no application");
    }
    return *app;
}

void UpdateInstaller::detach(const fs::path& mountPoint) const {
    try {
        (void)runProcess_(kDiskImageTool, {"detach", mountPoint.string(), "-quiet"});
    } catch (...) {
        // Nothing to be done: a mount that stays is unmounted at the next
        // restart or staging.
    }
}

std::error_code UpdateInstaller::fault(std::string_view step, const fs::path& path) const {
    // An empty hook means no fault. When set, it can make a copy or rename step fail with a chosen
    // error before the file system is touched, which lets the recovery paths in replace() be
    // exercised.
    return fileFault_ ? fileFault_(step, path) : std::error_code();
}

void UpdateInstaller::copyTree(const fs::path& from, const fs::path& to) const {
    const auto check = [&](const fs::path& target) {
        if (const auto ec = fault("copy", target)) {
            throw fs::filesystem_error("copy", target, ec);
        }
    };
    check(to);
    fs::create_directory(to);
    fs::permissions(to, fs::status(from).permissions());
    std::vector<fs::directory_entry> entries(fs::directory_iterator(from), {});
    // Sorting makes the copy order, and so the step at which a fault occurs, the same on each run.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const auto target = to / entry.path().filename();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be copied as a full tree, and a link to its own parent would recurse without
        // end.
        if (entry.is_symlink()) {
            check(target);
            fs::create_symlink(fs::read_symlink(entry.path()), target);
        } else if (entry.is_directory()) {
            copyTree(entry.path(), target);
        } else {
            check(target);
            // copy_file fails if the target exists, which is why replace() clears the incoming
            // folder beforehand.
            fs::copy_file(entry.path(), target);
        }
    }
}

void UpdateInstaller::renameNoReplace(const fs::path& from, const fs::path& to) const {
    if (const auto ec = fault("rename", from)) {
        throw fs::filesystem_error("rename", from, to, ec);
    }
    // A plain rename could silently replace an existing file or empty folder; with this flag an
    // occupied target fails with EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        throw fs::filesystem_error("rename", from, to, lastError());
    }
}

void UpdateInstaller::replace(const fs::path& installed, const StagedUpdate& staged) const {
    const auto name = installed.filename().string();
    // For "App.app" and version 2.1 the names are "App.app.old-2.1" and "App.app.new-2.1". Both
    // lie in the installed app's own folder, so the swap needs only renames within one directory.
    const auto setAside = installed.parent_path() / (name + ".old-" + staged.version);
    const auto incoming = installed.parent_path() / (name + ".new-" + staged.version);
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link at the installed path still counts
    // as present and is moved aside rather than blocking the final rename.
    const bool installedPresent = fs::exists(fs::symlink_status(installed, ignored));
    // With nothing installed, the set-aside copy may be the only good app.
    if (installedPresent) {
        fs::remove_all(setAside, ignored);
    }
    fs::remove_all(incoming, ignored);

    // The copy goes beside the installed app first, so that a copy that
    // fails part-way never touches the app that runs.
    try {
        copyTree(staged.application, incoming);
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(incoming, ignored);
        throw replaceFailed("the new app could not be copied into place: " + describe(e));
    }
    if (installedPresent) {
        try {
            // Between this rename and the next there is no app at the installed path, so a failure
            // of the second one has to undo this one.
            renameNoReplace(installed, setAside);
        } catch (const fs::filesystem_error& e) {
            fs::remove_all(incoming, ignored);
            throw replaceFailed("the installed app could not be moved aside: " + describe(e));
        }
    }
    try {
        renameNoReplace(incoming, installed);
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(incoming, ignored);
        auto reason = "the new app could not be copied into place: " + describe(e);
        if (installedPresent) {
            try {
                // If moving the old app back fails too, the message names where it lies, as that
                // is then the only way to find it.
                renameNoReplace(setAside, installed);
            } catch (const fs::filesystem_error&) {
                reason += "; the previous version is at " + setAside.string();
            }
        }
        throw replaceFailed(std::move(reason));
    }
    // This happens only after the new app is in place. It also clears a set-aside copy that was
    // spared above because nothing was installed.
    fs::remove_all(setAside, ignored);
    // The failure paths above leave the image mounted, so the same StagedUpdate can be used for
    // another attempt.
    detach(staged.mountPoint);
}

}  // namespace norvane::Updates
