/*
 * Runs the exporter in a real temporary folder with fake displays, config, logs and clock, then
 * checks the archive, the folders and the log lines it leaves. An export stages a bundle folder,
 * zips it and moves the archive to a free name in the destination, without replacing what is
 * there. ExporterTest holds the collaborators, and each exporter it builds shares them, so a
 * failure set on the file operations stays in force for later exports. Tests arrange faults first,
 * export, then look at what remains on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <map>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DiagnosticsTestSupport.hpp"
#include "Diagnostics/DiagnosticsExporter.hpp"
#include "PersistenceTests/FaultyFileOperations.hpp"

namespace norvane::Diagnostics {
namespace {

using namespace testing;
using CoreTypes::Date;
using CoreTypes::DiagnosticsError;
using norvane::testing::ScopedEnv;
using Persistence::testing::FaultyFileOperations;
using Persistence::testing::FileOp;
namespace fs = std::filesystem;

// The bundle name for kExportInstant; it serves both as the archive's file name and as the top
// folder inside it.
const std::string kName = "Norvane-Diagnostics-2024-05-01-123456";

/// Entry name → bytes.
std::map<std::string, std::string> readArchive(const fs::path& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // An unreadable archive is recorded as a failure and yields an empty map, so a later at()
    // throws instead of reading nonsense.
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << error;
        return {};
    }
    std::map<std::string, std::string> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t info;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info);
        // The size in the entry's record is the uncompressed one, so the buffer holds the whole
        // entry and one read is enough.
        std::string bytes(info.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        // The map sorts by name, so tests see a fixed order whatever order the archive was written
        // in.
        entries[info.name] = bytes;
    }
    zip_close(zip);
    return entries;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing folder gives an empty loop instead of an exception, so a
    // missing folder and an empty one both read as no names.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is not defined, hence the sort. It goes by bytes: a space comes before a
    // dot, so "X 2.zip" stands before "X.zip".
    std::sort(names.begin(), names.end());
    return names;
}

struct ExporterTest : ::testing::Test {
    // Must be declared first: the paths below are built from it, and it is destroyed after the
    // other members.
    TempFolder temp;
    fs::path support = temp.path() / "Support";
    fs::path staging = temp.path() / "Staging";
    // Neither Desktop nor Bundles exists yet, so an export has to create both levels.
    fs::path destination = temp.path() / "Desktop" / "Bundles";
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeConfigStore> config = std::make_shared<FakeConfigStore>();
    std::shared_ptr<FakeLogs> logs = std::make_shared<FakeLogs>();
    // Three quarters of a second past the instant, to show that names and dates drop the fraction:
    // the second stays 56.
    std::shared_ptr<CoreTypes::ManualWallClock> clock =
        std::make_shared<CoreTypes::ManualWallClock>(kExportInstant.adding(0.75));
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();
    CoreTypes::ScopedLogCapture capture;

    ExporterTest() { writeFile(support / "Backups" / "a.json", "{\"backup\": 1}"); }

    // Builds a new exporter over the fixture's shared fakes. Given no root, it stages in the
    // fixture's own folder; the lambda keeps a copy of that path, so it does not depend on the
    // fixture.
    DiagnosticsExporter exporter(DiagnosticsExporter::StagingRoot root = {}) const {
        if (!root) {
            root = [staging = staging] { return CoreTypes::TemporaryFolder{staging, ""}; };
        }
        return DiagnosticsExporter(displays, config, logs, support,
                                   {"1.2", "34", "Linux 6.1", "x86_64"}, 86400, std::move(root),
                                   clock, files);
    }

    /// Exports and expects the failure reason to begin with `start`.
    void expectFailure(const std::string& start, DiagnosticsExporter::StagingRoot root = {}) {
        // Only DiagnosticsError is caught here; another exception type leaves the helper and fails
        // the test.
        try {
            (void)exporter(std::move(root)).exportBundle(destination);
            ADD_FAILURE() << "exported";
        } catch (const DiagnosticsError& e) {
            const auto* failed = e.as<DiagnosticsError::ExportFailed>();
            // A failed ASSERT returns from this helper alone, and the calling test goes on with
            // its own checks.
            ASSERT_NE(failed, nullptr);
            // Matching the start lets a reason go on with details that vary from run to run.
            EXPECT_TRUE(failed->reason.starts_with(start)) << failed->reason;
        }
    }
};

TEST(DiagnosticsExporterName, IsTheUtcSecondInAFixedPattern) {
    EXPECT_EQ(DiagnosticsExporter::bundleName(kExportInstant), kName);
    // The time is 00:00:05.999 UTC: the fraction is cut off, not rounded up to 000006, and each
    // part is padded with zeros.
    EXPECT_EQ(DiagnosticsExporter::bundleName(Date::fromUnixSeconds(1735776005.999)),
              "Norvane-Diagnostics-2025-01-02-000005");
}

TEST_F(ExporterTest, WritesOnePrivateArchiveIntoANewDestinationAndLogsWhere) {
    const fs::path written = exporter().exportBundle(destination);

    EXPECT_EQ(written, destination / (kName + ".zip"));
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{kName + ".zip"});
    EXPECT_EQ(namesIn(staging), std::vector<std::string>{}) << "no staging folder is left";
    struct stat info {};
    ASSERT_EQ(::stat(written.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits, so this demands read
    // and write for the owner and nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0600U);

    const auto entries = readArchive(written);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : entries) {
        names.push_back(name);
    }
    // Byte order puts the capital S before the lowercase names. The list also shows that folders
    // get no entries of their own.
    EXPECT_EQ(names, (std::vector<std::string>{
                         kName + "/SupportFiles/Backups/a.json", kName + "/config.json",
                         kName + "/logs.txt", kName + "/manifest.json", kName + "/topology.json"}));
    EXPECT_EQ(entries.at(kName + "/SupportFiles/Backups/a.json"), "{\"backup\": 1}");
    EXPECT_EQ(entries.at(kName + "/logs.txt"), logs->text);
    // The date carries no fraction although the clock stands at 56.75 seconds.
    EXPECT_NE(entries.at(kName + "/manifest.json").find("\"exportedAt\" : \"2024-05-01T12:34:56Z\""),
              std::string::npos);

    const std::vector<CoreTypes::CapturedLine> expected{
        {"diagnostics", CoreTypes::LogLevel::defaultLevel,
         "exported support bundle to " + written.string()}};
    EXPECT_EQ(capture->lines("diagnostics"), expected);
}

TEST_F(ExporterTest, NamesThatAreTakenGetANumber) {
    fs::create_directories(destination / (kName + " 3.zip"));  // a folder counts too
    EXPECT_EQ(exporter().exportBundle(destination), destination / (kName + ".zip"));
    // The clock does not move, so each export wants the same base name. With 3 taken beforehand,
    // the names go plain, 2, 4.
    EXPECT_EQ(exporter().exportBundle(destination), destination / (kName + " 2.zip"));
    EXPECT_EQ(exporter().exportBundle(destination), destination / (kName + " 4.zip"));
    EXPECT_TRUE(fs::is_directory(destination / (kName + " 3.zip")));
    EXPECT_EQ(namesIn(staging), std::vector<std::string>{});
}

TEST_F(ExporterTest, AnItemThatAppearsAtTheChosenNameIsNeverReplaced) {
    // The clash check misses the item, as when it appears after the check.
    writeFile(destination / (kName + ".zip"), "someone else's");
    // With the item hidden from the check, the plain name looks free, and only the final rename's
    // refusal to replace keeps the item whole.
    files->hide(kName + ".zip");
    expectFailure("archive: File exists");
    EXPECT_EQ(readFile(destination / (kName + ".zip")), "someone else's");
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{kName + ".zip"});
    EXPECT_EQ(namesIn(staging), std::vector<std::string>{});
}

TEST_F(ExporterTest, AcrossFileSystemsTheArchiveIsCopiedThenNamed) {
    // A rename between file systems fails with EXDEV. Failing it once makes the exporter copy the
    // archive into the destination and rename the copy there, which then succeeds.
    files->fail(FileOp::renameNoReplace, EXDEV, kName + ".zip", 1);
    const fs::path written = exporter().exportBundle(destination);
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{kName + ".zip"});
    // Five entries: the support file, config, logs, manifest and topology, so the copy is
    // complete.
    EXPECT_EQ(readArchive(written).size(), 5U);
    struct stat info {};
    ASSERT_EQ(::stat(written.c_str(), &info), 0);
    // The copy is a new file, so its private mode has to be set again and is checked again.
    EXPECT_EQ(info.st_mode & 07777, 0600U);

    // A failure after the copy leaves nothing behind in the destination.
    files->fail(FileOp::renameNoReplace, EXDEV, kName + " 2.zip", 1);
    // The two failures are used in turn: EXDEV starts the copy, then ENOSPC stops the rename of
    // that copy. The name is " 2.zip" because the first export took the plain one.
    files->fail(FileOp::renameNoReplace, ENOSPC, kName + " 2.zip", 1);
    expectFailure("archive: No space left on device");
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{kName + ".zip"});
}

// A file system that takes no flags in a rename (a USB disk in exFAT, many
// FUSE ones): the archive is named after a look, on one file system and from
// another, and never over an item at its name by then.
TEST_F(ExporterTest, WhereRenamesTakeNoFlagsTheArchiveIsNamedAfterALook) {
    files->fail(FileOp::renameNoReplace, EXDEV, kName + " 2.zip", 1);
    // EINVAL has no name or count, so it meets each rename that no other failure answers. The
    // first export thus names its archive after a look; the second gets EXDEV, copies, then meets
    // EINVAL on renaming the copy.
    files->fail(FileOp::renameNoReplace, EINVAL);
    EXPECT_EQ(exporter().exportBundle(destination), destination / (kName + ".zip"));
    const fs::path copied = exporter().exportBundle(destination);
    EXPECT_EQ(copied, destination / (kName + " 2.zip"));
    EXPECT_EQ(readArchive(copied).size(), 5U);

    // Someone else's item, there once the name was chosen.
    const fs::path theirs = destination / (kName + " 3.zip");
    // The hook runs just before the rename, when " 3.zip" has already been chosen as free. The
    // look after the refused rename must find the new item and report it.
    files->before(FileOp::renameNoReplace, kName + " 3.zip",
                  [&theirs] { writeFile(theirs, "someone else's"); });
    expectFailure("archive: File exists");
    EXPECT_EQ(readFile(theirs), "someone else's");
    EXPECT_EQ(namesIn(destination),
              (std::vector<std::string>{kName + " 2.zip", kName + " 3.zip", kName + ".zip"}));
    EXPECT_EQ(namesIn(staging), std::vector<std::string>{});
}

TEST_F(ExporterTest, EachFailingStepHasItsReasonAndLeavesNothing) {
    // One step to break: the operation, the file name it applies to, and how the reason must
    // begin.
    struct Case {
        FileOp op;
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {FileOp::makeDirectory, "", "create staging directory: Input/output error"},
        {FileOp::createDirectories, "Staging", "create staging directory: Input/output error"},
        {FileOp::createDirectories, kName, "create bundle directory: Input/output error"},
        {FileOp::create, ".manifest.json*", "write manifest: could not create .manifest.json"},
        {FileOp::createDirectories, "Bundles", "create destination directory: Input/output error"},
        {FileOp::renameNoReplace, "", "archive: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Failures from the round before would still apply, so they go first and each round breaks
        // a single step.
        files->clearFailures();
        files->fail(c.op, EIO, c.name);
        expectFailure(c.reason);
        // The destination may not have been created yet; namesIn reads that as empty too.
        EXPECT_EQ(namesIn(destination), std::vector<std::string>{});
        EXPECT_EQ(namesIn(staging), std::vector<std::string>{});
    }
    EXPECT_TRUE(capture->lines("diagnostics").empty()) << "no line on failure";
}

TEST_F(ExporterTest, TheTemporaryFolderIsFoundAtEachExportAndOnlyItsAbsenceFailsOne) {
    const fs::path named = temp.path() / "Named";
    const fs::path fallback = temp.path() / "Fallback";
    fs::create_directories(fallback);
    // As a TMPDIR left over from another login.
    const ScopedEnv variable("TMPDIR", named.string());
    // A function, not a path, is handed over, so the search for a temporary folder is repeated for
    // each export.
    const DiagnosticsExporter::StagingRoot root = [fallback] {
        return CoreTypes::findTemporaryFolder(fallback);
    };
    // One exporter serves both exports below, which shows that it does not keep the folder it
    // found the first time.
    auto exporting = exporter(root);

    const fs::path written = exporting.exportBundle(destination);
    EXPECT_EQ(written, destination / (kName + ".zip"));
    const std::vector<CoreTypes::CapturedLine> said{
        {"diagnostics", CoreTypes::LogLevel::defaultLevel,
         "staging the support bundle in " + fallback.string() + ", passing over TMPDIR (" +
             named.string() + "): No such file or directory"},
        {"diagnostics", CoreTypes::LogLevel::defaultLevel,
         "exported support bundle to " + written.string()}};
    // The passed-over folder is reported before the export's own line, and the order counts in
    // this comparison.
    EXPECT_EQ(capture->lines("diagnostics"), said);
    EXPECT_EQ(namesIn(fallback), std::vector<std::string>{});

    // Made since: taken from the next export on.
    fs::create_directories(named);
    // Drops the lines of the first export so that the count below covers the second one alone.
    capture->clear();
    EXPECT_EQ(exporting.exportBundle(destination), destination / (kName + " 2.zip"));
    EXPECT_EQ(capture->lines("diagnostics").size(), 1U) << "only the export's own line";
    EXPECT_EQ(namesIn(named), std::vector<std::string>{});

    // Neither can be had: the export fails, naming both, and writes nothing.
    fs::remove(named);
    // A plain file in the folder's place gives "Not a directory", which sets this reason apart
    // from the fallback's missing folder.
    writeFile(named, "");
    // remove() takes away a folder only if it is empty, as the checks above have shown both to be.
    fs::remove(fallback);
    expectFailure("create staging directory: no temporary folder: TMPDIR (" + named.string() +
                      "): Not a directory; " + fallback.string() + ": No such file or directory",
                  root);
    EXPECT_EQ(namesIn(destination), (std::vector<std::string>{kName + " 2.zip", kName + ".zip"}));
}

TEST_F(ExporterTest, AFailedCollectionStillYieldsAnArchive) {
    logs->error = DiagnosticsError::exportFailed("read log store: broken");
    const auto entries = readArchive(exporter().exportBundle(destination));
    // A part that could not be collected is left out altogether, and the manifest tells why, so
    // the reader of a bundle can tell a failure from an empty log.
    EXPECT_FALSE(entries.contains(kName + "/logs.txt"));
    EXPECT_NE(entries.at(kName + "/manifest.json").find("logs unavailable: "), std::string::npos);
}

}  // namespace
}  // namespace norvane::Diagnostics
