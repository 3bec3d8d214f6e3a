// The settings window over its real model and a configuration file in a
// temporary folder: the frame, the General tab's rows and their bindings,
// the problems that end both tabs, and what assistive technology is told.

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "Automation/Views/HotkeyRecorderView.hpp"
#include "Composition/Views/Settings/AdvancedSettingsTab.hpp"
#include "Composition/Views/Settings/DirectoryPanel.hpp"
#include "Composition/Views/Settings/SettingsProblemsSection.hpp"
#include "Composition/Views/Settings/SettingsRows.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CompositionTests/CompositionTestSupport.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "Persistence/ConfigStore.hpp"
#include "TestSupport/CloudTestSupport.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::Composition::Views {
namespace {

using namespace norvane::CoreTypes;
namespace fs = std::filesystem;
using norvane::Composition::testing::namedGroup;
using norvane::testing::click;

// The wordings are written out in full, so a changed text fails here. Both the tests of the
// visible rows and the test of the accessible descriptions compare with these constants.
const QString kOpenAtLoginHelp =
    QStringLiteral("Your groups and shortcuts are ready before you sit down.");
const QString kConfirmHelp = QStringLiteral(
    "Worth turning on when you drive this Mac remotely: a wrong switch costs you the session.");
const QString kBrightnessHelp =
    QStringLiteral("Needs accessibility permission, which macOS asks for in System Settings.");
const QString kSleepHelp = QStringLiteral(
    "Works in any app, on any screen. Any key wakes them, and your arrangement is untouched.");
const QString kUpdatesHelp = QStringLiteral(
    "Asks the site once a day whether a newer version exists. Nothing is downloaded or "
    "installed without you asking for it.");

// Stands in for the updater: a fixed answer to whether checking is possible, and a count of the
// checks asked for.
class FakeUpdates final : public UpdateProviding {
public:
    explicit FakeUpdates(bool canCheck) : canCheck(canCheck) {}
    [[nodiscard]] bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }

    bool canCheck;
    int checks = 0;
};

/// The configuration file, whose saves can be made to fail.
class FailingStore final : public ConfigStoring {
public:
    explicit FailingStore(const fs::path& folder) : file(folder) {}
    ConfigLoadOutcome load() override { return file.load(); }
    // The throw comes before the file is touched, so a failed save leaves the last good
    // configuration on disk for the tests to compare with.
    void save(const Config& config) override {
        if (failure) {
            throw *failure;
        }
        file.save(config);
    }

    Persistence::ConfigStore file;
    // Stays in force until it is reset, so each save in between fails the same way. Loading is not
    // affected.
    std::optional<PersistenceError> failure;
};

// Stands in for the diagnostics export. It only hands back a path inside the folder it was given
// and writes no zip file.
class FakeExporter final : public DiagnosticsExporting {
public:
    fs::path exportBundle(const fs::path& folder) override {
        // Counted before the failure is thrown, so a failed export counts as well. One good and
        // one failed export give 2.
        ++calls;
        if (failure) {
            throw *failure;
        }
        return folder / "Norvane-Diagnostics-2024-05-01-123456.zip";
    }

    std::optional<DiagnosticsError> failure;
    int calls = 0;
};

// What a test may vary before the model exists. The order of the fields matters: some tests fill
// in the version and canCheck by position, others name a single field and keep the defaults of the
// rest.
struct Options {
    std::optional<std::string> version = "1.4.2";
    bool canCheck = true;
    bool sharing = false;
    bool backups = true;
    /// Asks through the real folder panel.
    bool panel = false;
};

/// The model over the file, a manual main queue, and the window the
/// presenter makes around a settings view.
struct Harness {
    // Sets up in a fixed order: the configuration goes to disk, the settings store reads it, the
    // model is made over both, and the window comes last because its view needs the model. The
    // functions handed to the model capture this harness, so it must stay where it was built.
    explicit Harness(Options options = {})
        : updates(std::make_shared<FakeUpdates>(options.canCheck)) {
        Config config;
        config.settings.loginWindowService = LoginWindowServiceConsent::declined;
        config.settings.syncGroupsToICloud = options.sharing;
        // Saved before the reload, so that the settings store begins with the values chosen here:
        // the login window service declined, and sharing as the options say.
        store->save(config);
        settings->reload();
        // Reported as available from the start, since an unreachable command line tool would put a
        // row in the problems section of each test.
        status->isCLIAvailable.set(true);
        model = SettingsWindowModel::make(
            {.settings = settings,
             .status = status,
             .diagnostics = exporter,
             .updates = updates,
             .version = options.version,
             .backups = options.backups ? std::optional(backups) : std::nullopt,
             .sync = nullptr,
             .configStore = store,
             .chooseDirectory = options.panel
                                    ? SettingsWindowModel::ChooseDirectory(presentDirectoryPanel)
                                    : [this] { return chosen; }},
            {.mainQueue = mainQueue,
             .executor = [this](std::function<void()> task) { work.push_back(std::move(task)); },
             .wallClock = clock,
             .utcOffsetSeconds = 0});
        openWindow();
    }

    // Can be called again to open a second window over the same model. The builder points view at
    // the new view, and assigning window then destroys the earlier window, so pointers into the
    // old view must not be used afterwards.
    void openWindow() {
        window = WindowPresenter::makeWindow(WindowPresenting::settingsTitle().resolved(),
                                             WindowPresenting::kSettingsSize, false,
                                             [this] { return view = new SettingsView(model); });
    }

    // Reads the file itself, past the settings store and past the failure switch, so it tells what
    // was really written.
    [[nodiscard]] AppSettings stored() const { return store->file.load().config.settings; }
    [[nodiscard]] AdvancedSettingsTab& advanced() const { return *view->advanced(); }
    [[nodiscard]] LibrarySection& library() const { return *view->advanced()->library(); }
    /// Shows the window on the Advanced tab.
    void showAdvanced() {
        // The tab is selected while the window is still hidden, so the window appears with the
        // Advanced tab already current.
        model->selectedTab.set(SettingsTab::advanced);
        norvane::testing::showActive(window.get());
    }
    /// Runs the export handed off, then the main queue.
    void runWork() {
        // Takes the whole batch out before running it. A task that hands off more work then adds
        // to a fresh vector instead of the one being looped over, and that work waits for the next
        // call.
        for (auto& task : std::exchange(work, {})) {
            task();
        }
        mainQueue->drain();
    }
    /// Runs handed-off work (listings, backups, restores, exports) and the
    /// main queue until neither has any left.
    void settle() {
        // Draining the main queue can hand off new work, such as a listing after a backup, and
        // that work can post to the queue again. One pass is therefore not enough, and the loop
        // goes on until both are empty.
        while (!work.empty() || mainQueue->pending() > 0) {
            runWork();
        }
    }
    // Builds the coordinator over the harness's own store, cloud store and clock, so a test steers
    // a sync by changing those.
    std::shared_ptr<CloudSyncCoordinator> makeCoordinator() {
        return Composition::testing::makeCoordinator(store, ubiquitous, center, backups, settings,
                                                     mainQueue, clock);
    }
    /// The listed backups' texts, top to bottom.
    [[nodiscard]] std::vector<std::string> listed() const {
        // Reads the labels of the rows rather than the model, so the result is what the section
        // displays at that moment, even while a newer listing is still waiting.
        std::vector<std::string> texts;
        for (const QWidget* row : library().backupRows()) {
            texts.push_back(LibrarySection::backupTextOf(row)->text().toStdString());
        }
        return texts;
    }
    // Parses the raw file, for tests that care how a setting is spelled on disk and not only that
    // it loads back as the same value.
    [[nodiscard]] nlohmann::json storedJSON() const {
        std::ifstream in(folder.path() / "config.json");
        return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    // Declared first because the store, the backups and the chosen folder take their paths from
    // it. Members are built in this order and destroyed in reverse, so the folder also outlives
    // them.
    norvane::testing::TempFolder folder;
    std::shared_ptr<FailingStore> store = std::make_shared<FailingStore>(folder.path());
    // Works over the failing store and not the file inside it, so a failure set by a test reaches
    // the saves made by the settings.
    std::shared_ptr<SettingsStore> settings =
        std::make_shared<SettingsStore>(store, std::make_shared<SettingsSnapshot>());
    std::shared_ptr<AppStatus> status = std::make_shared<AppStatus>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeUpdates> updates;
    std::shared_ptr<FakeExporter> exporter = std::make_shared<FakeExporter>();
    /// 2024-05-01 12:34:56 UTC.
    std::shared_ptr<ManualWallClock> clock =
        std::make_shared<ManualWallClock>(Date::fromUnixSeconds(1714566896));
    // Shares the manual clock, which has to be declared above it. Advancing the clock therefore
    // changes the date of the next backup.
    Persistence::ConfigBackupStore backups{folder.path() / "Backups",
                                           [c = clock] { return c->now(); }};
    std::shared_ptr<Composition::testing::MemoryUbiquitousStore> ubiquitous =
        std::make_shared<Composition::testing::MemoryUbiquitousStore>();
    std::shared_ptr<Platform::NotificationCenter> center =
        std::make_shared<Platform::NotificationCenter>();
    std::optional<fs::path> chosen = folder.path();
    // Tasks the model handed off, in order. Nothing runs them until runWork or settle does.
    std::vector<std::function<void()>> work;
    std::shared_ptr<SettingsWindowModel> model;
    std::unique_ptr<QWidget> window;
    // Not owned here: it points to the view built for the current window and is good only as long
    // as that window.
    SettingsView* view = nullptr;
};

/// The row's title as the eye reads it: its title label, or the button a
/// button row is.
QString titleOf(const QWidget* row) {
    // Tries the row itself, then a titled row nested inside it, and a button's text only at the
    // end. The order matters for the shortcut row, which holds buttons too: taking the button
    // first would read "Record Shortcut" instead of "Sleep all displays".
    if (const auto* titled = dynamic_cast<const SettingsRow*>(row)) {
        return titled->title();
    }
    // SettingsRow declares no meta-object of its own, so findChild cannot tell it.
    for (const QWidget* child : row->findChildren<QWidget*>()) {
        if (const auto* titled = dynamic_cast<const SettingsRow*>(child)) {
            return titled->title();
        }
    }
    if (const auto* button = row->findChild<QPushButton*>()) {
        return button->text();
    }
    return {};
}

// A row reduced to its two texts, so whole cards can be compared at once. A row without a help
// label has an empty help text.
struct Row {
    QString title;
    QString help;
    bool operator==(const Row&) const = default;
    // GoogleTest finds this by argument lookup and uses it to print rows that differ; without it a
    // mismatch would be shown as raw bytes.
    friend void PrintTo(const Row& row, std::ostream* out) {
        *out << '"' << row.title.toStdString() << "\" / \"" << row.help.toStdString() << '"';
    }
};

/// The General tab's shown rows, section by section, without the problems.
std::vector<std::vector<Row>> shownRows(const GeneralSettingsTab& tab) {
    std::vector<std::vector<Row>> sections;
    const auto all = tab.sections();
    // Stops one short of the end because the problems are the last section, which another test
    // checks. There has to be at least one section for the subtraction to hold.
    for (auto it = all.begin(); it != all.end() - 1; ++it) {
        // isHidden asks whether the section itself was hidden, not whether it is on screen, so
        // this also works for a window that was never shown.
        if ((*it)->isHidden()) {
            continue;
        }
        std::vector<Row> rows;
        for (const QWidget* row : (*it)->rows()) {
            if (!row->isHidden()) {
                const auto* help = helpTextOf(row);
                rows.push_back({titleOf(row), help != nullptr ? help->text() : QString()});
            }
        }
        sections.push_back(rows);
    }
    return sections;
}

/// The problem section's header and rows as shown, or nothing when hidden.
std::vector<QString> shownProblems(const SettingsProblemsSection& section, const QWidget& root) {
    // Asks whether the section would be seen if root were shown. That allows checking the page of
    // a tab that is not current, when its own page is passed as root.
    if (!section.isVisibleTo(&root)) {
        return {};
    }
    // The header comes first, so a section with two messages gives three lines.
    std::vector<QString> lines{section.headerLabel()->text()};
    for (const QString& message : section.messages()) {
        lines.push_back(message);
    }
    return lines;
}

// Measured against root, so with the window as root a label on the tab that is not current counts
// as not shown. A caller has to switch tabs to look at both.
bool anyShownLabel(const QWidget& root, const QString& text) {
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
        return label->text() == text && label->isVisibleTo(&root);
    });
}

// Runs without showing the window: the size, the tabs and the rows have to be right as soon as it
// is built.
TEST(SettingsView, FrameTabsAndTheGeneralRowsInOrder) {
    Harness h;
    EXPECT_EQ(h.window->windowTitle(), QStringLiteral("Norvane Settings"));
    EXPECT_EQ(h.window->size(), QSize(520, 560));
    ASSERT_EQ(h.view->count(), 2);
    EXPECT_EQ(h.view->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(h.view->tabText(1), QStringLiteral("Advanced"));
    EXPECT_FALSE(h.view->tabIcon(0).isNull());
    EXPECT_FALSE(h.view->tabIcon(1).isNull());
    EXPECT_EQ(h.view->currentIndex(), 0);

    const std::vector<std::vector<Row>> expected{
        {{QStringLiteral("Open at login"), kOpenAtLoginHelp},
         {QStringLiteral("Show group name in the menu bar"), {}},
         {QStringLiteral("Confirm before switching groups"), kConfirmHelp}},
        {{QStringLiteral("Brightness keys control the display under the pointer"), kBrightnessHelp},
         {QStringLiteral("Sleep all displays"), kSleepHelp}},
        {{QStringLiteral("Version"), {}},
         {QStringLiteral("Check for updates automatically"), kUpdatesHelp},
         {QStringLiteral("Check for Updates\u2026"), {}}}};
    EXPECT_EQ(shownRows(*h.view->general()), expected);
    // The first row of the third card is the version, as the comparison above has just
    // established. The casts return null for another kind of widget, so each is asserted before
    // use.
    const auto* version =
        dynamic_cast<const SettingsRow*>(h.view->general()->sections()[2]->rows().front());
    ASSERT_NE(version, nullptr);
    const auto* value = dynamic_cast<const DesignSystem::Views::NVLabel*>(version->control());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("1.4.2"));
    EXPECT_EQ(value->color(), DesignSystem::NVColors::textSecondary);
}

// The version row depends on there being a version, and the two update rows on whether updates can
// be checked. The card goes away only when both are missing.
TEST(SettingsView, TheVersionAndUpdateRowsComeAndGo) {
    const Row version{QStringLiteral("Version"), {}};
    const Row automatic{QStringLiteral("Check for updates automatically"), kUpdatesHelp};
    const Row check{QStringLiteral("Check for Updates\u2026"), {}};
    struct Case {
        Options options;
        // Without a value the whole card is expected to be hidden, which differs from a card that
        // is shown without rows.
        std::optional<std::vector<Row>> third;
    };
    const Case cases[] = {
        {{"1.4.2", true}, std::vector<Row>{version, automatic, check}},
        {{"1.4.2", false}, std::vector<Row>{version}},
        {{std::nullopt, true}, std::vector<Row>{automatic, check}},
        {{std::nullopt, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h(c.options);
        const auto sections = shownRows(*h.view->general());
        // Names the combination in each failure message, since the four cases share the same
        // checks.
        SCOPED_TRACE(c.options.version.value_or("no version") +
                     (c.options.canCheck ? ", can check" : ", cannot check"));
        if (c.third) {
            ASSERT_EQ(sections.size(), 3U);
            EXPECT_EQ(sections[2], *c.third);
        } else {
            EXPECT_EQ(sections.size(), 2U) << "no third card";
        }
    }
}

// Takes each switch through both directions, from click to file and from store to switch, and then
// makes saving fail.
TEST(SettingsView, EachSwitchShowsItsSettingAndAClickWritesOnlyIt) {
    struct Case {
        const char* title;
        // A pointer to the member lets one loop read, flip and compare whichever setting belongs
        // to the switch.
        bool AppSettings::*field;
    };
    const Case cases[] = {
        {"Open at login", &AppSettings::launchAtLogin},
        {"Show group name in the menu bar", &AppSettings::showMenuBarLabel},
        {"Confirm before switching groups", &AppSettings::confirmBeforeSwitch},
        {"Brightness keys control the display under the pointer",
         &AppSettings::interceptBrightnessKeys},
        {"Check for updates automatically", &AppSettings::automaticUpdateChecks},
    };
    Harness h;
    norvane::testing::showActive(h.window.get());
    const auto& switches = h.view->general()->switches();
    // The cases are matched to the switches by position, so the counts must agree before the loop
    // indexes both.
    ASSERT_EQ(switches.size(), std::size(cases));
    for (std::size_t i = 0; i < switches.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        SettingsSwitch* control = switches[i];
        EXPECT_EQ(control->accessibleName(), QString::fromUtf8(c.title));
        // The title belongs to the row's own label; the switch carries it only as its accessible
        // name.
        EXPECT_TRUE(control->text().isEmpty());
        EXPECT_EQ(control->isChecked(), h.settings->settings().*c.field);

        // Starts from what is on disk and flips one field. Comparing the whole settings afterwards
        // also catches a click that changes a neighbouring field.
        AppSettings expected = h.stored();
        expected.*c.field = !(expected.*c.field);
        norvane::testing::click(control);
        h.mainQueue->drain();
        EXPECT_EQ(h.stored(), expected) << "exactly its field was written";
        EXPECT_EQ(control->isChecked(), expected.*c.field);

        // The store's value reaches the switch without a click.
        h.settings->set(c.field, !(expected.*c.field));
        // Setting the field here also puts it back for the next turn: a setting that began as
        // false is true after the click and false again now.
        EXPECT_EQ(control->isChecked(), !(expected.*c.field));
    }

    h.store->failure = PersistenceError::writeFailed("disk full");
    SettingsSwitch* first = switches.front();
    const bool before = first->isChecked();
    // Tried twice because the stored value stays the same throughout. The switch has to fall back
    // after the second failure too, although nothing in the settings has changed since the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        norvane::testing::click(first);
        EXPECT_NE(first->isChecked(), before) << "the click shows at once";
        h.mainQueue->drain();
        EXPECT_EQ(first->isChecked(), before) << "the failed save shows the stored value again";
    }
}

// Records a shortcut, removes it again and checks the file after both steps, then presses the
// update button once.
TEST(SettingsView, TheRecorderWritesTheShortcutAndTheButtonChecksForUpdates) {
    Harness h;
    norvane::testing::showActive(h.window.get());
    auto* recorder = h.view->general()->recorder();
    QPushButton* record = recorder->recordButton();
    EXPECT_EQ(record->accessibleName(), QStringLiteral("Sleep all displays"));
    // The accessible name stays the row's title, so the description has to carry the button's
    // changing text. It is compared again once a shortcut is recorded.
    EXPECT_EQ(record->accessibleDescription(), record->text());

    norvane::testing::click(record);
    // The key press below counts as a shortcut only while recording, so the test ends here if the
    // click did not start it.
    ASSERT_TRUE(recorder->model().isRecording());
    record->setFocus();
    norvane::testing::pressKey(record, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
                               QStringLiteral("K"));
    h.mainQueue->drain();
    // K with Control and Shift is stored as these two numbers. Comparing the dumped object, whose
    // keys come out sorted, also fails on an additional field.
    EXPECT_EQ(h.storedJSON()["settings"]["sleepDisplaysHotkey"].dump(),
              R"({"keyCode":40,"modifiers":768})");
    EXPECT_EQ(record->accessibleDescription(), record->text());

    ASSERT_TRUE(recorder->removeButton()->isVisible());
    norvane::testing::click(recorder->removeButton());
    h.mainQueue->drain();
    // Holds for a stored null and for a missing key alike, since indexing a mutable JSON object
    // adds a null for a key it lacks.
    EXPECT_TRUE(h.storedJSON()["settings"]["sleepDisplaysHotkey"].is_null());
    EXPECT_EQ(record->text(), QStringLiteral("Record Shortcut"));

    norvane::testing::click(h.view->general()->checkForUpdatesButton());
    EXPECT_EQ(h.updates->checks, 1);
}

// Brings up problems from different sources and takes them away again, comparing the two tabs
// along the way.
TEST(SettingsView, BothTabsEndWithTheSameProblemsWhileTheyLast) {
    Harness h;
    norvane::testing::showActive(h.window.get());
    EXPECT_FALSE(anyShownLabel(*h.window, QStringLiteral("Not working")));
    // Each tab has to be made current to be checked, because labels on the other page do not count
    // as shown.
    h.view->setCurrentIndex(1);
    EXPECT_FALSE(anyShownLabel(*h.window, QStringLiteral("Not working")));
    h.view->setCurrentIndex(0);

    h.store->failure = PersistenceError::writeFailed("disk full");
    h.status->isCLIAvailable.set(false);
    norvane::testing::click(h.view->general()->switches().front());
    h.mainQueue->drain();
    // The failed save is listed ahead of the unreachable tool, although the tool's status was
    // changed first. The order is therefore fixed and not that of arrival.
    const std::vector<QString> both{
        QStringLiteral("Not working"),
        QStringLiteral("That setting could not be saved: writeFailed(reason: \"disk full\")"),
        QStringLiteral("nvctl cannot reach the app: its socket is in use.")};
    EXPECT_EQ(shownProblems(*h.view->general()->problems(), *h.view->general()), both);
    EXPECT_EQ(shownProblems(*h.view->advancedProblems(), *h.view->advancedArea()), both);
    const auto sections = h.view->general()->sections();
    EXPECT_EQ(sections.back(), h.view->general()->problems()) << "the problems end the tab";

    // Remembers the widget of the first problem. When the second one goes away the first has to
    // keep its widget rather than be built anew.
    const QWidget* kept = h.view->general()->problems()->rows().front();
    h.status->isCLIAvailable.set(true);
    EXPECT_EQ(shownProblems(*h.view->general()->problems(), *h.view->general()),
              (std::vector<QString>{both[0], both[1]}));
    EXPECT_EQ(h.view->general()->problems()->rows().front(), kept) << "kept by its id";
    h.status->virtualDisplayAvailability.set(
        VirtualDisplayAvailability::unavailable("The display service is not running."));
    // The failed save and the missing virtual displays; the tool's problem has gone in the
    // meantime.
    EXPECT_EQ(h.view->advancedProblems()->messages().size(), 2U);

    h.store->failure.reset();
    // Letting saves through again does not withdraw the failure already reported, so it is
    // dismissed separately.
    h.settings->dismissFailure();
    h.status->virtualDisplayAvailability.set(VirtualDisplayAvailability::available());
    EXPECT_FALSE(anyShownLabel(*h.window, QStringLiteral("Not working")));
}

// Covers three paths: a click on a tab reaches the model, a new view starts from the model, and a
// change in the model moves the view.
TEST(SettingsView, TheTabFollowsTheModelBothWays) {
    Harness h;
    norvane::testing::showActive(h.window.get());
    int notifications = 0;
    const auto seen = h.model->observe([&] { ++notifications; });

    h.view->setCurrentIndex(0);
    h.model->selectedTab.set(SettingsTab::general);
    EXPECT_EQ(notifications, 0) << "writing the tab shown notifies nobody";

    norvane::testing::click(h.view->tabBar(), h.view->tabBar()->tabRect(1).center());
    EXPECT_EQ(h.model->selectedTab.get(), SettingsTab::advanced);
    // Exactly one notification for the click. A view that wrote the tab back while following the
    // model must not cause a second.
    EXPECT_EQ(notifications, 1);
    h.openWindow();
    EXPECT_EQ(h.view->currentIndex(), 1) << "a new view opens on the tab shown last";

    h.model->selectedTab.set(SettingsTab::general);
    EXPECT_EQ(h.view->currentIndex(), 0);
}

// Two problems are switched on first, to make the page taller than the window so that there is
// something to scroll.
TEST(SettingsView, LongHelpTextsWrapWholeAndThePageScrollsOnlyDownwards) {
    Harness h;
    h.status->isCLIAvailable.set(false);
    h.status->virtualDisplayAvailability.set(
        VirtualDisplayAvailability::unavailable("The display service is not running."));
    norvane::testing::showActive(h.window.get());
    QScrollArea* area = h.view->general()->scrollArea();
    QWidget* content = area->widget();
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(content->width(), area->viewport()->width());
    // A page with wrapped text has a height that depends on its width, so the height is asked for
    // at the width the page really has.
    EXPECT_EQ(content->height(), content->heightForWidth(content->width()))
        << "as tall as its wrapped text, no taller";
    EXPECT_GT(content->height(), area->viewport()->height()) << "taller than the window";
    // The scroll range is just the part that does not fit: a page of 900 pixels in a viewport of
    // 500 could scroll by 400.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), content->height() - area->viewport()->height());

    // In the third card the version is row 0, so row 1 is the automatic check, whose help text
    // needs more than one line.
    const auto* updatesRow = h.view->general()->sections()[2]->rows()[1];
    const auto* help = helpTextOf(updatesRow);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), kUpdatesHelp);
    EXPECT_LE(help->width(), 520);
    EXPECT_GE(help->height(), 2 * help->fontMetrics().lineSpacing()) << "several lines";
    // Being several lines high does not prove that the last one fits, so the height is also
    // compared with what the text needs at this width.
    EXPECT_EQ(help->height(), help->heightForWidth(help->width())) << "whole, not cut";
}

// MARK: Advanced tab

const QString kLoginWindowHelp = QStringLiteral(
    "Runs a background service from the moment this Mac starts, so a headless Mac has a display "
    "to log in on. macOS will ask you to allow it. Off unless you ask for it.");
const QString kShareHelp = QStringLiteral(
    "Your groups and their displays sync through iCloud. Which group is active stays on each "
    "Mac.");
const QString kExportHelp = QStringLiteral(
    "Logs, your configuration and the current display layout, as one zip file to attach to an "
    "issue.");

// Keeps hidden rows too, unlike shownRows, so it gives the rows a section holds and not only those
// on display.
std::vector<Row> rowsOf(const SettingsSection& section) {
    std::vector<Row> rows;
    for (const QWidget* row : section.rows()) {
        const auto* help = helpTextOf(row);
        rows.push_back({titleOf(row), help != nullptr ? help->text() : QString()});
    }
    return rows;
}

// Compares the sections from top to bottom, then works the login window switch, whose setting is a
// consent and not a plain on or off.
TEST(SettingsView, TheAdvancedRowsInOrderAndTheLoginWindowSwitch) {
    Harness h;
    h.showAdvanced();
    const auto sections = h.advanced().sections();
    ASSERT_EQ(sections.size(), 4U);
    // The first card goes without a header, which is a null label and not an empty one.
    EXPECT_EQ(sections[0]->headerLabel(), nullptr);
    EXPECT_EQ(rowsOf(*sections[0]),
              (std::vector<Row>{
                  {QStringLiteral("Allow virtual displays"),
                   QStringLiteral("Turning this off releases every virtual display now and stops "
                                  "new ones being created.")},
                  {QStringLiteral("Save arrangement changes automatically"),
                   QStringLiteral("While a group is active, rearranging displays in System "
                                  "Settings updates the group.")},
                  {QStringLiteral("Displays at the login window"), kLoginWindowHelp}}));
    EXPECT_EQ(sections[1]->headerLabel()->text(), QStringLiteral("Library"));
    EXPECT_TRUE(anyShownLabel(*sections[1], kShareHelp));
    EXPECT_EQ(sections[2]->headerLabel()->text(), QStringLiteral("Diagnostics"));
    EXPECT_EQ(h.advanced().exportButton()->text(), QStringLiteral("Export Support Bundle\u2026"));
    EXPECT_EQ(h.advanced().exportHelp()->text(), kExportHelp);
    EXPECT_EQ(sections[3], h.view->advancedProblems());

    // On exactly while the consent is wanted; a click writes the consent.
    SettingsSwitch* login = h.advanced().switches()[2];
    // Off at first because the harness stores the consent as declined.
    EXPECT_FALSE(login->isChecked());
    click(login);
    h.mainQueue->drain();
    EXPECT_EQ(h.storedJSON()["settings"]["loginWindowService"], "wanted");
    EXPECT_TRUE(login->isChecked());
    click(login);
    h.mainQueue->drain();
    // Switching off records a refusal; the setting does not go back to some unanswered state.
    EXPECT_EQ(h.storedJSON()["settings"]["loginWindowService"], "declined");
    EXPECT_FALSE(login->isChecked());
}

// Goes through sharing on and off and the possible ends of a sync, and compares the status row.
// The backup part of the section has to stay the same throughout.
TEST(SettingsView, TheLibraryStatusFollowsSharingAndTheCoordinator) {
    /// 2024-05-01 08:34:56 UTC.
    const Date synced = Date::fromUnixSeconds(1714552496);
    enum class Sync : std::uint8_t { none, unavailable, synced, failedAfterSync };
    struct Case {
        const char* name;
        bool sharing;
        Sync sync;
        // The outer optional separates a hidden status row from one that shows a text.
        std::optional<QString> status;  // none: no status row
        bool warning;
    };
    const std::vector<Case> cases{
        {"sharing off", false, Sync::synced, std::nullopt, false},
        {"no coordinator", true, Sync::none, QStringLiteral("Not synced yet"), false},
        {"unavailable", true, Sync::unavailable,
         QStringLiteral("iCloud is unavailable: Sign in to iCloud to share your groups."), true},
        {"synced", true, Sync::synced, QStringLiteral("Last synced 8:34\u202FAM"), false},
        {"failed pass", true, Sync::failedAfterSync, QStringLiteral("Last synced 8:34\u202FAM"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({.sharing = c.sharing});
        // Set before the sync, because the time of the sync is what the label shows. With a UTC
        // offset of 0, 08:34:56 reads as 8:34 AM.
        h.clock->set(synced);
        h.showAdvanced();
        if (c.sync != Sync::none) {
            if (c.sync == Sync::unavailable) {
                h.ubiquitous->available = Persistence::CloudSyncAvailability::unavailable(
                    "Sign in to iCloud to share your groups.");
            }
            // The coordinator is attached after the tab is already on screen, so the open section
            // has to pick it up.
            h.model->attach(h.makeCoordinator());
            click(h.library().syncNowButton());
            h.mainQueue->drain();
        }
        if (c.sync == Sync::failedAfterSync) {
            // Moves the clock to 09:34:56. If the failed pass were taken for a successful one the
            // label would say 9:34, so the unchanged 8:34 tells the two apart.
            h.clock->advance(3600);
            // Another Mac shared a group, and saving the merge fails.
            Config other;
            other.groups = {namedGroup(9, "Elsewhere")};
            // The other Mac's group gives the pass something to merge and save. Without a save the
            // failure set next would not be met.
            h.ubiquitous->put(other);
            h.store->failure = PersistenceError::writeFailed("disk full");
            click(h.library().syncNowButton());
            h.mainQueue->drain();
        }
        h.settle();
        LibrarySection& library = h.library();
        EXPECT_EQ(library.statusRow()->isVisible(), c.status.has_value());
        EXPECT_EQ(library.syncNowButton()->isVisible(), c.status.has_value());
        if (c.status) {
            EXPECT_EQ(library.statusLabel()->text(), *c.status);
            // The icon appears only when iCloud is unavailable. After a failed pass the section
            // keeps the last good time without a warning.
            EXPECT_EQ(library.statusIcon()->isVisible(), c.warning);
        }
        // The divider, the backup row and the list stay in every case.
        EXPECT_EQ(library.rows().size(), 2U);
        EXPECT_TRUE(library.backUpButton()->isVisible());
        // Compared with the rows instead of a fixed value, so the check holds whether or not a
        // case leaves a backup behind.
        EXPECT_EQ(library.emptyLabel()->isVisible(), library.backupRows().empty());
    }
    // Without a coordinator "Sync Now" does nothing, and says nothing.
    Harness h({.sharing = true});
    h.showAdvanced();
    click(h.library().syncNowButton());
    h.mainQueue->drain();
    EXPECT_EQ(h.library().statusLabel()->text(), QStringLiteral("Not synced yet"));
}

// Follows the list through an empty folder, two backups, a folder that cannot be used, and its
// recovery.
TEST(SettingsView, BackUpNowAddsARowEachTimeAndShowsAFailure) {
    Harness h;
    h.showAdvanced();
    // Until the first listing is in, it is unknown whether there are backups, so the section must
    // not claim that there are none.
    EXPECT_FALSE(h.library().emptyLabel()->isVisible()) << "not before the folder was listed";
    h.settle();
    EXPECT_TRUE(h.library().emptyLabel()->isVisible());
    EXPECT_EQ(h.library().emptyLabel()->text(), QStringLiteral("No backups yet"));
    EXPECT_FALSE(h.library().backupOutcome()->isVisible());

    click(h.library().backUpButton());
    EXPECT_FALSE(h.library().backupOutcome()->isVisible()) << "taken off the main thread";
    h.settle();
    EXPECT_TRUE(h.library().backupOutcome()->isVisible());
    EXPECT_EQ(h.library().backupOutcome()->text(), QStringLiteral("Backed up."));
    // The harness starts at 12:34:56 with a configuration without groups, which gives this text.
    EXPECT_EQ(h.listed(), (std::vector<std::string>{"May 1, 2024, 12:34\u202FPM \u00B7 0 groups"}));
    EXPECT_FALSE(h.library().emptyLabel()->isVisible());

    // 61 seconds lead to 12:35:57, so the second row shows another minute and the order, newest
    // first, can be seen.
    h.clock->advance(61);
    click(h.library().backUpButton());
    h.settle();
    EXPECT_EQ(h.listed(), (std::vector<std::string>{"May 1, 2024, 12:35\u202FPM \u00B7 0 groups",
                                                    "May 1, 2024, 12:34\u202FPM \u00B7 0 groups"}));

    // A folder that cannot be written to.
    fs::remove_all(h.backups.directory());
    // A plain file takes the place of the folder, so both writing a backup and listing the folder
    // fail.
    std::ofstream(h.backups.directory()) << "in the way";
    h.clock->advance(61);
    click(h.library().backUpButton());
    h.settle();
    EXPECT_TRUE(
        h.library().backupOutcome()->text().startsWith(QStringLiteral("That did not work: ")))
        << h.library().backupOutcome()->text().toStdString();
    // A folder that cannot be read lists nothing, and says why in place of
    // "No backups yet"; it is listed again now and then until it can be.
    EXPECT_TRUE(h.library().emptyLabel()->isVisible());
    // The path is shown as the error writes a text, escapes and all.
    EXPECT_EQ(h.library().emptyLabel()->text().toStdString(),
              "The backups could not be listed: " +
                  PersistenceError::unreadable("could not look in " +
                                               h.backups.directory().string() + ": Not a directory")
                      .description());
    QTimer* relist = h.library().relistTimer();
    EXPECT_TRUE(relist->isActive());
    EXPECT_EQ(relist->interval(), LibrarySection::relistInterval);
    // Failing again as before changes nothing the section hears of, yet it
    // goes on asking: the timer really fires here, at once.
    relist->setInterval(0);
    // The first turn shows that the timer fires, the second that it goes on after a listing that
    // failed just like the one before.
    for (int i = 0; i < 2; ++i) {
        const QDeadlineTimer deadline(10000);
        // The timer needs a running event loop to fire. Waiting ends as soon as a listing is
        // handed off, and the ten seconds only keep a broken timer from hanging the test.
        while (h.work.empty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_EQ(h.work.size(), 1U) << "listed again";
        h.settle();
        EXPECT_TRUE(relist->isActive());
    }
    // Stopped before the folder is repaired, so that the listing checked next comes from the
    // single timeout raised below.
    relist->stop();

    // Removes the plain file, so that the backup taken next finds the path free for its folder.
    fs::remove(h.backups.directory());
    (void)h.backups.take(Config{});
    // The signal is private to QTimer and cannot be emitted from outside, so it is raised by name.
    // That saves waiting for an interval.
    QMetaObject::invokeMethod(relist, "timeout");
    h.settle();
    // Only the new backup: the two earlier ones were deleted together with the old folder.
    EXPECT_EQ(h.listed().size(), 1U);
    EXPECT_FALSE(h.library().emptyLabel()->isVisible());
    EXPECT_FALSE(relist->isActive()) << "read again: no more asking";
}

TEST(SettingsView, TheListShowsTheFiveNewestAndRestoresOne) {
    // A model without a backup store and one with an empty folder have to look the same.
    for (const bool store : {false, true}) {
        Harness h({.backups = store});
        h.showAdvanced();
        h.settle();
        EXPECT_TRUE(h.library().emptyLabel()->isVisible()) << store;
        EXPECT_TRUE(h.listed().empty());
    }

    Harness h;
    std::vector<std::string> taken;
    // Takes seven backups one minute apart, from 12:34 to 12:40, holding 0 to 6 groups. The number
    // of groups tells them apart later.
    for (int i = 0; i < 7; ++i) {
        Config config;
        for (int g = 0; g < i; ++g) {
            config.groups.push_back(
                namedGroup(static_cast<std::uint8_t>(g + 1), "Group " + std::to_string(g)));
        }
        (void)h.backups.take(config);
        // Inserted at the front, so taken runs from newest to oldest like the list on screen. The
        // text comes from the model, right after each backup was taken.
        taken.insert(taken.begin(), h.model->backupRow(h.backups.list().front()).resolved());
        h.clock->advance(60);
    }
    h.showAdvanced();
    h.settle();
    EXPECT_EQ(h.listed(), std::vector<std::string>(taken.begin(), taken.begin() + 5));
    EXPECT_EQ(h.listed()[0], "May 1, 2024, 12:40\u202FPM \u00B7 6 groups");

    // The rows hold 6, 5, 4, 3 and 2 groups, so index 2 is the backup with four.
    QWidget* third = h.library().backupRows()[2];
    QPushButton* restore = LibrarySection::restoreButtonOf(third);
    EXPECT_EQ(restore->text(), QStringLiteral("Restore"));
    // The buttons share one label, so the description has to say which backup each of them
    // restores.
    EXPECT_EQ(restore->accessibleDescription().toStdString(), taken[2]);
    click(restore);
    h.settle();
    // Carries out deletions that were put off for the event loop, which does not run here, so the
    // checks below see only what is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(h.library().backupOutcome()->text(),
              QStringLiteral("Restored. Your previous configuration was backed up first."));
    EXPECT_EQ(h.store->file.load().config.groups.size(), 4U) << "the third newest has four";
    ASSERT_EQ(h.listed().size(), 5U);
    // Taken at 12:41, where the clock stood after the loop. It holds the configuration from before
    // the restore, which had no groups.
    EXPECT_EQ(h.listed()[0], "May 1, 2024, 12:41\u202FPM \u00B7 0 groups") << "the safety backup";
    const auto listed = h.listed();
    // The safety backup pushes the others down by one, so the row with 2 groups drops out of the
    // five.
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()),
              std::vector<std::string>(taken.begin(), taken.begin() + 4));
}

// Counts the tasks handed off, as a listing reads the folder and should not happen for a list
// nobody sees.
TEST(SettingsView, TheBackupsAreListedOnlyWhileTheTabIsShown) {
    Harness h;
    (void)h.backups.take(Config{});
    // Setting the outcome serves as a notification from the model; the text itself does not matter
    // here.
    h.model->backupOutcome.set(LocalizableText::verbatim("a notification"));
    EXPECT_TRUE(h.work.empty()) << "not while the window is hidden";

    norvane::testing::showActive(h.window.get());
    EXPECT_TRUE(h.work.empty()) << "not for the General tab";
    h.model->selectedTab.set(SettingsTab::advanced);
    // The listing has been handed off but not run, which is why the rows are still missing on the
    // next line.
    EXPECT_EQ(h.work.size(), 1U) << "when the tab becomes current";
    EXPECT_TRUE(h.listed().empty()) << "the rows follow the listing";
    h.settle();
    EXPECT_EQ(h.listed().size(), 1U);

    h.clock->advance(60);
    (void)h.backups.take(Config{});
    // The backup was taken behind the model's back, so the notification is what makes the section
    // look again.
    h.model->backupOutcome.set(LocalizableText::verbatim("another"));
    h.settle();
    EXPECT_EQ(h.listed().size(), 2U) << "on a notification while shown";

    h.window->hide();
    h.clock->advance(60);
    (void)h.backups.take(Config{});
    h.model->backupOutcome.set(LocalizableText::verbatim("a third"));
    EXPECT_TRUE(h.work.empty());
    // The third backup is on disk, but the rows still come from the last listing made while the
    // window was shown.
    EXPECT_EQ(h.listed().size(), 2U);
    h.window->show();
    EXPECT_EQ(h.listed().size(), 2U) << "the last listing, until the new one is in";
    h.settle();
    EXPECT_EQ(h.listed().size(), 3U) << "when the window is shown";
}

// Goes through an export that works, one that fails and one that is cancelled in the folder panel.
TEST(SettingsView, TheExportButtonWaitsForItsExportAndTheOutcomeShows) {
    Harness h;
    h.showAdvanced();
    h.settle();
    AdvancedSettingsTab& tab = h.advanced();
    EXPECT_FALSE(tab.exportOutcome()->isVisible());

    click(tab.exportButton());
    h.mainQueue->drain();
    // The export is waiting in work at this point, so this is the time between the click and its
    // result.
    EXPECT_FALSE(tab.exportButton()->isEnabled());
    EXPECT_TRUE(tab.exportHelp()->isEnabled()) << "the help text is not dimmed";
    EXPECT_EQ(h.exporter->calls, 0) << "handed off";
    // Clicked again while the first export is pending. The button is disabled, so the click must
    // not queue another.
    click(tab.exportButton());
    h.mainQueue->drain();
    h.settle();
    EXPECT_EQ(h.exporter->calls, 1) << "no second export";
    EXPECT_TRUE(tab.exportButton()->isEnabled());
    EXPECT_TRUE(tab.exportOutcome()->isVisible());
    EXPECT_EQ(tab.exportOutcome()->text(),
              QStringLiteral("Support bundle saved to Norvane-Diagnostics-2024-05-01-123456.zip."));

    h.exporter->failure = DiagnosticsError::exportFailed("no space");
    click(tab.exportButton());
    h.settle();
    EXPECT_TRUE(tab.exportOutcome()->text().startsWith(
        QStringLiteral("The support bundle could not be written: ")))
        << tab.exportOutcome()->text().toStdString();

    // Cancelled: nothing runs.
    h.chosen.reset();
    click(tab.exportButton());
    h.settle();
    // One good and one failed export; the cancelled one does not reach the exporter.
    EXPECT_EQ(h.exporter->calls, 2);
    EXPECT_TRUE(tab.exportButton()->isEnabled());
}

// Checks the real panel's set-up, then cancels it from inside its own event loop.
TEST(SettingsView, TheFolderPanelAsksForOneFolderAndACancelExportsNothing) {
    // A home folder of its own gives the panel a known Downloads folder, so the result does not
    // depend on who runs the test.
    norvane::testing::TempFolder home;
    fs::create_directories(home.path() / "Downloads");
    // Both variables are kept and put back at the end, since the environment is shared with the
    // other tests in this process.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home.path() / ".config").string()));

    const auto panel = makeDirectoryPanel();
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Export Support Bundle\u2026"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
    // Qt's own dialog is a widget, which lets the timer below find it as the active modal widget
    // and reject it.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(panel->isModal());
    // Qt gives the folder without "." or "..", which a TMPDIR may hold.
    EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()),
              (home.path() / "Downloads").lexically_normal());

    // The user cancels: no folder, and no export starts.
    Harness h({.panel = true});
    h.showAdvanced();
    int shown = 0;
    // Set up before the click, because the click does not return until the panel is closed. The
    // timer then fires inside the panel's event loop.
    QTimer::singleShot(0, [&shown] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            ++shown;
            dialog->reject();
        }
    });
    click(h.advanced().exportButton());
    // Proves that the panel really opened. Without it the checks for no export would also pass if
    // the button did nothing.
    EXPECT_EQ(shown, 1);
    h.settle();
    EXPECT_EQ(h.exporter->calls, 0);
    EXPECT_FALSE(h.advanced().exportOutcome()->isVisible());

    qputenv("HOME", oldHome);
    // qgetenv gives a null array for an unset variable and an empty one for an empty value, so a
    // variable that was not set is removed again.
    if (oldConfig.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
}

/// Every element under `node` that is not hidden.
void walk(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
    // Stops at a hidden element without looking at its children, so the page of the other tab adds
    // nothing to the result.
    if (node == nullptr || node->state().invisible) {
        return;
    }
    // Added to what out already holds, parents ahead of their children. A caller that uses the
    // vector again has to clear it first.
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), out);
    }
}

TEST(SettingsView, AssistiveTechnologyHearsANameForEveryControl) {
    Harness h;
    // Creates a problem, so that the section with its warning symbol is on display for the check
    // further down.
    h.status->isCLIAvailable.set(false);
    norvane::testing::showActive(h.window.get());
    std::vector<QAccessibleInterface*> nodes;
    walk(QAccessible::queryAccessibleInterface(h.window.get()), nodes);
    std::map<QAccessible::Role, int> counts;
    std::map<QString, QString> switchDescriptions;
    std::vector<QString> selectedTabs;
    for (QAccessibleInterface* node : nodes) {
        const QAccessible::Role role = node->role();
        // Only the roles a user can operate need a name; labels and containers are passed over.
        if (role != QAccessible::CheckBox && role != QAccessible::PushButton &&
            role != QAccessible::PageTab) {
            continue;
        }
        ++counts[role];
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << "role " << role;
        if (role == QAccessible::PageTab && node->state().selected) {
            selectedTabs.push_back(name);
        }
        if (role == QAccessible::CheckBox) {
            switchDescriptions[name] = node->text(QAccessible::Description);
        }
    }
    EXPECT_EQ(counts[QAccessible::PageTab], 2);
    EXPECT_EQ(selectedTabs, std::vector<QString>{QStringLiteral("General")});
    EXPECT_EQ(counts[QAccessible::CheckBox], 5);
    EXPECT_GE(counts[QAccessible::PushButton], 2);
    // Comparing the whole map also requires that a switch without a help text has an empty
    // description.
    EXPECT_EQ(switchDescriptions,
              (std::map<QString, QString>{
                  {QStringLiteral("Open at login"), kOpenAtLoginHelp},
                  {QStringLiteral("Show group name in the menu bar"), {}},
                  {QStringLiteral("Confirm before switching groups"), kConfirmHelp},
                  {QStringLiteral("Brightness keys control the display under the pointer"),
                   kBrightnessHelp},
                  {QStringLiteral("Check for updates automatically"), kUpdatesHelp}}));

    // The warning symbols are decoration.
    ASSERT_FALSE(h.view->general()->problems()->isHidden());
    // Means something only because the problems are known to be shown: without a symbol on screen
    // the loop would pass for nothing.
    for (QAccessibleInterface* node : nodes) {
        EXPECT_EQ(dynamic_cast<DesignSystem::Views::NVSymbolView*>(node->object()), nullptr);
    }

    // The same over the Advanced tab, with a backup listed.
    (void)h.backups.take(Config{});
    // The window is already on screen, so selecting the tab starts the listing, and settling
    // brings in the backup's row.
    h.model->selectedTab.set(SettingsTab::advanced);
    h.settle();
    nodes.clear();
    walk(QAccessible::queryAccessibleInterface(h.window.get()), nodes);
    switchDescriptions.clear();
    std::map<QString, QString> buttonDescriptions;
    selectedTabs.clear();
    for (QAccessibleInterface* node : nodes) {
        EXPECT_EQ(dynamic_cast<DesignSystem::Views::NVSymbolView*>(node->object()), nullptr);
        const QAccessible::Role role = node->role();
        const QString name = node->text(QAccessible::Name);
        if (role == QAccessible::PageTab && node->state().selected) {
            selectedTabs.push_back(name);
        } else if (role == QAccessible::CheckBox) {
            switchDescriptions[name] = node->text(QAccessible::Description);
        } else if (role == QAccessible::PushButton) {
            EXPECT_FALSE(name.isEmpty());
            // Keyed by name, so buttons with the same name would overwrite each other. With a
            // single backup there is just one "Restore".
            buttonDescriptions[name] = node->text(QAccessible::Description);
        }
    }
    EXPECT_EQ(selectedTabs, std::vector<QString>{QStringLiteral("Advanced")});
    // Three switches in the first section, and the one for sharing groups in the library.
    EXPECT_EQ(switchDescriptions.size(), 4U);
    EXPECT_EQ(switchDescriptions[QStringLiteral("Displays at the login window")], kLoginWindowHelp);
    EXPECT_EQ(switchDescriptions[QStringLiteral("Share groups across my Macs")], kShareHelp);
    EXPECT_TRUE(buttonDescriptions.contains(QStringLiteral("Back Up Now")));
    EXPECT_EQ(buttonDescriptions[QStringLiteral("Export Support Bundle\u2026")], kExportHelp);
    EXPECT_EQ(buttonDescriptions[QStringLiteral("Restore")],
              QStringLiteral("May 1, 2024, 12:34\u202FPM \u00B7 0 groups"));
}

}  // namespace
}  // namespace norvane::Composition::Views
