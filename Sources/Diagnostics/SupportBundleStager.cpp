/*
 * Gathers the parts of a support bundle into one folder in a fixed order: topology, configuration,
 * log text, copies of support files and last the manifest. Two lists run through the whole of
 * stage: contents gains a name once that file is written, and notes gains the text of a failed
 * part. Both are moved into the manifest, so it has to be written after the other parts. Output
 * goes through the shared FileOperations, while the sources of the copies are opened with
 * descriptor calls, so that the file which was checked is also the one read.
 */
#include "Diagnostics/SupportBundleStager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "Diagnostics/DiagnosticsManifest.hpp"
#include "Diagnostics/TopologySnapshot.hpp"
#include "Persistence/AtomicFileWriter.hpp"

namespace norvane::Diagnostics {

namespace fs = std::filesystem;
using CoreTypes::Date;
using CoreTypes::DiagnosticsError;
using CoreTypes::PersistenceError;
using Persistence::FileOperations;

namespace {

/// Every JSON file of a bundle: pretty, keys sorted, "/" as it is, dates as
/// ISO-8601 text in whole seconds.
constexpr CoreTypes::JsonWriteOptions kBundleJson{
    .pretty = true, .sortedKeys = true, .escapeSlashes = false};

template <class T>
void writeJSON(const T& value, const fs::path& url, FileOperations& files) {
    std::string text;
    {
        // The date coding object lives for this block alone, so the encoding has to happen inside
        // it; text is declared outside to outlive the block.
        const CoreTypes::ScopedJsonDateCoding dates(CoreTypes::JsonDateCoding::iso8601);
        text = CoreTypes::writeJson(CoreTypes::encodeJson(value), kBundleJson);
    }
    Persistence::AtomicFileWriter::write(text, url, std::nullopt, files);
}

/// The sentence for a person, where the error has one; else its text form.
std::string localizedDescription(const std::exception& error) {
    // A failed write yields its bare reason. Other persistence errors, and exceptions of other
    // types, for which the cast gives null, fall through to what().
    if (const auto* persistence = dynamic_cast<const PersistenceError*>(&error)) {
        if (const auto* failed = persistence->as<PersistenceError::WriteFailed>()) {
            return failed->reason;
        }
    }
    return error.what();
}

/// An error's text form: every family's `what` is its description.
std::string textForm(const std::exception& error) {
    return error.what();
}

// An error that is already a DiagnosticsError is thrown on as it is, without the step's prefix.
// Others are wrapped: the step "write manifest: " and the reason "disk full" become "write
// manifest: disk full".
[[noreturn]] void failExport(const std::string& step, const std::exception& error) {
    if (const auto* diagnostics = dynamic_cast<const DiagnosticsError*>(&error)) {
        throw *diagnostics;
    }
    throw DiagnosticsError::exportFailed(step + localizedDescription(error));
}

// Owns one file descriptor, where a negative value means none. Moving leaves -1 behind, so the
// number is closed by one owner. Move assignment is deleted, which is why openBelow replaces its
// folder with emplace.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

/// Why one support file was not copied.
struct CopyFailure {
    std::string reason;
};

// Takes the code as a value because errno may be changed by the next library call; callers pass it
// right after the call that failed.
[[noreturn]] void failCopy(int code) {
    throw CopyFailure{std::generic_category().message(code)};
}

/// Opens `relativePath` below `root` one component at a time, refusing a
/// link anywhere, and requires a regular file at the end.
Descriptor openBelow(int root, const std::string& relativePath) {
    std::vector<std::string> parts;
    // Splits at each slash: for "a/b.txt" the first find gives 1, so "a" is stored and start
    // becomes 2; the second gives npos, and the rest, "b.txt", is stored. At least one part is
    // stored even for an empty path, so parts.back() is valid.
    for (std::size_t start = 0;;) {
        const auto end = relativePath.find('/', start);
        parts.push_back(relativePath.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    std::optional<Descriptor> folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int parent = folder ? folder->fd : root;
        // O_NOFOLLOW covers just the last component of a path, so the folders are opened singly,
        // each relative to its parent. The parent's descriptor is closed by emplace, after the
        // child is open.
        const int next =
            ::openat(parent, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            failCopy(errno);
        }
        folder.emplace(next);
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
    // below could refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
    Descriptor file(::openat(folder ? folder->fd : root, parts.back().c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) {
        failCopy(errno);
    }
    struct stat info {};
    // fstat asks about the open file and not about its name, so a rename after the open cannot
    // change the answer.
    if (::fstat(file.fd, &info) != 0) {
        failCopy(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw CopyFailure{"not a regular file"};
    }
    return file;
}

void copyItem(int root, const SupportDirectoryCollector::Item& item, const fs::path& target,
              FileOperations& files) {
    if (!CoreTypes::Unicode::isValidUTF8(item.relativePath)) {
        // Archive entry names are UTF-8.
        throw CopyFailure{"the name is not valid UTF-8"};
    }
    const Descriptor source = openBelow(root, item.relativePath);
    FileOperations::Handle out{};
    // This try stands apart from the copy loop because no handle exists yet if it fails, so there
    // is nothing to close.
    try {
        files.createDirectories(target.parent_path());
        out = files.createPrivate(target);
    } catch (const Persistence::FileError& e) {
        throw CopyFailure{e.description()};
    }
    try {
        // No more than the walk counted, so the bundle's budget holds.
        auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(item.byteCount, 0));
        char buffer[64 * 1024];
        while (left > 0) {
            const auto n = ::read(source.fd, buffer, std::min<std::uint64_t>(left, sizeof buffer));
            // A signal interrupted the read before it delivered data, so it is repeated with left
            // unchanged.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failCopy(errno);
            }
            // The file is now shorter than the walk saw; the copy ends here and still counts as a
            // success.
            if (n == 0) {
                break;
            }
            files.write(out, std::string_view(buffer, static_cast<std::size_t>(n)));
            left -= static_cast<std::uint64_t>(n);
        }
    } catch (const Persistence::FileError& e) {
        // A partial copy is removed because the manifest will not list it. The error becomes a
        // CopyFailure, the one type that copySupportFiles turns into a note.
        files.close(out);
        Persistence::removeQuietly(files, target);
        throw CopyFailure{e.description()};
    } catch (...) {
        files.close(out);
        Persistence::removeQuietly(files, target);
        throw;
    }
    files.close(out);
}

}  // namespace

void SupportBundleStager::stage(const fs::path& directory, Date now) const {
    try {
        files->createDirectories(directory);
    } catch (const std::exception& e) {
        failExport("create bundle directory: ", e);
    }
    std::vector<std::string> contents;
    std::vector<std::string> notes;

    try {
        writeJSON(TopologySnapshot(displays->snapshot(), now), directory / "topology.json", *files);
        // Reached after a successful write, so a part that throws appears in the notes and not in
        // the contents.
        contents.emplace_back("topology.json");
    } catch (const std::exception& e) {
        notes.push_back("topology unavailable: " + textForm(e));
    }

    try {
        const auto outcome = configStore->load();
        writeJSON(outcome.config, directory / "config.json", *files);
        contents.emplace_back("config.json");
        // The configuration was written, so here a part can have both a contents entry and a note.
        if (outcome.recoveryNote) {
            notes.push_back("config recovered on load: " + *outcome.recoveryNote);
        }
    } catch (const std::exception& e) {
        notes.push_back("config unavailable: " + textForm(e));
    }

    try {
        // With the default window of 86400 seconds, an export at noon asks for entries from noon
        // UTC the day before.
        const std::string text = logs->recentLogText(now.adding(-logWindow));
        Persistence::AtomicFileWriter::write(text, directory / "logs.txt", std::nullopt, *files);
        contents.emplace_back("logs.txt");
    } catch (const std::exception& e) {
        notes.push_back("logs unavailable: " + textForm(e));
    }

    const auto collected = SupportDirectoryCollector{supportDirectory}.collect();
    notes.insert(notes.end(), collected.notes.begin(), collected.notes.end());
    copySupportFiles(collected, directory / "SupportFiles", contents, notes);

    // Sorting is by byte value, so "SupportFiles/a.txt" comes before "config.json". The manifest's
    // own name is not in the list.
    std::sort(contents.begin(), contents.end());
    const DiagnosticsManifest manifest{
        .product = std::string(CoreTypes::AppIdentity::name),
        .bundleIdentifier = std::string(CoreTypes::AppIdentity::bundleID),
        .environment = environment,
        .exportedAt = now,
        .contents = std::move(contents),
        .collectionNotes = std::move(notes),
    };
    try {
        writeJSON(manifest, directory / "manifest.json", *files);
    } catch (const std::exception& e) {
        failExport("write manifest: ", e);
    }
}

void SupportBundleStager::copySupportFiles(const SupportDirectoryCollector::Outcome& outcome,
                                           const fs::path& target,
                                           std::vector<std::string>& contents,
                                           std::vector<std::string>& notes) const {
    if (outcome.items.empty() || !outcome.resolvedRoot) {
        return;
    }
    const Descriptor root(::open(outcome.resolvedRoot->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Saved at once, since the calls in the loop can overwrite errno. If the root did not open,
    // each item gets a note with this same reason.
    const int rootError = errno;
    for (const auto& item : outcome.items) {
        try {
            if (root.fd < 0) {
                failCopy(rootError);
            }
            copyItem(root.fd, item, target / item.relativePath, *files);
            contents.push_back("SupportFiles/" + item.relativePath);
        } catch (const CopyFailure& failure) {
            notes.push_back(item.relativePath + ": copy failed, " + failure.reason);
        }
    }
}

}  // namespace norvane::Diagnostics
