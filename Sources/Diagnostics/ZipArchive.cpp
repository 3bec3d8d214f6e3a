/*
 * Packs a folder into a new zip file under one top-level name, using libzip. It reuses the support
 * folder's walk with limits too high to refuse a file, so links and dot names stay out here too.
 * The loop just registers entries; libzip reads their data when zip_close writes the archive, so
 * the files must stay in place until then.
 */
#include "Diagnostics/ZipArchive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <limits>
#include <memory>
#include <system_error>

#include "CoreTypes/Errors/DiagnosticsError.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "Diagnostics/SupportDirectoryCollector.hpp"

namespace norvane::Diagnostics {

namespace fs = std::filesystem;
using CoreTypes::DiagnosticsError;

namespace {

#ifdef ZIP_LENGTH_TO_END
constexpr zip_int64_t kWholeFile = ZIP_LENGTH_TO_END;
#else
// For zip_source_file a length of 0 also means the whole file.
constexpr zip_int64_t kWholeFile = 0;
#endif

[[noreturn]] void fail(const std::string& reason) {
    throw DiagnosticsError::exportFailed("archive: " + reason);
}

// Checks the name part by part: "top/a.txt" passes, while "top//a", "top/../a" and "top/" fail,
// the last because its final part is empty.
bool isEntryName(const std::string& name) {
    if (name.empty() || name.starts_with('/') || !CoreTypes::Unicode::isValidUTF8(name)) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        const auto part = std::string_view(name).substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// Discarding drops the pending entries without writing, so leaving by an exception before
// zip_close creates no archive.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

}  // namespace

void writeZipArchive(const fs::path& folder, const std::string& topLevel, const fs::path& archive) {
    constexpr auto unlimited = std::numeric_limits<std::int64_t>::max();
    const auto walked = SupportDirectoryCollector{folder, unlimited, unlimited}.collect();
    if (!walked.resolvedRoot) {
        fail(folder.filename().string() + " cannot be read");
    }

    int code = 0;
    // ZIP_EXCL makes an existing archive an error instead of adding to it.
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail(reason);
    }
    for (const auto& item : walked.items) {
        const std::string name = topLevel + "/" + item.relativePath;
        if (!isEntryName(name)) {
            fail("no valid entry name for " + item.relativePath);
        }
        zip_source_t* source = zip_source_file(zip.get(), item.url.c_str(), 0, kWholeFile);
        if (source == nullptr) {
            fail(zip_strerror(zip.get()));
        }
        if (zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over the source only when the add succeeds; after a failure it must be
            // freed here.
            zip_source_free(source);
            fail(zip_strerror(zip.get()));
        }
    }
    if (zip_close(zip.get()) != 0) {
        // The text belongs to the archive handle, which is still open after a failed close, so it
        // is copied before the handle is discarded.
        const std::string reason = zip_strerror(zip.get());
        std::error_code ignored;
        fs::remove(archive, ignored);
        fail(reason);
    }
    // A successful zip_close has freed the handle, so the deleter must not run on it.
    zip.release();  // closed
    if (::chmod(archive.c_str(), 0600) != 0) {
        // The reason is built first because removing the file may change errno.
        const std::string reason = std::generic_category().message(errno);
        std::error_code ignored;
        fs::remove(archive, ignored);
        fail(reason);
    }
}

}  // namespace norvane::Diagnostics
