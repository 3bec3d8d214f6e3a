/*
 * Checks the step that fills a bundle folder before it is zipped: topology, config, logs, copied
 * support files and a manifest listing them. A part that fails is left out of the manifest's
 * contents and explained in its collectionNotes, while a failure to make the folder or write the
 * manifest ends the stage with an error. StagerSetup supplies working collaborators and one
 * support file; each case breaks something, stages, and reads the result from disk. The last two
 * tests run the walk over the support folder and the copy separately, to change files between
 * them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "CoreTypes/Coding/Json.hpp"
#include "DiagnosticsTestSupport.hpp"
#include "Diagnostics/SupportBundleStager.hpp"
#include "PersistenceTests/FaultyFileOperations.hpp"

namespace norvane::Diagnostics {
namespace {

using namespace testing;
using CoreTypes::Config;
using CoreTypes::Date;
using CoreTypes::DiagnosticsError;
using CoreTypes::DisplayError;
using CoreTypes::Json;
using CoreTypes::LiveDisplay;
using CoreTypes::PersistenceError;
using Persistence::testing::FaultyFileOperations;
using Persistence::testing::FileOp;
namespace fs = std::filesystem;

// A display with fixed values apart from its id and vendor. The name and current mode stay unset,
// and the negative x places it left of the origin, so signed coordinates are covered as well.
LiveDisplay display(std::uint32_t id, std::uint32_t vendor) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = CoreTypes::DisplayRef::physical("DELL/U2720Q");
    d.vendorNumber = vendor;
    d.modelNumber = 7;
    d.serialNumber = 9;
    d.isMain = true;
    d.bounds = {{-1920, 0}, {1920, 1080}};
    return d;
}

/// The stager's collaborators, all succeeding, and one support file.
struct StagerSetup {
    // Comes first because the paths below are built from it.
    TempFolder temp;
    fs::path support = temp.path() / "Support";
    // Neither folder exists beforehand; staging has to create both.
    fs::path bundle = temp.path() / "Staging" / "Bundle";
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeConfigStore> config = std::make_shared<FakeConfigStore>();
    std::shared_ptr<FakeLogs> logs = std::make_shared<FakeLogs>();
    std::shared_ptr<FaultyFileOperations> files = std::make_shared<FaultyFileOperations>();

    StagerSetup() {
        writeFile(support / "Backups" / "a.json", "{\"backup\": true}");
        displays->topology.displays = {display(1, 1552)};
        CoreTypes::DisplayGroup group;
        // The slash is there to show that the config is written without escaping it.
        group.name = "Desk/Left";
        group.modifiedAt = kExportInstant;
        config->outcome.config.groups = {group};
    }

    // Each call makes a new stager over the same fakes and file operations, so faults arranged
    // earlier apply to it too.
    SupportBundleStager stager() const {
        return SupportBundleStager{.displays = displays,
                                   .configStore = config,
                                   .logs = logs,
                                   .supportDirectory = support,
                                   .environment = {"1.2", "34", "Linux 6.1", "x86_64"},
                                   .logWindow = 86400,
                                   .files = files};
    }
    // Read from disk at each call, so it is of use only after a stage has written the manifest.
    Json manifest() const { return CoreTypes::parseJson(readFile(bundle / "manifest.json")); }
    std::vector<std::string> strings(const Json& array) const {
        std::vector<std::string> out;
        for (const auto& s : array) {
            out.push_back(s.get<std::string>());
        }
        return out;
    }
};

// The setup is a plain struct apart from the fixture, so table tests can make a fresh one for each
// case while TEST_F tests inherit it.
struct StagerTest : ::testing::Test, StagerSetup {};

TEST(SupportBundleStager, CollectsEachPartAndListsItOrNotesWhyNot) {
    using Notes = std::vector<std::string>;
    // The contents are in byte order, capitals first, and the manifest does not list itself.
    const Notes all{"SupportFiles/Backups/a.json", "config.json", "logs.txt", "topology.json"};
    // `arrange` changes a fresh setup before staging; `contents` and `notes` are the exact lists
    // the manifest must then hold, order included.
    struct Case {
        const char* name;
        std::function<void(StagerSetup&)> arrange;
        Notes contents;
        Notes notes;
    };
    const Case cases[] = {
        {"everything", [](StagerSetup&) {}, all, {}},
        {"an empty topology and an empty log are still listed",
         [](StagerSetup& t) {
             t.displays->topology.displays.clear();
             t.logs->text.clear();
         },
         all,
         {}},
        {"a recovered load",
         [](StagerSetup& t) { t.config->outcome.recoveryNote = "restored from config.json.bak"; },
         all,
         {"config recovered on load: restored from config.json.bak"}},
        {"a newer schema",
         [](StagerSetup& t) { t.config->error = PersistenceError::unsupportedSchemaVersion(5); },
         {"SupportFiles/Backups/a.json", "logs.txt", "topology.json"},
         {"config unavailable: unsupportedSchemaVersion(5)"}},
        {"every part fails, in order",
         [](StagerSetup& t) {
             t.displays->error = DisplayError::enumerationFailed();
             t.config->error = PersistenceError::unreadable("gone");
             t.logs->error = DiagnosticsError::exportFailed("read log store: broken");
             // 4194305 bytes is 4 MiB plus one, over the per-file limit, so the walk skips the
             // file and notes it.
             writeSizedFile(t.support / "Backups" / "big.json", 4194305);
             writeFile(t.support / "Backups" / "b.json", "copy me");
             // b.json passes the walk and fails when its copy is created. Notes from the walk come
             // before notes from copying, so big.json is named first although b.json sorts ahead
             // of it.
             t.files->fail(FileOp::createPrivate, EIO, "b.json");
         },
         {"SupportFiles/Backups/a.json"},
         {"topology unavailable: enumerationFailed",
          "config unavailable: unreadable(reason: \"gone\")",
          "logs unavailable: exportFailed(reason: \"read log store: broken\")",
          "Backups/big.json: 4194305 bytes, over the per-file limit",
          "Backups/b.json: copy failed, Input/output error"}},
        {"no support folder",
         [](StagerSetup& t) { fs::remove_all(t.support); },
         {"config.json", "logs.txt", "topology.json"},
         {"support directory not present or unreadable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagerSetup t;
        c.arrange(t);
        // Staging must return normally in each case, even when every part but one support file has
        // failed.
        t.stager().stage(t.bundle, kExportInstant);
        const Json m = t.manifest();
        EXPECT_EQ(t.strings(m["contents"]), c.contents);
        EXPECT_EQ(t.strings(m["collectionNotes"]), c.notes);
        // Looping over a JSON null also gives no strings, so this makes sure that an empty list is
        // written as a list.
        EXPECT_TRUE(m["collectionNotes"].is_array());
        for (const auto& entry : c.contents) {
            EXPECT_TRUE(fs::is_regular_file(t.bundle / entry)) << entry;
        }
        // The subfolder may exist only if a support file was listed; an empty one would look like
        // a failed copy.
        EXPECT_EQ(fs::exists(t.bundle / "SupportFiles"),
                  std::find(c.contents.begin(), c.contents.end(), all[0]) != c.contents.end());
    }
}

TEST_F(StagerTest, WritesTheRecordsAsSortedPrettyJsonWithIsoDates) {
    LiveDisplay ours = display(2, 20054);
    // The text is a valid UUID, so the optional from parse() holds a value and can be
    // dereferenced.
    ours.ref = CoreTypes::DisplayRef::virtualDisplay(*CoreTypes::Uuid::parse("11111111-2222-4333-8444-555555555555"));
    ours.name = "Virtual";
    ours.isMain = false;
    // Pixel size, then point size, then refresh rate: 3840 by 2160 pixels shown as 1920 by 1080
    // points, at 60.
    ours.currentMode = CoreTypes::DisplayModeInfo{3840, 2160, 1920, 1080, 60};
    displays->topology.displays.push_back(ours);
    stager().stage(bundle, kExportInstant);

    EXPECT_EQ(readFile(bundle / "SupportFiles" / "Backups" / "a.json"), "{\"backup\": true}");
    EXPECT_EQ(readFile(bundle / "logs.txt"), logs->text);
    // One request, for the 86400 seconds before the export: since 2024-04-30 12:34:56 UTC.
    EXPECT_EQ(logs->asked, std::vector<Date>{kExportInstant.adding(-86400)});

    const std::string topology = readFile(bundle / "topology.json");
    // The full text is compared, which pins sorted keys, the spacing and whole numbers without a
    // fraction. The first display has no name or mode, and those keys are left out instead of
    // being written as null.
    EXPECT_EQ(topology, R"({
  "capturedAt" : "2024-05-01T12:34:56Z",
  "displays" : [
    {
      "bounds" : {
        "height" : 1080,
        "width" : 1920,
        "x" : -1920,
        "y" : 0
      },
      "displayID" : 1,
      "isAppCreatedVirtualDisplay" : false,
      "isAsleep" : false,
      "isBuiltin" : false,
      "isMain" : true,
      "modelNumber" : 7,
      "reference" : "physical:DELL/U2720Q",
      "serialNumber" : 9,
      "vendorNumber" : 1552
    },
    {
      "bounds" : {
        "height" : 1080,
        "width" : 1920,
        "x" : -1920,
        "y" : 0
      },
      "currentMode" : {
        "pixelHeight" : 2160,
        "pixelWidth" : 3840,
        "pointHeight" : 1080,
        "pointWidth" : 1920,
        "refreshRate" : 60
      },
      "displayID" : 2,
      "isAppCreatedVirtualDisplay" : true,
      "isAsleep" : false,
      "isBuiltin" : false,
      "isMain" : false,
      "modelNumber" : 7,
      "name" : "Virtual",
      "reference" : "virtual:11111111-2222-4333-8444-555555555555",
      "serialNumber" : 9,
      "vendorNumber" : 20054
    }
  ]
})");

    const std::string manifestText = readFile(bundle / "manifest.json");
    // An empty list is written as "[ ]" on one line, while a filled one takes a line for each
    // item.
    EXPECT_EQ(manifestText, R"({
  "bundleIdentifier" : "net.norvane.app",
  "collectionNotes" : [ ],
  "contents" : [
    "SupportFiles/Backups/a.json",
    "config.json",
    "logs.txt",
    "topology.json"
  ],
  "environment" : {
    "appBuild" : "34",
    "appVersion" : "1.2",
    "architecture" : "x86_64",
    "operatingSystem" : "Linux 6.1"
  },
  "exportedAt" : "2024-05-01T12:34:56Z",
  "product" : "Norvane"
})");

    const Json configJson = CoreTypes::parseJson(readFile(bundle / "config.json"));
    EXPECT_EQ(configJson["groups"][0]["modifiedAt"], "2024-05-01T12:34:56Z");
    EXPECT_EQ(configJson["groups"][0]["name"], "Desk/Left");
    // This has to look at the raw text: a parser reads an escaped slash and a plain one as the
    // same string.
    EXPECT_NE(readFile(bundle / "config.json").find("\"Desk/Left\""), std::string::npos)
        << "no \\/ in the bundle";
}

TEST(SupportBundleStager, OnlyTheFolderAndTheManifestCanFailTheStage) {
    struct Case {
        FileOp op;
        const char* name;
        const char* reasonStart;
    };
    const Case cases[] = {
        {FileOp::createDirectories, "Bundle", "create bundle directory: Input/output error"},
        {FileOp::create, ".manifest.json*", "write manifest: could not create .manifest.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reasonStart);
        StagerSetup t;
        // Both named steps are ones the bundle cannot do without: its folder, and the manifest
        // that says what is in it.
        t.files->fail(c.op, EIO, c.name);
        try {
            t.stager().stage(t.bundle, kExportInstant);
            FAIL() << "staged";
        } catch (const DiagnosticsError& e) {
            const auto* failed = e.as<DiagnosticsError::ExportFailed>();
            // Stops here on another kind of error, since the next line reads through the pointer.
            ASSERT_NE(failed, nullptr);
            EXPECT_TRUE(failed->reason.starts_with(c.reasonStart)) << failed->reason;
        }
        // A failed stage must not leave a manifest that would make the folder look complete.
        EXPECT_FALSE(fs::exists(t.bundle / "manifest.json"));
    }
}

TEST_F(StagerTest, AFileSwappedForALinkAfterTheWalkIsNotCopied) {
    writeFile(temp.path() / "secret.txt", "not for the bundle");
    writeFile(support / "Logs" / "app.log", "log line");
    // The walk runs while both files are still ordinary, so its outcome lists them as fit to copy.
    const auto outcome = SupportDirectoryCollector{support}.collect();
    ASSERT_EQ(outcome.items.size(), 2U);

    // Between the walk and the copy, the file becomes a link out of the
    // folder, and a folder on the other file's path becomes one too.
    fs::remove(support / "Backups" / "a.json");
    fs::create_symlink(temp.path() / "secret.txt", support / "Backups" / "a.json");
    // The real folder moves aside and a link takes its place, so app.log can still be reached by
    // the same path, but only through the link.
    fs::rename(support / "Logs", temp.path() / "RealLogs");
    fs::create_directory_symlink(temp.path() / "RealLogs", support / "Logs");

    std::vector<std::string> contents;
    std::vector<std::string> notes;
    // Called directly, without stage(), so that the swap falls between the walk and the copy.
    // Results are appended to the two lists.
    stager().copySupportFiles(outcome, bundle / "SupportFiles", contents, notes);
    EXPECT_TRUE(contents.empty());
    // The reasons tell the cases apart: a link in the file's own place gives ELOOP, and a link
    // where a folder is needed gives ENOTDIR. Neither may be followed.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Backups/a.json: copy failed, Too many levels of symbolic links",
                         "Logs/app.log: copy failed, Not a directory"}));
    // Not even an empty file may remain where the refused copy would have gone.
    EXPECT_FALSE(fs::exists(bundle / "SupportFiles" / "Backups" / "a.json"));
    EXPECT_FALSE(fs::exists(bundle / "SupportFiles" / "Logs" / "app.log"));
}

TEST_F(StagerTest, AFileChangedAfterTheWalkIsCopiedOnlyIfRegularAndOnlyAsFarAsTheWalkSawIt) {
    // Records a.json as a regular file of 16 bytes; both copies below work from this one outcome.
    const auto outcome = SupportDirectoryCollector{support}.collect();
    fs::remove(support / "Backups" / "a.json");
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a copy that
    // did not guard against this would hang.
    ASSERT_EQ(::mkfifo((support / "Backups" / "a.json").c_str(), 0600), 0);

    std::vector<std::string> contents;
    std::vector<std::string> notes;
    stager().copySupportFiles(outcome, bundle / "SupportFiles", contents, notes);
    EXPECT_EQ(notes, std::vector<std::string>{"Backups/a.json: copy failed, not a regular file"});

    fs::remove(support / "Backups" / "a.json");
    // The file has grown from 16 bytes to 1 MiB since the walk. Only the first 16 may be copied,
    // or a growing file could pass the size limits that the walk applied.
    writeFile(support / "Backups" / "a.json", std::string(1 << 20, 'x'));
    // The list still holds the FIFO's note, as copying adds to it without clearing.
    notes.clear();
    stager().copySupportFiles(outcome, bundle / "SupportFiles", contents, notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(readFile(bundle / "SupportFiles" / "Backups" / "a.json"),
              std::string(outcome.items[0].byteCount, 'x'));
}

}  // namespace
}  // namespace norvane::Diagnostics
