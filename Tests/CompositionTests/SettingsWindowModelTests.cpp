// The settings window's model over the real configuration and backup stores
// in a temporary folder: its bindings, problems, sync status, support bundle,
// backups and restores, and the texts it shows.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "Composition/AppConfigContext.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"
#include "PersistenceTests/FaultyFileOperations.hpp"
#include "TestSupport/CloudTestSupport.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using Persistence::CloudSyncAvailability;
using Persistence::ConfigBackup;
using Persistence::ConfigBackupStore;
using testing::MemoryStore;
using testing::MemoryUbiquitousStore;
namespace fs = std::filesystem;

/// 2024-05-01 12:34:56 UTC.
const Date kModelNow = Date::fromUnixSeconds(1714566896);
constexpr const char* kBundleName = "Norvane-Diagnostics-2024-05-01-123456.zip";

// Writes no bundle: it counts the call, notes the thread it came on and returns a path or rethrows
// the failure it was given. The count and the thread are atomic because the call may come from a
// pool thread while the test runs on.
class FakeExporter final : public DiagnosticsExporting {
public:
    fs::path exportBundle(const fs::path& folder) override {
        ++calls;
        thread = std::this_thread::get_id();
        if (failure) {
            std::rethrow_exception(failure);
        }
        return folder / kBundleName;
    }

    std::exception_ptr failure;
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> thread{};
};

class FakeUpdates final : public UpdateProviding {
public:
    [[nodiscard]] bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }

    bool canCheck = true;
    int checks = 0;
};

// The fixed default date makes two calls with the same number and name equal, so a test can build
// a group again and compare it with the one the harness saved.
DisplayGroup group(std::uint8_t n, std::string name, Date modifiedAt = Date{1000}) {
    DisplayGroup g = testing::namedGroup(n, std::move(name));
    g.modifiedAt = modifiedAt;
    return g;
}

std::vector<std::string> names(const std::vector<DisplayGroup>& groups) {
    std::vector<std::string> result;
    for (const auto& g : groups) {
        result.push_back(g.name);
    }
    return result;
}

// A file that cannot be opened gives an empty text, not an error.
std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A missing folder, or a file in its place, counts as 0. Subfolders count as one entry and are not
// entered.
std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

/// The model over a configuration file in a temporary folder (or over the
/// given store), a manual main queue and clock, and an executor the test runs.
struct ModelHarness {
    // temp is declared before files, so its path exists by the time the default store is made. A
    // store passed in keeps the configuration out of temp, and primary() and backupCopy() then
    // name no file.
    explicit ModelHarness(std::shared_ptr<ConfigStoring> store = nullptr)
        : files(store ? std::move(store)
                      : std::make_shared<Persistence::ConfigStore>(temp.path())) {
        Config config;
        config.groups = {group(1, "Desk"), group(2, "Sofa")};
        // Not asked yet: the consent switch reads off, yet turning it off is still a change to be
        // written.
        config.settings.loginWindowService = LoginWindowServiceConsent::notAsked;
        // Twice, so that both the file and its backup copy exist.
        files->save(config);
        files->save(config);
        // Follows the saves, so that the settings come from that configuration and not from a
        // first launch.
        settings->reload();
        make();
    }

    // Gives a fresh set of services over the same fakes on every call, so a test can change one
    // entry and call make() again. The coordinator is left out, as it is given to the model later
    // through attach().
    SettingsWindowModel::Services services() {
        return {.settings = settings,
                .status = status,
                .diagnostics = exporter,
                .updates = updates,
                .version = "1.2.3",
                .backups = backups,
                .sync = nullptr,
                .configStore = files,
                .chooseDirectory = [this] {
                    ++chooserCalls;
                    return chosen;
                }};
    }
    // The executor just stores the task, so work off the main thread happens when a test calls
    // runWork(). The fixed locale and a zero offset from UTC make the date texts the same on every
    // machine.
    SettingsWindowModel::Environment environment() {
        return {.mainQueue = mainQueue,
                .executor = [this](std::function<void()> task) { work.push_back(std::move(task)); },
                .wallClock = clock,
                .locale = TimeLocale::enUS(),
                .utcOffsetSeconds = 0};
    }
    // Replaces the model and the connection to the old one. The callback reads the model at each
    // notification, so exports shows the states an observer would have met, in order. The counters
    // are not reset.
    void make(std::optional<SettingsWindowModel::Services> with = std::nullopt) {
        model = SettingsWindowModel::make(with ? std::move(*with) : services(), environment());
        seen = model->observe([this] {
            ++notifications;
            const auto& outcome = model->exportOutcome.get();
            exports.emplace_back(model->isExporting.get(),
                                 outcome ? std::optional(outcome->resolved()) : std::nullopt);
        });
    }
    /// Runs the work handed to the executor, then the main queue.
    void runWork() {
        // The list is taken out first: a task that hands off more work adds to a new list, for the
        // next run, and does not disturb this loop.
        auto tasks = std::exchange(work, {});
        for (auto& task : tasks) {
            task();
        }
        mainQueue->drain();
    }
    /// Runs handed-off work and the main queue until neither has any left.
    void settle() {
        // Each side can feed the other, as a finished task posts its result to the main queue and
        // that may start more work, so one run may not be enough.
        while (!work.empty() || mainQueue->pending() > 0) {
            runWork();
        }
    }

    std::shared_ptr<CloudSyncCoordinator> makeCoordinator() {
        return testing::makeCoordinator(files, ubiquitous, center, backups, settings, mainQueue,
                                        clock);
    }

    fs::path primary() const { return temp.path() / "config.json"; }
    fs::path backupCopy() const { return temp.path() / "config.json.bak"; }
    std::string backupOutcome() const {
        const auto& outcome = model->backupOutcome.get();
        return outcome ? outcome->resolved() : "";
    }

    // Declared first: the members below take their paths from it, and it is destroyed after them.
    norvane::testing::TempFolder temp;
    std::shared_ptr<ConfigStoring> files;
    std::shared_ptr<SettingsStore> settings =
        std::make_shared<SettingsStore>(files, std::make_shared<SettingsSnapshot>());
    std::shared_ptr<AppStatus> status = std::make_shared<AppStatus>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kModelNow);
    std::shared_ptr<FakeExporter> exporter = std::make_shared<FakeExporter>();
    std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
    std::shared_ptr<MemoryUbiquitousStore> ubiquitous = std::make_shared<MemoryUbiquitousStore>();
    std::shared_ptr<Platform::NotificationCenter> center =
        std::make_shared<Platform::NotificationCenter>();
    // Holds the clock itself and not this, so the copies given to the model and the coordinators
    // go on naming files by the manual clock.
    ConfigBackupStore backups{temp.path() / "Backups", [c = clock] { return c->now(); }};
    int chooserCalls = 0;
    std::optional<fs::path> chosen = temp.path() / "Desktop";
    std::vector<std::function<void()>> work;
    std::shared_ptr<SettingsWindowModel> model;
    int notifications = 0;
    /// At each notification: exporting, and the export outcome.
    std::vector<std::pair<bool, std::optional<std::string>>> exports;
    Connection seen;
};

struct SettingsWindowModelTest : ::testing::Test, ModelHarness {};

TEST_F(SettingsWindowModelTest, StartsIdleOnTheGeneralTabAndWithoutStoresOrSyncDoesNothing) {
    EXPECT_FALSE(model->isExporting.get());
    EXPECT_EQ(model->exportOutcome.get(), std::nullopt);
    EXPECT_EQ(model->backupOutcome.get(), std::nullopt);
    EXPECT_EQ(model->selectedTab.get(), SettingsTab::general);
    EXPECT_EQ(model->version(), "1.2.3");
    EXPECT_TRUE(model->canCheckForUpdates());
    model->checkForUpdates();
    EXPECT_EQ(updates->checks, 1);

    // The second half has no backup store, though the folder holds one backup. An empty list
    // therefore comes from the missing store and not from an empty folder.
    auto bare = services();
    bare.backups.reset();
    make(std::move(bare));
    fs::create_directories(temp.path() / "Backups");
    backups.take(files->load().config);
    ScopedLogCapture capture;

    model->backUpNow();
    model->syncNow();

    EXPECT_TRUE(model->backupList().empty());
    EXPECT_EQ(filesIn(temp.path() / "Backups"), 1U);
    EXPECT_EQ(model->cloudAvailability(), std::nullopt);
    EXPECT_EQ(model->lastSyncedAt(), std::nullopt);
    EXPECT_EQ(model->syncStatus(), (SyncStatusLine{LocalizableText("Not synced yet"), false}));
    EXPECT_TRUE(capture->lines().empty());
    // The whole test leaves the observers quiet, the update check and both calls without a service
    // included.
    EXPECT_EQ(notifications, 0);
}

TEST_F(SettingsWindowModelTest, EachSwitchReadsTheStoreAndSavesOnceTheQueueRuns) {
    using Field = bool AppSettings::*;
    const std::pair<const char*, Field> fields[] = {
        {"launchAtLogin", &AppSettings::launchAtLogin},
        {"virtualDisplaysEnabled", &AppSettings::virtualDisplaysEnabled},
        {"autoCaptureLayout", &AppSettings::autoCaptureLayout},
        {"showMenuBarLabel", &AppSettings::showMenuBarLabel},
        {"confirmBeforeSwitch", &AppSettings::confirmBeforeSwitch},
        {"interceptBrightnessKeys", &AppSettings::interceptBrightnessKeys},
        {"syncGroupsToICloud", &AppSettings::syncGroupsToICloud},
        {"automaticUpdateChecks", &AppSettings::automaticUpdateChecks},
    };
    for (const auto& [name, field] : fields) {
        SCOPED_TRACE(name);
        const auto binding = model->binding(field);
        // Read from the file on each turn, not assumed, so the test does not depend on the default
        // of a field.
        const bool stored = files->load().config.settings.*field;
        EXPECT_EQ(binding.get(), stored);

        // The same value again leaves both files as they are, to the byte.
        const std::string primaryBefore = bytes(primary());
        const std::string backupBefore = bytes(backupCopy());
        binding.set(stored);
        mainQueue->drain();
        EXPECT_EQ(bytes(primary()), primaryBefore);
        EXPECT_EQ(bytes(backupCopy()), backupBefore);

        // set() just queues the change. Until the queue runs, the file and the switch both keep
        // the old value.
        binding.set(!stored);
        EXPECT_EQ(files->load().config.settings.*field, stored) << "saved before the queue ran";
        EXPECT_EQ(binding.get(), stored);
        mainQueue->drain();
        EXPECT_EQ(files->load().config.settings.*field, !stored);
        EXPECT_EQ(binding.get(), !stored);
    }
}

TEST_F(SettingsWindowModelTest, ConsentAndTheSleepShortcutAreWrittenInTheFilesForm) {
    const auto storedSetting = [&](const char* key) {
        return parseJson(bytes(primary()))["settings"][key].dump();
    };
    const auto consent = model->loginWindowServiceBinding();
    EXPECT_FALSE(consent.get());
    // The switch was off already, but the stored answer was "not asked". Setting it off turns that
    // into "declined", so a binding that skipped equal values would lose the answer.
    consent.set(false);
    mainQueue->drain();
    EXPECT_EQ(storedSetting("loginWindowService"), R"("declined")");
    EXPECT_FALSE(consent.get());
    consent.set(true);
    mainQueue->drain();
    EXPECT_EQ(storedSetting("loginWindowService"), R"("wanted")");
    EXPECT_TRUE(consent.get());

    const auto shortcut = model->sleepDisplaysHotkeyBinding();
    shortcut.set(KeyCombo{40, 768});
    mainQueue->drain();
    EXPECT_EQ(storedSetting("sleepDisplaysHotkey"), R"({"keyCode":40,"modifiers":768})");
    EXPECT_EQ(shortcut.get(), (KeyCombo{40, 768}));
    shortcut.set(std::nullopt);
    mainQueue->drain();
    EXPECT_EQ(storedSetting("sleepDisplaysHotkey"), "null");
    EXPECT_EQ(shortcut.get(), std::nullopt);
}

std::vector<std::string> ids(const std::vector<SettingsProblemItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        result.push_back(item.id());
    }
    return result;
}

TEST(SettingsWindowModelProblems, EveryCommitIsHeardAlsoAFailureLikeTheOneBefore) {
    auto store = std::make_shared<MemoryStore>();
    ModelHarness h(store);
    // Set after the harness is built, since its constructor saves twice and would fail.
    store->saveError = PersistenceError::writeFailed("disk full");
    const auto label = h.model->binding(&AppSettings::showMenuBarLabel);

    // The second attempt ends in the same failure and the same stored value as the first.
    // Observers told merely of differences would not hear it, and the switch would stay where the
    // user left it.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const int before = h.notifications;
        label.set(true);
        EXPECT_EQ(h.notifications, before);
        h.mainQueue->drain();
        EXPECT_GT(h.notifications, before);
        EXPECT_FALSE(label.get()) << "the switch shows the stored value again";
    }
    const auto problems = h.model->problems();
    // "cli" is listed because isCLIAvailable has not been set to true yet; the set below removes
    // it.
    EXPECT_EQ(ids(problems), (std::vector<std::string>{"settingsWrite", "cli"}));
    EXPECT_EQ(problems[0], SettingsProblemItem(SettingsProblemItem::SettingsNotSaved{
                               R"(writeFailed(reason: "disk full"))"}));

    // The status model's changes are heard too.
    int before = h.notifications;
    h.status->isCLIAvailable.set(true);
    h.status->hotkeyConflicts.set(
        {HotkeyConflict{testing::uuidNumber(1), "Desk", AutomationError::hotkeyConflict()}});
    EXPECT_EQ(h.notifications, before + 2);
    EXPECT_EQ(ids(h.model->problems()), (std::vector<std::string>{"settingsWrite", "hotkey-Desk"}));

    store->saveError.reset();
    before = h.notifications;
    // The save now works, so the write problem goes and the hotkey conflict, which has nothing to
    // do with saving, stays.
    label.set(true);
    h.mainQueue->drain();
    EXPECT_GT(h.notifications, before);
    EXPECT_TRUE(label.get());
    EXPECT_EQ(ids(h.model->problems()), (std::vector<std::string>{"hotkey-Desk"}));
}

TEST_F(SettingsWindowModelTest, OnceAttachedTheCoordinatorsPassesAreHeardAndSyncNowRunsOne) {
    const auto coordinator = makeCoordinator();
    model->attach(coordinator);
    EXPECT_EQ(model->cloudAvailability(), CloudSyncAvailability::unavailable("Not checked yet."));
    EXPECT_TRUE(model->isSharingLibrary());
    ScopedLogCapture capture;
    const int before = notifications;

    model->syncNow();

    EXPECT_GT(notifications, before);
    EXPECT_EQ(model->cloudAvailability(), CloudSyncAvailability::available());
    EXPECT_EQ(model->lastSyncedAt(), kModelNow);
    EXPECT_EQ(model->syncStatus().text.resolved(), "Last synced 12:34\u202FPM");
    const auto lines = capture->messages("app");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].rfind("cloud sync: ", 0), 0U) << lines[0];
}

// MARK: Support bundle

TEST_F(SettingsWindowModelTest, AnExportAsksForOneFolderAndWritesOffTheMainThread) {
    // The steps are spread over three places: the folder is asked for within the call, the export
    // is marked as running by a task on the main queue, and the exporter runs in the executor.
    model->exportSupportBundle();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_FALSE(model->isExporting.get()) << "the export starts in a main-thread task";
    mainQueue->drain();
    ASSERT_EQ(work.size(), 1U);
    EXPECT_EQ(exporter->calls, 0);

    // While it runs the chooser is not asked again.
    model->exportSupportBundle();
    mainQueue->drain();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(work.size(), 1U);
    runWork();

    EXPECT_EQ(exporter->calls, 1);
    EXPECT_FALSE(model->isExporting.get());
    EXPECT_EQ(model->exportOutcome.get(),
              LocalizableText("Support bundle saved to %@.", {std::string(kBundleName)}));
    EXPECT_EQ(model->exportOutcome.get()->resolved(),
              "Support bundle saved to Norvane-Diagnostics-2024-05-01-123456.zip.");
    EXPECT_EQ(exports.front(), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
    EXPECT_EQ(exports.back().first, false);

    // No folder: nothing runs and the last outcome stays.
    chosen.reset();
    model->exportSupportBundle();
    mainQueue->drain();
    EXPECT_TRUE(work.empty());
    EXPECT_EQ(model->exportOutcome.get()->resolved(),
              "Support bundle saved to Norvane-Diagnostics-2024-05-01-123456.zip.");
}

TEST_F(SettingsWindowModelTest, AFailedExportShowsItsLineAndEnablesTheButtonAgain) {
    // A DiagnosticsError and another standard exception must end in the same form: the text of the
    // runtime_error is wrapped as the reason of an exportFailed.
    const std::pair<std::exception_ptr, const char*> failures[] = {
        {std::make_exception_ptr(DiagnosticsError::exportFailed("disk full")),
         R"(The support bundle could not be written: exportFailed(reason: "disk full"))"},
        {std::make_exception_ptr(std::runtime_error("zip: out of memory")),
         R"(The support bundle could not be written: exportFailed(reason: "zip: out of memory"))"},
    };
    for (const auto& [failure, line] : failures) {
        SCOPED_TRACE(line);
        exporter->failure = failure;
        model->exportSupportBundle();
        mainQueue->drain();
        EXPECT_TRUE(model->isExporting.get());
        runWork();
        EXPECT_FALSE(model->isExporting.get());
        ASSERT_TRUE(model->exportOutcome.get());
        EXPECT_EQ(model->exportOutcome.get()->resolved(), line);
    }
}

TEST(SettingsWindowModelExport, RunsOnTheTaskPoolAndComesBackToTheMainQueue) {
    ModelHarness h;
    // Declared before the model, so it is destroyed after it; the executor refers to the pool,
    // which must outlive any task the model hands over.
    TaskPool pool(2);
    auto services = h.services();
    auto environment = h.environment();
    environment.executor = [&pool](std::function<void()> task) { pool.post(std::move(task)); };
    auto model = SettingsWindowModel::make(std::move(services), std::move(environment));

    model->exportSupportBundle();
    testing::settle(*h.mainQueue, pool);

    EXPECT_EQ(h.exporter->calls, 1);
    // The harness's own queueing executor is replaced, so a different thread id shows that the
    // exporter ran in the pool.
    EXPECT_NE(h.exporter->thread.load(), std::this_thread::get_id());
    EXPECT_FALSE(model->isExporting.get());
    ASSERT_TRUE(model->exportOutcome.get());
    EXPECT_EQ(model->exportOutcome.get()->key(), "Support bundle saved to %@.");
}

// MARK: Backups

TEST(SettingsWindowModelBackups, RunOnTheTaskPoolBesideTakesOnTheMainThread) {
    ModelHarness h;
    TaskPool pool(3);
    auto environment = h.environment();
    environment.executor = [&pool](std::function<void()> task) { pool.post(std::move(task)); };
    auto model = SettingsWindowModel::make(h.services(), std::move(environment));

    // The window lists and backs up while cloud sync takes backups through
    // its copy of the same store on the main thread.
    for (int i = 0; i < 3; ++i) {
        model->refreshBackups();
        model->backUpNow();
        (void)h.backups.take(h.files->load().config);
    }
    testing::settle(*h.mainQueue, pool);
    EXPECT_EQ(model->backupOutcome.get(), SettingsOutcomeText::backedUp());
    ASSERT_EQ(model->backupList().size(), 6U);

    // The last entry of the list is restored. The configuration it replaces is backed up first,
    // which makes 6 + 1 = 7.
    model->restore(model->backupList().back());
    testing::settle(*h.mainQueue, pool);
    EXPECT_EQ(model->backupOutcome.get(), SettingsOutcomeText::restored());
    EXPECT_EQ(model->backupList().size(), 7U);
}

TEST_F(SettingsWindowModelTest, BackUpNowTakesOneDatedBackupAndSaysSoEachTime) {
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        const int before = notifications;
        model->backUpNow();
        // The call just hands the work off: after it the folder holds the backups of the earlier
        // rounds, 0 in the first and 1 in the second.
        EXPECT_EQ(filesIn(temp.path() / "Backups"), static_cast<std::size_t>(time - 1))
            << "the main thread took no backup itself";
        EXPECT_EQ(notifications, before);
        settle();
        EXPECT_GE(notifications, before + 1);
        EXPECT_EQ(backupOutcome(), "Backed up.");
        EXPECT_EQ(model->backupList().size(), static_cast<std::size_t>(time));
    }
    EXPECT_TRUE(fs::exists(temp.path() / "Backups" / ConfigBackupStore::fileName(kModelNow)));
    EXPECT_EQ(model->backupRow(model->backupList().back()).resolved(),
              "May 1, 2024, 12:34\u202FPM \u00B7 2 groups");
}

TEST_F(SettingsWindowModelTest, ListsTheBackupsOffTheMainThreadOneListingAtATime) {
    (void)backups.take(files->load().config);
    // The second request arrives while the first listing is still waiting to run, so it must not
    // start another.
    model->refreshBackups();
    model->refreshBackups();
    EXPECT_EQ(model->listedBackups.get(), std::nullopt) << "nothing listed yet";
    ASSERT_EQ(work.size(), 1U) << "one listing, handed off";

    // A backup taken while the listing runs is in the one asked for meanwhile.
    runWork();
    EXPECT_EQ(model->backupList().size(), 1U);
    clock->advance(60);
    (void)backups.take(files->load().config);
    model->refreshBackups();
    model->refreshBackups();
    ASSERT_EQ(work.size(), 1U);
    // The listing is taken out and run by hand without draining the queue. Its result now waits
    // there: the folder has been read, but the model does not know yet. The third backup is taken
    // in just that gap.
    const auto listing = std::exchange(work, {}).front();
    listing();
    clock->advance(60);
    (void)backups.take(files->load().config);
    // The running listing saw two backups, so this request must be remembered and not dropped as a
    // repeat. Once the first result is delivered a new listing runs and finds three.
    model->refreshBackups();
    EXPECT_TRUE(work.empty() && mainQueue->pending() == 1) << "no second listing at once";
    settle();
    EXPECT_EQ(model->backupList().size(), 3U);
    // The newest comes first: 12:34:56 plus two steps of 60 seconds is 12:36:56.
    EXPECT_EQ(model->backupRow(model->backupList().front()).resolved(),
              "May 1, 2024, 12:36\u202FPM \u00B7 2 groups");

    // Without a backup store there is nothing to list, at once.
    auto bare = services();
    bare.backups.reset();
    make(std::move(bare));
    // The answer is an empty list at once, not the nullopt that means nothing has been listed yet.
    model->refreshBackups();
    EXPECT_EQ(model->listedBackups.get(), std::vector<ConfigBackup>{});
    EXPECT_TRUE(work.empty());
}

TEST_F(SettingsWindowModelTest, BackUpNowOfAFileFromANewerVersionTakesNoBackup) {
    { std::ofstream(primary(), std::ios::trunc) << R"({"schemaVersion":5})"; }

    norvane::CoreTypes::ScopedLogCapture log;
    model->backUpNow();
    settle();

    EXPECT_EQ(backupOutcome(), "That did not work: unsupportedSchemaVersion(5)");
    // A configuration that cannot be read must not be copied under today's date, so the folder
    // stays empty or missing, both of which count as 0.
    EXPECT_EQ(filesIn(temp.path() / "Backups"), 0U);
    // In the log too, for a support bundle.
    EXPECT_TRUE(log->contains("app", norvane::CoreTypes::LogLevel::error,
                              "backing up failed: unsupportedSchemaVersion(5)"));
}

// Where config.json is there but cannot be read, a load hands over the older
// configuration of its backup copy: backing that up under today's date, and
// pruning a backup for it, would claim it to be the present one.
/// A window over a store whose file calls can be made to fail, with a full
/// set of dated backups.
struct FaultyStoreHarness {
    FaultyStoreHarness() {
        // Fills the folder up to the limit, a minute apart, so one more backup would push out an
        // old one and the list would show it.
        for (std::size_t i = 0; i < ConfigBackupStore::generations; ++i) {
            (void)h.backups.take(Config{});
            h.clock->advance(60);
        }
    }
    // The configuration lies in this harness's own folder, while the backups are in h.temp.
    // h.primary() would name a file that does not exist.
    fs::path primary() const { return folder.path() / "config.json"; }

    norvane::testing::TempFolder folder;
    std::shared_ptr<Persistence::testing::FaultyFileOperations> files =
        std::make_shared<Persistence::testing::FaultyFileOperations>();
    ModelHarness h{std::make_shared<Persistence::ConfigStore>(
        folder.path(), Persistence::SchemaMigrator::standard(), files)};
};

TEST(SettingsWindowModelBackups, BackUpNowTakesNothingWhileTheCurrentFileCannotBeRead) {
    using Persistence::testing::FileOp;
    FaultyStoreHarness faulty;
    auto& h = faulty.h;
    const auto& files = faulty.files;
    // The file holds a later configuration than its backup copy.
    h.files->update([](Config& c) { c.groups[0].name = "Latest"; });
    const auto backupsBefore = h.backups.list();
    const fs::path primary = faulty.primary();
    const std::string before = bytes(primary);
    // What a user who is not root gets after `chmod 000 config.json`.
    files->fail(FileOp::read, EACCES, "config.json");

    h.model->backUpNow();
    h.settle();
    EXPECT_EQ(h.backupOutcome(),
              "That did not work: writeFailed(reason: \"config.json could not be read: "
              "Permission denied\")");
    EXPECT_EQ(h.backups.list(), backupsBefore) << "nothing taken, nothing pruned";
    EXPECT_EQ(bytes(primary), before);

    // Readable again: what it holds is backed up.
    files->clearFailures();
    h.model->backUpNow();
    h.settle();
    EXPECT_EQ(h.backupOutcome(), "Backed up.");
    // "Latest" is in config.json alone, so finding it shows that the backup came from there and
    // not from the older copy.
    EXPECT_EQ(names(h.backups.read(h.model->backupList().front().url).groups),
              (std::vector<std::string>{"Latest", "Sofa"}));
}

// A restore whose save fails (a support folder made read-only) takes no
// backup and prunes none, as Back Up Now takes none where it cannot read.
TEST(SettingsWindowModelBackups, ARestoreThatIsNotSavedTakesAndPrunesNothing) {
    using Persistence::testing::FileOp;
    FaultyStoreHarness faulty;
    auto& h = faulty.h;
    const auto& files = faulty.files;
    const auto backupsBefore = h.backups.list();
    const fs::path primary = faulty.primary();
    const std::string before = bytes(primary);
    // Just the temporary file that a save writes first is refused. Reading goes on working, so the
    // restore gets as far as its save.
    files->fail(FileOp::create, EACCES, ".config.json.tmp-*");

    h.model->restore(backupsBefore.back());
    h.settle();
    // The test does not know how the temporary file's name ends, so just the start of the text is
    // compared.
    EXPECT_EQ(h.backupOutcome().rfind("That did not work: writeFailed(reason: \"could not create "
                                      ".config.json.tmp-",
                                      0),
              0U)
        << h.backupOutcome();
    EXPECT_EQ(h.backups.list(), backupsBefore) << "nothing taken, nothing pruned";
    EXPECT_EQ(bytes(primary), before);

    // Saved: the configuration it replaced is kept, the oldest other goes.
    files->clearFailures();
    h.model->restore(backupsBefore.back());
    h.settle();
    EXPECT_EQ(h.backupOutcome(), "Restored. Your previous configuration was backed up first.");
    const auto after = h.backups.list();
    ASSERT_EQ(after.size(), ConfigBackupStore::generations);
    // The configuration before the restore had these two groups; the restored backup was an empty
    // Config.
    EXPECT_EQ(names(h.backups.read(after.front().url).groups),
              (std::vector<std::string>{"Desk", "Sofa"}));
}

// Backups dated after the clock (one that once ran ahead): each new one is
// the oldest by name, yet what the window says it kept is kept.
TEST_F(SettingsWindowModelTest, WithBackupsDatedAfterTheClockEachNewOneIsKept) {
    // 3.0e8 seconds are about nine and a half years. The backups made here fill the folder up to
    // the limit with dates later than the clock will show afterwards.
    clock->set(kModelNow.adding(3.0e8));  // 2033
    for (std::size_t i = 0; i < ConfigBackupStore::generations; ++i) {
        (void)backups.take(Config{});
        clock->advance(60);
    }
    clock->set(kModelNow);
    // Tells the new backups from the others by date: less than kModelNow plus 3.0e8 is new. The
    // order of list(), newest first, is kept.
    const auto newOnes = [&] {
        std::vector<std::string> found;
        for (const auto& backup : backups.list()) {
            if (backup.takenAt < kModelNow.adding(3.0e8)) {
                found.push_back(backup.url.filename().string());
            }
        }
        return found;
    };

    // By date the new backup is the oldest of all in a full folder. Pruning by date alone would
    // remove the very file just taken, while the window says "Backed up."
    model->backUpNow();
    settle();
    EXPECT_EQ(backupOutcome(), "Backed up.");
    EXPECT_EQ(newOnes(), std::vector<std::string>{ConfigBackupStore::fileName(kModelNow)});

    const Config present = files->load().config;
    clock->advance(60);
    // The front of the list is one of the backups dated ahead, which holds an empty Config. The
    // backup taken first must hold present, with Desk and Sofa.
    model->restore(model->backupList().front());
    settle();
    EXPECT_EQ(backupOutcome(), "Restored. Your previous configuration was backed up first.");
    const auto kept = newOnes();
    // Whether the first of the new backups survived the second pruning is left open; the one taken
    // for the restore must be there, and it is the newer, so it comes first.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), ConfigBackupStore::fileName(kModelNow.adding(60)));
    EXPECT_EQ(backups.read(backups.directory() / kept.front()), present);
    EXPECT_EQ(backups.list().size(), ConfigBackupStore::generations);
}

// A folder that cannot be read is no folder without backups; the window says
// so until a listing reads it again.
TEST_F(SettingsWindowModelTest, AFolderThatCannotBeListedSaysSoUntilItCanBe) {
    (void)backups.take(files->load().config);
    const fs::path folder = backups.directory();
    // The folder is moved aside and a plain file takes its name. The path exists, so the listing
    // fails with "Not a directory" and cannot pass for a folder that was never made.
    fs::rename(folder, temp.path() / "Elsewhere");
    { std::ofstream(folder) << "a file, not a folder"; }

    model->refreshBackups();
    settle();
    // An empty list alone looks the same as having no backups; backupListFailure is what tells the
    // two apart.
    EXPECT_EQ(model->listedBackups.get(), std::vector<ConfigBackup>{});
    ASSERT_TRUE(model->backupListFailure.get().has_value());
    // The path is shown as the error writes a text, escapes and all.
    EXPECT_EQ(model->backupListFailure.get()->resolved(),
              "The backups could not be listed: " +
                  PersistenceError::unreadable("could not look in " + folder.string() +
                                               ": Not a directory")
                      .description());

    fs::remove(folder);
    fs::rename(temp.path() / "Elsewhere", folder);
    model->refreshBackups();
    settle();
    EXPECT_EQ(model->backupListFailure.get(), std::nullopt);
    EXPECT_EQ(model->backupList().size(), 1U);
}

// The support folder a link (a moved home, a dotfiles manager) whose target
// goes away while the window shows: the backups section says they cannot be
// listed, not "No backups yet", until the target is back.
TEST_F(SettingsWindowModelTest, ASupportFolderLinkedToAFolderThatIsAwaySaysSoUntilItIsBack) {
    (void)backups.take(files->load().config);
    const fs::path support = temp.path();
    const fs::path target = support.string() + ".target";
    fs::rename(support, target);
    fs::create_symlink(target, support);
    model->refreshBackups();
    settle();
    ASSERT_EQ(model->backupList().size(), 1U);

    // The link stays but leads nowhere. To a plain look the folder is just missing, as on a first
    // run, so the error has to name the link and its target.
    fs::rename(target, support.string() + ".away");
    model->refreshBackups();
    settle();
    EXPECT_EQ(model->listedBackups.get(), std::vector<ConfigBackup>{});
    ASSERT_TRUE(model->backupListFailure.get().has_value());
    EXPECT_EQ(model->backupListFailure.get()->resolved(),
              "The backups could not be listed: " +
                  PersistenceError::unreadable("could not look in " +
                                               backups.directory().string() +
                                               ": No such file or directory (" +
                                               support.string() + " is a link to " +
                                               target.string() + ")")
                      .description());

    fs::rename(support.string() + ".away", target);
    model->refreshBackups();
    settle();
    EXPECT_EQ(model->backupListFailure.get(), std::nullopt);
    EXPECT_EQ(model->backupList().size(), 1U);
    // Removes the link and not what it points to, then puts the real folder back under the path
    // that TempFolder owns.
    fs::remove(support);
    fs::rename(target, support);
}

TEST_F(SettingsWindowModelTest, ARestoreThatCannotReadOrBackUpLeavesTheFileAsItWas) {
    const std::string before = bytes(primary());

    // A backup that does not read.
    fs::create_directories(temp.path() / "Backups");
    const fs::path garbled = temp.path() / "Backups" / ConfigBackupStore::fileName(Date{1});
    { std::ofstream(garbled) << "not json"; }
    model->restore(ConfigBackup{garbled, Date{1}, 0});
    settle();
    EXPECT_EQ(backupOutcome().rfind("That did not work: unreadable(reason: ", 0), 0U)
        << backupOutcome();
    EXPECT_EQ(bytes(primary()), before);
    // The garbled file is still the one entry: a backup that cannot be read leads to no backup of
    // the present configuration either.
    EXPECT_EQ(filesIn(temp.path() / "Backups"), 1U);

    // A good backup, but the present state cannot be backed up first.
    const ConfigBackupStore elsewhere(temp.path() / "Elsewhere");
    const fs::path good = elsewhere.take(Config{});
    // A plain file in place of the folder makes taking a backup fail, while the good backup lies
    // elsewhere and can be read.
    fs::remove_all(temp.path() / "Backups");
    { std::ofstream(temp.path() / "Backups") << "a file, not a folder"; }
    model->restore(ConfigBackup{good, kModelNow, 0});
    settle();
    EXPECT_EQ(backupOutcome().rfind("That did not work: writeFailed(reason: ", 0), 0U)
        << backupOutcome();
    EXPECT_EQ(bytes(primary()), before);
}

TEST_F(SettingsWindowModelTest, ARestoreBacksUpFirstAndKeepsTheSettingsAndTheActiveGroup) {
    model->backUpNow();
    settle();
    const ConfigBackup backup = model->backupList().front();
    // Since then: a group was added and made active, and a setting changed.
    const DisplayGroup desk = group(1, "Desk");
    const DisplayGroup gamer = group(3, "Gamer", kModelNow);
    files->update([&](Config& c) {
        c.groups.push_back(gamer);
        c.activeGroupID = gamer.id;
        c.settings.launchAtLogin = true;
    });
    const Config present = files->load().config;
    clock->advance(60);

    model->restore(backup);
    EXPECT_EQ(files->load().config, present) << "nothing restored on the main thread";
    settle();

    EXPECT_EQ(backupOutcome(), "Restored. Your previous configuration was backed up first.");
    const auto list = model->backupList();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(backups.read(list.front().url), present) << "the newest backup is the one before";
    const Config restored = files->load().config;
    EXPECT_EQ(names(restored.groups), (std::vector<std::string>{"Desk", "Sofa"}));
    EXPECT_EQ(restored.groups[0], desk) << "an unchanged group keeps its date";
    // Gamer is not in the backup, so the restore leaves a deletion mark with its own time, a
    // minute after Gamer's date. Without it the next sync could bring Gamer back from the cloud.
    EXPECT_EQ(restored.deletedGroups, (std::map<Uuid, Date>{{gamer.id, clock->now()}}));
    // The active group's id and the settings come from the present configuration, not the backup,
    // even though the group Gamer is gone from the list.
    EXPECT_EQ(restored.activeGroupID, gamer.id);
    EXPECT_TRUE(restored.settings.launchAtLogin);
}

TEST_F(SettingsWindowModelTest, ARestoreSurvivesTheNextCloudSyncAndReachesTheOtherMacs) {
    const DisplayGroup desk = group(1, "Desk");
    const DisplayGroup sofa = group(2, "Sofa");
    const DisplayGroup old = group(3, "Old");
    files->update([&](Config& c) { c.groups = {desk, sofa, old}; });
    const auto coordinator = makeCoordinator();
    coordinator->syncNow();
    model->backUpNow();
    settle();
    const ConfigBackup backup = model->backupList().front();

    // Later Desk is renamed, Old deleted and Gamer made; the cloud has it too.
    clock->advance(3600);
    DisplayGroup deskV2 = desk;
    deskV2.name = "Desk v2";
    deskV2.modifiedAt = DisplayGroup::stamp(*clock);
    files->update([&](Config& c) {
        c.groups = {deskV2, sofa, group(4, "Gamer", DisplayGroup::stamp(*clock))};
        c.deletedGroups = {{old.id, DisplayGroup::stamp(*clock)}};
    });
    coordinator->syncNow();
    clock->advance(3600);

    model->restore(backup);
    settle();
    ScopedLogCapture capture;
    coordinator->syncNow();

    // The remote 3 are Desk v2, Sofa and Gamer. The merged 3 are Desk, Sofa and Old, and the 2
    // tombstones belong to Old and Gamer. "local unchanged" shows that no remote copy won over a
    // restored one.
    EXPECT_EQ(capture->messages("app"),
              (std::vector<std::string>{"cloud sync: remote 3 groups, merged 3 groups and 2 "
                                        "tombstones; local unchanged, published"}));
    EXPECT_EQ(names(files->load().config.groups),
              (std::vector<std::string>{"Desk", "Sofa", "Old"}));
    EXPECT_EQ(names(ubiquitous->shared()->groups),
              (std::vector<std::string>{"Desk", "Sofa", "Old"}));
}

// Restored in the same second as the rename and the deletion it undoes, both
// published already: the restored copies are still the later changes.
TEST_F(SettingsWindowModelTest, ARestoreInTheSecondOfWhatItUndoesStillWins) {
    const DisplayGroup desk = group(1, "Desk");
    const DisplayGroup old = group(3, "Old");
    files->update([&](Config& c) { c.groups = {desk, old}; });
    const auto coordinator = makeCoordinator();
    model->backUpNow();
    settle();
    const ConfigBackup backup = model->backupList().front();

    // 3600.2 and, after the 0.5 below, 3600.7 lie in the same second, so the clock alone would
    // give the restore the same stamp as the rename and the deletion.
    clock->advance(3600.2);
    const Date second = DisplayGroup::stamp(*clock);
    DisplayGroup renamed = desk;
    renamed.name = "Den";  // sorts before "Desk", so it would win a tie
    renamed.modifiedAt = second;
    files->update([&](Config& c) {
        c.groups = {renamed};
        c.deletedGroups = {{old.id, second}};
    });
    coordinator->syncNow();
    clock->advance(0.5);
    model->restore(backup);
    settle();
    coordinator->syncNow();

    const Config restored = files->load().config;
    EXPECT_EQ(names(restored.groups), (std::vector<std::string>{"Desk", "Old"}));
    for (const auto& g : restored.groups) {
        // A stamp equal to the published one would be a tie, so the restored copies are dated one
        // second past it, a little ahead of the clock.
        EXPECT_EQ(g.modifiedAt, second.adding(1)) << g.name;
    }
    EXPECT_EQ(names(ubiquitous->shared()->groups), (std::vector<std::string>{"Desk", "Old"}));
}

// Saved twice in one second, a group is dated a second ahead of the clock. A
// restore in that same second that removes it, on the machine that published
// that copy or on another holding it, still outdates the copy.
TEST(SettingsWindowModelRestore, RemovesAGroupDatedAheadOfTheClockForGood) {
    for (const bool onTheOther : {false, true}) {
        SCOPED_TRACE(onTheOther ? "saved on the other machine" : "saved on this machine");
        ModelHarness h;
        h.model->backUpNow();
        h.settle();
        // Taken before Gamer exists, so restoring it has to remove Gamer.
        const ConfigBackup backup = h.model->backupList().front();
        const DisplayGroup gamer = group(3, "Gamer");
        h.files->update([&](Config& c) { c.groups.push_back(gamer); });
        norvane::testing::TempFolder elsewhere;
        // Stands for a second machine: its own configuration file and backups, with the cloud
        // store, the queue and the clock shared.
        const auto other = std::make_shared<Persistence::ConfigStore>(elsewhere.path());
        const auto here = h.makeCoordinator();
        const auto there = testing::makeCoordinator(other, h.ubiquitous, h.center,
                                                    ConfigBackupStore(elsewhere.path() / "Backups"),
                                                    h.settings, h.mainQueue, h.clock);
        here->syncNow();
        there->syncNow();

        const auto saver = onTheOther ? std::shared_ptr<ConfigStoring>(other) : h.files;
        h.clock->advance(3600.2);
        const Date second = DisplayGroup::stamp(*h.clock);
        DisplayGroup saved = gamer;
        // The first save falls at 0.2 past the second and is dated with that second; the other, at
        // 0.4, has to be later than the first and so gets the second after it. save() sets the
        // date, as the test does not touch modifiedAt.
        for (int n = 1; n <= 2; ++n) {
            saved.name = "Gamer " + std::to_string(n);
            AppConfigContext(saver, std::nullopt, {}, {}, h.clock).save(saved);
            h.clock->advance(0.2);
        }
        // Checks the premise: by now the clock is at 0.6 past the second, while the group is dated
        // 0.4 ahead of it.
        ASSERT_EQ(saver->load().config.groups.back().modifiedAt, second.adding(1));
        (onTheOther ? there : here)->syncNow();
        (onTheOther ? here : there)->syncNow();
        ASSERT_EQ(h.files->load().config.groups.back().name, "Gamer 2");

        // The deletion mark has to be later than a group dated ahead of the clock. A mark with the
        // clock's own second would lose to the copy, and Gamer would return.
        h.model->restore(backup);
        h.settle();
        // here publishes the removal, there takes it up, and the second pass of here would bring
        // in anything that there had put back into the cloud.
        here->syncNow();
        there->syncNow();
        here->syncNow();

        const std::vector<std::string> restored{"Desk", "Sofa"};
        EXPECT_EQ(names(h.files->load().config.groups), restored) << "back on this machine";
        EXPECT_EQ(names(other->load().config.groups), restored) << "back on the other machine";
        EXPECT_EQ(names(h.ubiquitous->shared()->groups), restored) << "back in the cloud";
    }
}

// MARK: Texts

TEST(SettingsDateTexts, ShowTheSyncStatusAndABackupInTheLocalesStyle) {
    const SettingsDateTexts texts(TimeLocale::enUS(), 0);
    // 2026-12-13 08:34:56 UTC.
    const Date at = Date::fromUnixSeconds(1797150896);

    const auto synced = texts.syncStatus(CloudSyncAvailability::available(), at);
    EXPECT_EQ(synced.text.resolved(), "Last synced 8:34\u202FAM");
    EXPECT_FALSE(synced.isWarning);
    EXPECT_EQ(texts.syncStatus(std::nullopt, std::nullopt),
              (SyncStatusLine{LocalizableText("Not synced yet"), false}));
    // The date of the last sync is known here too, but being unavailable takes precedence and is
    // shown as a warning.
    EXPECT_EQ(
        texts.syncStatus(CloudSyncAvailability::unavailable("No account."), at),
        (SyncStatusLine{LocalizableText("iCloud is unavailable: %@", {"No account."}), true}));

    const auto row = texts.backupRow(ConfigBackup{"config.json", at, 3});
    // key() is the pattern with its placeholders, before the date and the count are filled in;
    // resolved() is the text that is shown.
    EXPECT_EQ(row.key(), "%@ \u00B7 %lld groups");
    EXPECT_EQ(row.resolved(), "Dec 13, 2026, 8:34\u202FAM \u00B7 3 groups");
}

}  // namespace
}  // namespace norvane::Composition
