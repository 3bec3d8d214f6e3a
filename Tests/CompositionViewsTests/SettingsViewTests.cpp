// The settings window over its real model and a configuration file in a
// temporary folder: the frame, the General tab's rows and their bindings,
// the problems that end both tabs, and what assistive technology is told.

#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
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
#include "Composition/Views/Settings/SettingsProblemsSection.hpp"
#include "Composition/Views/Settings/SettingsRows.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "Persistence/ConfigStore.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::Composition::Views {
namespace {

using namespace norvane::CoreTypes;
namespace fs = std::filesystem;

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
    void save(const Config& config) override {
        if (failure) {
            throw *failure;
        }
        file.save(config);
    }

    Persistence::ConfigStore file;
    std::optional<PersistenceError> failure;
};

struct Options {
    std::optional<std::string> version = "1.4.2";
    bool canCheck = true;
};

/// The model over the file, a manual main queue, and the window the
/// presenter makes around a settings view.
struct Harness {
    explicit Harness(Options options = {})
        : updates(std::make_shared<FakeUpdates>(options.canCheck)) {
        Config config;
        config.settings.loginWindowService = LoginWindowServiceConsent::declined;
        store->save(config);
        settings->reload();
        status->isCLIAvailable.set(true);
        model = SettingsWindowModel::make(
            {.settings = settings,
             .status = status,
             .diagnostics = nullptr,
             .updates = updates,
             .version = options.version,
             .backups = std::nullopt,
             .sync = nullptr,
             .configStore = store,
             .chooseDirectory = [] { return std::nullopt; }},
            {.mainQueue = mainQueue,
             .executor = [](const std::function<void()>& work) { work(); },
             .wallClock = std::make_shared<ManualWallClock>(Date::fromUnixSeconds(1714566896)),
             .utcOffsetSeconds = 0});
        openWindow();
    }

    void openWindow() {
        window = WindowPresenter::makeWindow(WindowPresenting::settingsTitle().resolved(),
                                             WindowPresenting::kSettingsSize, false,
                                             [this] { return view = new SettingsView(model); });
    }

    [[nodiscard]] AppSettings stored() const { return store->file.load().config.settings; }
    [[nodiscard]] nlohmann::json storedJSON() const {
        std::ifstream in(folder.path() / "config.json");
        return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    norvane::testing::TempFolder folder;
    std::shared_ptr<FailingStore> store = std::make_shared<FailingStore>(folder.path());
    std::shared_ptr<SettingsStore> settings =
        std::make_shared<SettingsStore>(store, std::make_shared<SettingsSnapshot>());
    std::shared_ptr<AppStatus> status = std::make_shared<AppStatus>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeUpdates> updates;
    std::shared_ptr<SettingsWindowModel> model;
    std::unique_ptr<QWidget> window;
    SettingsView* view = nullptr;
};

/// The row's title as the eye reads it: its title label, or the button a
/// button row is.
QString titleOf(const QWidget* row) {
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

struct Row {
    QString title;
    QString help;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& row, std::ostream* out) {
        *out << '"' << row.title.toStdString() << "\" / \"" << row.help.toStdString() << '"';
    }
};

/// The General tab's shown rows, section by section, without the problems.
std::vector<std::vector<Row>> shownRows(const GeneralSettingsTab& tab) {
    std::vector<std::vector<Row>> sections;
    const auto all = tab.sections();
    for (auto it = all.begin(); it != all.end() - 1; ++it) {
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
    if (!section.isVisibleTo(&root)) {
        return {};
    }
    std::vector<QString> lines{section.headerLabel()->text()};
    for (const QString& message : section.messages()) {
        lines.push_back(message);
    }
    return lines;
}

bool anyShownLabel(const QWidget& root, const QString& text) {
    const auto labels = root.findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
        return label->text() == text && label->isVisibleTo(&root);
    });
}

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
    const auto* version =
        dynamic_cast<const SettingsRow*>(h.view->general()->sections()[2]->rows().front());
    ASSERT_NE(version, nullptr);
    const auto* value = dynamic_cast<const DesignSystem::Views::NVLabel*>(version->control());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("1.4.2"));
    EXPECT_EQ(value->color(), DesignSystem::NVColors::textSecondary);
}

TEST(SettingsView, TheVersionAndUpdateRowsComeAndGo) {
    const Row version{QStringLiteral("Version"), {}};
    const Row automatic{QStringLiteral("Check for updates automatically"), kUpdatesHelp};
    const Row check{QStringLiteral("Check for Updates\u2026"), {}};
    struct Case {
        Options options;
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

TEST(SettingsView, EachSwitchShowsItsSettingAndAClickWritesOnlyIt) {
    struct Case {
        const char* title;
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
    ASSERT_EQ(switches.size(), std::size(cases));
    for (std::size_t i = 0; i < switches.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        SettingsSwitch* control = switches[i];
        EXPECT_EQ(control->accessibleName(), QString::fromUtf8(c.title));
        EXPECT_TRUE(control->text().isEmpty());
        EXPECT_EQ(control->isChecked(), h.settings->settings().*c.field);

        AppSettings expected = h.stored();
        expected.*c.field = !(expected.*c.field);
        norvane::testing::click(control);
        h.mainQueue->drain();
        EXPECT_EQ(h.stored(), expected) << "exactly its field was written";
        EXPECT_EQ(control->isChecked(), expected.*c.field);

        // The store's value reaches the switch without a click.
        h.settings->set(c.field, !(expected.*c.field));
        EXPECT_EQ(control->isChecked(), !(expected.*c.field));
    }

    h.store->failure = PersistenceError::writeFailed("disk full");
    SettingsSwitch* first = switches.front();
    const bool before = first->isChecked();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        norvane::testing::click(first);
        EXPECT_NE(first->isChecked(), before) << "the click shows at once";
        h.mainQueue->drain();
        EXPECT_EQ(first->isChecked(), before) << "the failed save shows the stored value again";
    }
}

TEST(SettingsView, TheRecorderWritesTheShortcutAndTheButtonChecksForUpdates) {
    Harness h;
    norvane::testing::showActive(h.window.get());
    auto* recorder = h.view->general()->recorder();
    QPushButton* record = recorder->recordButton();
    EXPECT_EQ(record->accessibleName(), QStringLiteral("Sleep all displays"));
    EXPECT_EQ(record->accessibleDescription(), record->text());

    norvane::testing::click(record);
    ASSERT_TRUE(recorder->model().isRecording());
    record->setFocus();
    norvane::testing::pressKey(record, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier,
                               QStringLiteral("K"));
    h.mainQueue->drain();
    EXPECT_EQ(h.storedJSON()["settings"]["sleepDisplaysHotkey"].dump(),
              R"({"keyCode":40,"modifiers":768})");
    EXPECT_EQ(record->accessibleDescription(), record->text());

    ASSERT_TRUE(recorder->removeButton()->isVisible());
    norvane::testing::click(recorder->removeButton());
    h.mainQueue->drain();
    EXPECT_TRUE(h.storedJSON()["settings"]["sleepDisplaysHotkey"].is_null());
    EXPECT_EQ(record->text(), QStringLiteral("Record Shortcut"));

    norvane::testing::click(h.view->general()->checkForUpdatesButton());
    EXPECT_EQ(h.updates->checks, 1);
}

TEST(SettingsView, BothTabsEndWithTheSameProblemsWhileTheyLast) {
    Harness h;
    norvane::testing::showActive(h.window.get());
    EXPECT_FALSE(anyShownLabel(*h.window, QStringLiteral("Not working")));
    h.view->setCurrentIndex(1);
    EXPECT_FALSE(anyShownLabel(*h.window, QStringLiteral("Not working")));
    h.view->setCurrentIndex(0);

    h.store->failure = PersistenceError::writeFailed("disk full");
    h.status->isCLIAvailable.set(false);
    norvane::testing::click(h.view->general()->switches().front());
    h.mainQueue->drain();
    const std::vector<QString> both{
        QStringLiteral("Not working"),
        QStringLiteral("That setting could not be saved: writeFailed(reason: \"disk full\")"),
        QStringLiteral("nvctl cannot reach the app: its socket is in use.")};
    EXPECT_EQ(shownProblems(*h.view->general()->problems(), *h.view->general()), both);
    EXPECT_EQ(shownProblems(*h.view->advancedProblems(), *h.view->advancedArea()), both);
    const auto sections = h.view->general()->sections();
    EXPECT_EQ(sections.back(), h.view->general()->problems()) << "the problems end the tab";

    const QWidget* kept = h.view->general()->problems()->rows().front();
    h.status->isCLIAvailable.set(true);
    EXPECT_EQ(shownProblems(*h.view->general()->problems(), *h.view->general()),
              (std::vector<QString>{both[0], both[1]}));
    EXPECT_EQ(h.view->general()->problems()->rows().front(), kept) << "kept by its id";
    h.status->virtualDisplayAvailability.set(
        VirtualDisplayAvailability::unavailable("The display service is not running."));
    EXPECT_EQ(h.view->advancedProblems()->messages().size(), 2U);

    h.store->failure.reset();
    h.settings->dismissFailure();
    h.status->virtualDisplayAvailability.set(VirtualDisplayAvailability::available());
    EXPECT_FALSE(anyShownLabel(*h.window, QStringLiteral("Not working")));
}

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
    EXPECT_EQ(notifications, 1);
    h.openWindow();
    EXPECT_EQ(h.view->currentIndex(), 1) << "a new view opens on the tab shown last";

    h.model->selectedTab.set(SettingsTab::general);
    EXPECT_EQ(h.view->currentIndex(), 0);
}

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
    EXPECT_EQ(content->height(), content->heightForWidth(content->width()))
        << "as tall as its wrapped text, no taller";
    EXPECT_GT(content->height(), area->viewport()->height()) << "taller than the window";
    EXPECT_EQ(area->verticalScrollBar()->maximum(), content->height() - area->viewport()->height());

    const auto* updatesRow = h.view->general()->sections()[2]->rows()[1];
    const auto* help = helpTextOf(updatesRow);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), kUpdatesHelp);
    EXPECT_LE(help->width(), 520);
    EXPECT_GE(help->height(), 2 * help->fontMetrics().lineSpacing()) << "several lines";
    EXPECT_EQ(help->height(), help->heightForWidth(help->width())) << "whole, not cut";
}

/// Every element under `node` that is not hidden.
void walk(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& out) {
    if (node == nullptr || node->state().invisible) {
        return;
    }
    out.push_back(node);
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), out);
    }
}

TEST(SettingsView, AssistiveTechnologyHearsANameForEveryControl) {
    Harness h;
    h.status->isCLIAvailable.set(false);
    norvane::testing::showActive(h.window.get());
    std::vector<QAccessibleInterface*> nodes;
    walk(QAccessible::queryAccessibleInterface(h.window.get()), nodes);
    std::map<QAccessible::Role, int> counts;
    std::map<QString, QString> switchDescriptions;
    for (QAccessibleInterface* node : nodes) {
        const QAccessible::Role role = node->role();
        if (role != QAccessible::CheckBox && role != QAccessible::PushButton &&
            role != QAccessible::PageTab) {
            continue;
        }
        ++counts[role];
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << "role " << role;
        if (role == QAccessible::CheckBox) {
            switchDescriptions[name] = node->text(QAccessible::Description);
        }
    }
    EXPECT_EQ(counts[QAccessible::PageTab], 2);
    EXPECT_EQ(counts[QAccessible::CheckBox], 5);
    EXPECT_GE(counts[QAccessible::PushButton], 2);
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
    for (QAccessibleInterface* node : nodes) {
        EXPECT_EQ(dynamic_cast<DesignSystem::Views::NVSymbolView*>(node->object()), nullptr);
    }
}

}  // namespace
}  // namespace norvane::Composition::Views
