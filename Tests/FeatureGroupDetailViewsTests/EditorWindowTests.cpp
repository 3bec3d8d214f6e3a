/*
 * Tests the group editor window from the outside: what it loads when shown, how its template
 * picker sheet opens and closes, and where keyboard focus goes. Tests build a window over fake
 * stores, displays and engines, act on a widget or the model, then check the widgets, the draft
 * and the store. Work posted to the main queue runs only when drained, and closed widgets are
 * deleted later, so flush() or settle() has to come between an action and checks on its outcome.
 * Spontaneous events stand for minimising and restoring, while plain hide() and show() stand for
 * closing and reopening.
 */
#include <gtest/gtest.h>

#include <QtCore/QAbstractAnimation>
#include <QtCore/QElapsedTimer>
#include <QtGui/QAccessible>
#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>

#include "DesignSystem/Views/NVEmptyState.hpp"
#include "EditorWindowFixture.hpp"
#include "FeatureGroupDetail/Views/ExtraDocksSection.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupOptionsSection.hpp"
#include "FeatureGroupDetail/Views/HardwareControls.hpp"
#include "FeatureGroupDetail/Views/TemplatePickerPlaceholder.hpp"

// Qt's own friend for marking an event as one the desktop sent (QtTest
// uses the same).
class QSpontaneKeyEvent {
public:
    // The setter is not public in QEvent, which befriends a class of exactly this name in the
    // global namespace. Renaming the class or moving it into a namespace stops the call from
    // compiling.
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::testing::click;
using norvane::testing::key;

namespace {

/// What the window did, in order: loads, engine subscriptions (observing)
/// and monitor probes.
using Log = std::vector<std::string>;

// Notes each load in the log. Saves go to memory without an entry, so they cannot disturb the
// order a test expects.
class LoggingStore final : public ConfigStoring {
public:
    // The store, the engine and the DDC double push into one shared vector, which is what makes
    // their relative order visible.
    explicit LoggingStore(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // Public, so that a test can fill in the groups before the view first loads.
    Config config;
    ConfigLoadOutcome load() override {
        log_->push_back("load");
        return {config, std::nullopt, false};
    }
    void save(const Config& c) override { config = c; }

private:
    std::shared_ptr<Log> log_;
};

// Notes a subscription, then leaves the work to FakeEngine, so the model still observes a working
// engine.
class LoggingEngine final : public FakeEngine {
public:
    explicit LoggingEngine(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    Subscription<GroupEngineState> state() override {
        // Logged when the stream is asked for, not when a state arrives on it.
        log_->push_back("observe");
        return FakeEngine::state();
    }

private:
    std::shared_ptr<Log> log_;
};

// Notes each capability query and reports empty capabilities. Reads give 0 and writes are dropped,
// so probes are the only trace it leaves.
class LoggingDDC final : public DDCControlling {
public:
    explicit LoggingDDC(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    DDCCapabilities capabilities(std::uint32_t) override {
        // The entry leaves out the display ID: the log tells that a probe ran, not which monitor
        // it was for.
        log_->push_back("probe");
        return {};
    }
    std::int64_t read(DDCControl, std::uint32_t) override { return 0; }
    void write(DDCControl, std::int64_t, std::uint32_t) override {}
    void setSoftwareBrightness(double, std::uint32_t) override {}

private:
    std::shared_ptr<Log> log_;
};

/// Delivers `event` as one the desktop sent (sendEvent would clear the mark).
void sendSpontaneous(QWidget* widget, QEvent* event) {
    // Must come before delivery, because the handlers read the mark while they run.
    QSpontaneKeyEvent::setSpontaneous(event);
    // Calling notify() directly keeps the mark. Delivery is synchronous, so callers may pass an
    // event that lives on their stack.
    QApplication::instance()->notify(widget, event);
}

/// A picker that hands its pick and dismiss to the test.
struct FakePicker {
    // Counts calls of the builder, which tells a sheet built anew from one that was reused, and a
    // refused opening from a granted one.
    int builds = 0;
    // Holds the callback of the latest build and stays callable after that sheet has closed, which
    // the late pick test relies on.
    GroupDetailEnvironment::OnPick pick;
    std::function<void()> dismiss;

    // The builder captures this object by pointer, so the picker has to outlive the window. Tests
    // declare it before the EditorWindow for that reason.
    GroupDetailEnvironment environment() {
        GroupDetailEnvironment env;
        env.templatePicker = [this](TemplatePickerPurpose, GroupDetailEnvironment::OnPick onPick,
                                    std::function<void()> close) {
            ++builds;
            pick = std::move(onPick);
            dismiss = std::move(close);
            return new QWidget;
        };
        return env;
    }
};

}  // namespace

TEST(GroupDetailView, KeepsItsMinimumSizeAndTheSidebarsBounds) {
    EditorWindow w(storeWith({group(1, "A")}));
    // Asks for less than the minimum in both directions. Qt clamps a resize to the minimum size,
    // so the window should end at 900 by 560 or more.
    w.view->resize(500, 300);
    EXPECT_GE(w.view->width(), 900);
    EXPECT_GE(w.view->height(), 560);
    EXPECT_FALSE(w.view->splitter()->childrenCollapsible());
    EXPECT_EQ(w.sidebar()->minimumWidth(), 220);
    EXPECT_EQ(w.sidebar()->maximumWidth(), 900);

    // Wide enough that the sidebar's own maximum is the limit: of 2400 pixels, a 900 pixel sidebar
    // still leaves about 1500 for the pane.
    w.view->resize(2400, 800);
    w.view->splitter()->setSizes({2000, 400});
    EXPECT_LE(w.sidebar()->width(), 900);
    // The opposite bound: 50 pixels is below the sidebar's minimum, so the splitter has to give it
    // at least 220.
    w.view->splitter()->setSizes({50, 2350});
    EXPECT_GE(w.sidebar()->width(), 220);
}

TEST(GroupDetailView, ShowingLoadsObservesThenProbesAndHidingStops) {
    auto log = std::make_shared<Log>();
    auto store = std::make_shared<LoggingStore>(log);
    store->config.groups = {group(1, "A")};
    auto displays = std::make_shared<FakeDisplays>();
    displays->topology.displays = {monitor(7, "DELL")};
    auto main = std::make_shared<ManualMainQueue>();
    // Built by hand instead of through the Editor fixture, so that all three logging doubles can
    // be plugged into one model.
    auto model = GroupDetailViewModel::make({.engine = std::make_shared<LoggingEngine>(log),
                                             .store = store,
                                             .catalog = nullptr,
                                             .ddc = std::make_shared<LoggingDDC>(log),
                                             .displays = displays,
                                             .screens = nullptr,
                                             .mainQueue = main,
                                             .executor = inlineExecutor(),
                                             .wallClock = nullptr,
                                             .onGroupsChanged = nullptr});
    GroupDetailView view(model);
    // Constructing the view must not touch the store, the engine or the monitors; only showing it
    // does.
    EXPECT_TRUE(log->empty());

    view.show();
    main->drain();
    // An assertion rather than an expectation, since the next line forms an iterator three entries
    // in.
    ASSERT_GE(log->size(), 3u);
    // Compares just the first three entries, so further probes or subscriptions after them do not
    // fail the test.
    EXPECT_EQ(Log(log->begin(), log->begin() + 3), Log({"load", "observe", "probe"}));
    EXPECT_FALSE(model->observationTasks().empty());

    // Minimised and restored: no reload, and the draft keeps its edits.
    model->renameDraft("Edited");
    // Cleared after the first showing, so that whatever is logged next was caused by the minimise
    // and restore events.
    log->clear();
    QHideEvent minimised;
    sendSpontaneous(&view, &minimised);
    QShowEvent restored;
    sendSpontaneous(&view, &restored);
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(model->observationTasks().empty());
    EXPECT_EQ(model->draft()->name, "Edited");

    // Not spontaneous, unlike the event above, so this hide counts as closing and ends the
    // observation.
    view.hide();
    EXPECT_TRUE(model->observationTasks().empty());
    view.show();
    main->drain();
    ASSERT_FALSE(log->empty());
    // Reopening reads the store again, and does so before anything else is logged.
    EXPECT_EQ(log->front(), "load");
    EXPECT_FALSE(model->observationTasks().empty());
    view.hide();
}

TEST(GroupDetailView, WithoutABuilderTheSheetShowsThePlaceholder) {
    // The default environment has no templatePicker, which is what makes the view fall back to the
    // placeholder.
    EditorWindow w(storeWith({groupOf(1, "A", 1)}));
    const struct {
        TemplatePickerPurpose purpose;
        QString title;
    } cases[] = {{TemplatePickerPurpose::newGroup, "New Display Group"},
                 {TemplatePickerPurpose::addToGroup, "Add a Display"}};
    for (const auto& c : cases) {
        w.view->openPicker(c.purpose);
        QDialog* sheet = w.view->sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->windowTitle(), c.title);
        EXPECT_EQ(sheet->accessibleName(), c.title);
        auto placeholders = childrenOf<TemplatePickerPlaceholder>(sheet);
        ASSERT_EQ(placeholders.size(), 1u);
        click(placeholders.front()->dismissButton());
        // Lets the dismissed sheet finish closing before the next purpose opens its own in the
        // same window.
        w.flush();
        EXPECT_FALSE(w.view->picking());
    }
    // Dismissing both sheets must have created no group and added no display.
    EXPECT_EQ(w.rows(), QStringList({"A"}));
    EXPECT_EQ(w.m().draft()->displays.size(), 1u);
}

TEST(GroupDetailView, APickIsCarriedOutThenTheSheetCloses) {
    FakePicker picker;
    auto store = storeWith({groupOf(1, "A", 1)});
    EditorWindow w(store, picker.environment());

    w.view->openPicker(TemplatePickerPurpose::addToGroup);
    // Calls the stored callback directly, as a real picker would when the user chooses a template.
    picker.pick(virtualSpec(20, 2560, 1440));
    w.flush();
    EXPECT_FALSE(w.view->picking());
    EXPECT_EQ(w.m().draft()->displays.size(), 2u);
    // Adding a display edits the draft only; the store sees nothing until the draft is saved.
    EXPECT_EQ(store->saves, 0);

    // Without a draft, adding changes nothing and the sheet still closes.
    w.m().selectGroup(std::nullopt);
    w.view->openPicker(TemplatePickerPurpose::addToGroup);
    picker.pick(virtualSpec(21, 2560, 1440));
    w.flush();
    EXPECT_FALSE(w.view->picking());
    EXPECT_FALSE(w.m().draft());
    // Still one display: the one added above lived in the draft alone and went away when the group
    // was deselected.
    EXPECT_EQ(store->config.groups.front().displays.size(), 1u);

    w.view->openPicker(TemplatePickerPurpose::newGroup);
    picker.pick(virtualSpec(22, 2560, 1440));
    w.flush();
    // Picking for a new group saves it at once, named after the picked display, and puts it into
    // renaming.
    EXPECT_EQ(w.rows(), QStringList({"A", "Display 22"}));
    EXPECT_TRUE(w.m().isRenamingGroup());
    // Three openings, three builds: no content is carried over from one sheet to the next.
    EXPECT_EQ(picker.builds, 3);
}

TEST(GroupDetailView, AFailedNewGroupAddsNothingAndShowsWhy) {
    FakePicker picker;
    auto store = storeWith({groupOf(1, "A", 1)});
    EditorWindow w(store, picker.environment());
    // Set once the window has loaded. Creating a group writes to the store straight away, so the
    // pick below runs into this error.
    store->saveError = PersistenceError::writeFailed("disk full");

    w.view->openPicker(TemplatePickerPurpose::newGroup);
    picker.pick(virtualSpec(22, 2560, 1440));
    w.flush();
    EXPECT_FALSE(w.view->picking());
    EXPECT_EQ(w.rows(), QStringList({"A"}));
    EXPECT_EQ(w.bannerTitle(), "Your changes couldn’t be saved.");
}

TEST(GroupDetailView, EscapeClosesWithoutAPickAndEachOpeningBuildsAnew) {
    FakePicker picker;
    auto store = storeWith({groupOf(1, "A", 1)});
    EditorWindow w(store, picker.environment());

    w.view->openPicker(TemplatePickerPurpose::newGroup);
    // A QPointer turns null when its object is destroyed, so the check below tells a deleted sheet
    // from one that is merely hidden.
    QPointer<QDialog> first = w.view->sheet();
    key(first, Qt::Key_Escape);
    w.flush();
    EXPECT_FALSE(w.view->picking());
    EXPECT_TRUE(first.isNull());
    // A late pick from the closed sheet adds nothing.
    picker.pick(virtualSpec(22, 2560, 1440));
    EXPECT_EQ(w.rows(), QStringList({"A"}));
    EXPECT_EQ(store->saves, 0);

    w.view->openPicker(TemplatePickerPurpose::newGroup);
    EXPECT_EQ(picker.builds, 2);
    // The second way out without a pick: the close callback given to the picker, instead of the
    // Escape key.
    picker.dismiss();
    w.flush();
    EXPECT_FALSE(w.view->picking());
    EXPECT_EQ(w.rows(), QStringList({"A"}));
    EXPECT_EQ(w.m().draft()->displays.size(), 1u);
}

// The sheet is a window of its own, which Qt leaves open when its parent
// window hides. A screen reader keeps the buttons it read and may press one
// after the window has closed.
TEST(GroupDetailView, TheSheetOpensOnlyWhileTheEditorShowsAndClosesWithIt) {
    FakePicker picker;
    EditorWindow w(storeWith({groupOf(1, "A", 1)}), picker.environment());
    // As a reader presses: the button's accessible action, which clicks a
    // push button only once its press has shown, on a timer.
    const auto press = [](QAbstractButton* button) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
        // Inside this lambda a failed assertion leaves only the lambda, not the test, so the test
        // goes on to its own checks.
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->actionInterface(), nullptr);
        bool clicked = false;
        const auto heard =
            QObject::connect(button, &QAbstractButton::clicked, [&clicked] { clicked = true; });
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QElapsedTimer waited;
        waited.start();
        // Events have to be processed for the timer to fire. The 30 second limit turns a click
        // that never comes into a failure below instead of an endless loop.
        while (!clicked && waited.elapsed() < 30'000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        // The handler writes to a local variable by reference, so it must be gone before the
        // lambda returns.
        QObject::disconnect(heard);
        ASSERT_TRUE(clicked) << button->text().toStdString();
    };
    const struct {
        TemplatePickerPurpose purpose;
        QAbstractButton* button;
    } cases[] = {{TemplatePickerPurpose::newGroup, w.sidebar()->newGroupButton()},
                 {TemplatePickerPurpose::addToGroup, w.pane()->addDisplayButton()}};
    for (const auto& c : cases) {
        press(c.button);
        const QPointer<QDialog> sheet = w.view->sheet();
        ASSERT_TRUE(sheet && sheet->isVisible()) << id(c.purpose);

        // Minimised, the window keeps its sheet.
        QHideEvent minimised;
        // Sends only the event, without really hiding the window, so the view's own reaction to it
        // is what gets tested.
        sendSpontaneous(w.view.get(), &minimised);
        EXPECT_TRUE(sheet && sheet->isVisible()) << id(c.purpose);

        w.view->hide();
        // Checked before the flush: the sheet has to leave the screen together with the window,
        // even though it is deleted only afterwards.
        EXPECT_FALSE(sheet && sheet->isVisible()) << id(c.purpose);
        w.flush();
        EXPECT_TRUE(sheet.isNull()) << id(c.purpose);
        EXPECT_EQ(w.view->picking(), std::nullopt) << id(c.purpose);

        // Taken after the first opening, so an unchanged count proves that the press on the hidden
        // window never reached the builder.
        const int builds = picker.builds;
        press(c.button);
        w.flush();
        EXPECT_EQ(w.view->sheet(), nullptr) << id(c.purpose);
        EXPECT_EQ(picker.builds, builds) << id(c.purpose);
        // Looks beyond sheet(), which would also be null if the view had opened a dialog and lost
        // track of it.
        for (const QDialog* dialog : w.view->findChildren<QDialog*>()) {
            EXPECT_FALSE(dialog->isVisible())
                << id(c.purpose) << ": \"" << dialog->windowTitle().toStdString()
                << "\" shows without the editor";
        }

        // The next case presses a button in the same window and expects a sheet, so the editor has
        // to be showing again.
        norvane::testing::showActive(w.view.get());
        w.flush();
    }
    // Shown again, it opens as before.
    press(w.sidebar()->newGroupButton());
    EXPECT_EQ(w.view->picking(), TemplatePickerPurpose::newGroup);
    EXPECT_TRUE(w.view->sheet() != nullptr && w.view->sheet()->isVisible());
}

// A file this version cannot read: the failure shows over "No group
// selected", and a new group is refused without touching the file.
TEST(GroupDetailView, ALoadFailureShowsWithoutASelection) {
    FakePicker picker;
    auto store = std::make_shared<FolderStore>();
    const auto file = store->folder.path() / "config.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back. It also has to exist before the window is built, since building
    // it loads.
    std::ofstream(file) << R"({"schemaVersion": 99, "groups": []})";
    const std::string before = fileBytes(file);
    EditorWindow w(store, picker.environment());

    EXPECT_EQ(w.pane()->branches()->currentWidget(), w.pane()->noSelection());
    EXPECT_TRUE(w.pane()->noSelectionState()->isVisible());
    auto* banner = w.pane()->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(w.view.get()));
    EXPECT_EQ(banner->titleLabel()->text(), "Your display groups couldn’t be loaded.");
    EXPECT_EQ(banner->messageLabel()->text(),
              "Your configuration was written by a newer version of this app.");
    // Both positions are mapped to the pane, because widgets with different parents have
    // coordinates that cannot be compared directly.
    EXPECT_LT(banner->mapTo(w.pane(), QPoint()).y(),
              w.pane()->noSelectionState()->mapTo(w.pane(), QPoint()).y());

    // Opens the picker and thereby fills in picker.pick, which is empty until the builder has run.
    click(w.sidebar()->emptyStateButton());
    picker.pick(virtualSpec(22, 2560, 1440));
    w.flush();
    // Byte for byte the same: refusing must not rewrite the file even with equivalent content, or
    // the newer data could be lost.
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(w.bannerTitle(), "Your changes couldn’t be saved.");
    EXPECT_TRUE(w.rows().isEmpty());
}

TEST(GroupDetailView, TabRunsFromTheListThroughThePaneInReadingOrder) {
    EditorWindow w(storeWith({groupOf(1, "A", 1), groupOf(2, "B", 1)}));
    w.list()->setFocus();
    QApplication::processEvents();
    QStringList visited;
    ASSERT_EQ(QApplication::focusWidget(), w.list());
    bool roundAgain = false;
    // The limit of 60 steps ends the walk if focus gets stuck or circles without returning to the
    // list.
    for (int step = 0; step < 60 && !roundAgain; ++step) {
        // The name is taken before Tab is pressed, so the list itself comes first in the record.
        visited << spokenName(QApplication::focusWidget());
        key(QApplication::focusWidget(), Qt::Key_Tab);
        roundAgain = QApplication::focusWidget() == w.list();
    }
    ASSERT_TRUE(roundAgain) << visited.join(" | ").toStdString();
    EXPECT_EQ(visited.mid(0, 2), QStringList({"Groups", "New Group…"}));
    // Gives -1 for a name that was not visited. The chain below starts from "New Group…", already
    // known to be at index 1, and each link needs a larger index, so a missing name fails it.
    const auto at = [&](const QString& name) { return visited.indexOf(name); };
    EXPECT_LT(at("New Group…"), at("Group name"));
    EXPECT_LT(at("Group name"), at("Capture Current Layout"));
    EXPECT_LT(at("Capture Current Layout"), at("Add Display…"));
    EXPECT_LT(at("Add Display…"), at("Display name"));
    EXPECT_LT(at("Display name"), at("Icon"));
    EXPECT_LT(at("Icon"), at("Off"));
    // The pane shows the cards of the selected group only, and "A" has a single display.
    EXPECT_EQ(visited.count("Display name"), 1);
    for (const auto& name : visited) {
        EXPECT_FALSE(name.isEmpty()) << visited.join(" | ").toStdString();
    }
}

TEST(GroupDetailView, EveryInteractiveWidgetHasAName) {
    auto g = groupOf(1, "A", 1);
    g.includePhysicalDisplays = true;
    auto store = storeWith({g, group(2, "B")});
    EditorWindow w(store);
    // Changed after the window has loaded, so the model learns of the monitor only through the
    // refresh that follows.
    w.editor.displays->topology.displays = {monitor(7, "DELL")};
    w.m().refreshTopology();
    store->saveError = PersistenceError::writeFailed("disk full");
    // Duplicating saves, the save fails, and the banner appears, which brings its buttons into the
    // search below.
    w.m().duplicateGroup(uuid(2));
    w.flush();
    ASSERT_NE(w.pane()->banner(), nullptr);
    for (QWidget* widget : w.view->findChildren<QWidget*>()) {
        // Skips widgets that are hidden within the window and those that Tab cannot reach.
        if (!widget->isVisibleTo(w.view.get()) || (widget->focusPolicy() & Qt::TabFocus) == 0) {
            continue;
        }
        EXPECT_FALSE(spokenName(widget).isEmpty()) << widget->metaObject()->className();
    }
}

namespace {

/// The editor window over "Desk" (two virtual displays, the connected
/// monitor 7 with its hardware controls, extra docks per display) and
/// "Other", with a recorder that writes its shortcut when clicked.
struct FocusWindow {
    Machine machine;
    std::unique_ptr<GroupDetailView> view;
    // Members are initialised before the constructor body, so this is in place by the time the
    // view is created.
    ReducedMotion motion;

    FocusWindow() {
        // Numbers the two virtual displays 10 and 11, which is how the card removal case can name
        // uuid(10).
        auto desk = groupOf(1, "Desk", 2, 10);
        desk.includePhysicalDisplays = true;
        desk.extraDockSettings.mode = ExtraDockMode::perDisplay;
        // Two controls, because the rebuild case focuses the slider at index 1.
        machine.ddc->displays[7] = controls({DDCControl::brightness, DDCControl::contrast});
        machine.store->config.groups = {desk, group(2, "Other")};
        machine.displays->topology.displays = {monitor(7, "DELL")};
        GroupDetailEnvironment env;
        // Each call returns a fresh button whose click writes a fixed shortcut through the
        // binding, so a recording needs no real key capture.
        env.hotkeyRecorder = [](Binding<std::optional<KeyCombo>> binding) -> QWidget* {
            auto* record = new QPushButton(QStringLiteral("Record"));
            QObject::connect(record, &QPushButton::clicked, record,
                             [binding] { binding.set(KeyCombo{.keyCode = 40, .modifiers = 256}); });
            return record;
        };
        view = std::make_unique<GroupDetailView>(machine.model, std::move(env));
        view->resize(1100, 900);
        norvane::testing::showActive(view.get());
        settle();
    }
    ~FocusWindow() {
        // The view goes first, while the model it uses is still alive; settling then runs what its
        // teardown posted.
        view.reset();
        machine.settle();
    }
    GroupDetailViewModel& m() { return machine.m(); }
    GroupDetailPane* pane() const { return view->pane(); }
    /// Runs what was posted, and plays every motion under way to its end.
    void settle() {
        // Posted work may start motions, so it has to run before they are collected.
        machine.settle();
        // Guarded pointers, because ending one motion can delete another that is still in the
        // list.
        QList<QPointer<QAbstractAnimation>> motions;
        for (auto* motion : view->findChildren<QAbstractAnimation*>()) {
            motions << motion;
        }
        for (const auto& motion : motions) {
            // Qt reports -1 for a motion that loops forever and 0 for an empty one. Neither has an
            // end to jump to, so both are left alone.
            if (motion && motion->state() == QAbstractAnimation::Running &&
                motion->totalDuration() > 0) {
                motion->setCurrentTime(motion->totalDuration());
            }
        }
        // The end of a motion may post further work, which has to run before deferred deletions
        // are carried out.
        machine.settle();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    /// The part of the pane's column that holds `widget`.
    QWidget* sectionOf(QWidget* widget) const {
        // Climbs from the widget until its parent is the scrolled column. A widget outside that
        // column runs out of parents and gives null.
        QWidget* content = pane()->scrollArea()->widget();
        while (widget != nullptr && widget->parentWidget() != content) {
            widget = widget->parentWidget();
        }
        return widget;
    }
    // Finds the card by the live ID of monitor 7, and gives null while no card is bound to it.
    // Looked up afresh on each call, as cards can be replaced.
    DisplayRowView* monitorCard() const {
        for (auto* card : pane()->cards()) {
            if (card->row().liveDisplayID == 7U) {
                return card;
            }
        }
        return nullptr;
    }
    /// A failed save, so that the banner shows.
    void failASave() {
        machine.store->saveError = PersistenceError::writeFailed("disk full");
        m().renameDraft("Desk 2");
        m().saveDraft();
        // The error lasts for one save, so that a later Try Again succeeds and ends the banner.
        machine.store->saveError.reset();
        settle();
    }
};

}  // namespace

// Whatever control goes away under focus, focus stays in the pane near it:
// on the group list, the next arrow key would choose another group and drop
// the draft's edits.
TEST(GroupDetailView, FocusStaysInThePaneWhenItsControlGoes) {
    using Pick = std::function<QWidget*(FocusWindow&)>;
    using Act = std::function<void(FocusWindow&)>;
    // One row for each way a control can vanish: optional preparation, the control to focus, the
    // change that removes it, and the place focus should land in. The widgets are given as
    // functions because every case builds its own window and a change may replace them, as the
    // recorder shows.
    const struct {
        const char* trigger;
        Act before;
        Pick focus;
        Act change;
        Pick near;
    } cases[] = {
        {"Activate hides as a switch starts", nullptr,
         [](FocusWindow& w) { return w.pane()->header()->activateButton(); },
         [](FocusWindow& w) { w.m().engineState.set(GroupEngineState::validating(uuid(1))); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->header(); }},
        {"Save hides once saved", [](FocusWindow& w) { w.m().renameDraft("Desk 2"); },
         [](FocusWindow& w) { return w.pane()->header()->saveButton(); },
         [](FocusWindow& w) { click(w.pane()->header()->saveButton()); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->header(); }},
        {"Revert hides once reverted", [](FocusWindow& w) { w.m().renameDraft("Desk 2"); },
         [](FocusWindow& w) { return w.pane()->header()->revertButton(); },
         [](FocusWindow& w) { click(w.pane()->header()->revertButton()); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->header(); }},
        {"a recording replaces the recorder", nullptr,
         [](FocusWindow& w) { return w.pane()->optionsSection()->hotkeyControl(); },
         [](FocusWindow& w) { click(w.pane()->optionsSection()->hotkeyControl()); },
         [](FocusWindow& w) { return w.pane()->optionsSection()->hotkeyControl(); }},
        {"the extra-dock toggles are rebuilt", nullptr,
         [](FocusWindow& w) -> QWidget* {
             return w.pane()->extraDocksSection()->displayToggles().at(0);
         },
         [](FocusWindow& w) {
             // A second monitor changes the set of displays, so the toggles are made anew and the
             // focused one is gone.
             w.machine.displays->topology.displays.push_back(monitor(8, "LG"));
             w.m().refreshTopology();
         },
         [](FocusWindow& w) { return w.pane()->extraDocksSection()->displayChoices(); }},
        {"Try Again ends the banner", [](FocusWindow& w) { w.failASave(); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->banner()->retryButton(); },
         [](FocusWindow& w) { click(w.pane()->banner()->retryButton()); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->captureButton(); }},
        {"Dismiss ends the banner", [](FocusWindow& w) { w.failASave(); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->banner()->dismissButton(); },
         [](FocusWindow& w) { click(w.pane()->banner()->dismissButton()); },
         [](FocusWindow& w) -> QWidget* { return w.pane()->captureButton(); }},
        {"a card is removed", nullptr,
         [](FocusWindow& w) -> QWidget* { return w.pane()->cards().back()->actionsButton(); },
         [](FocusWindow& w) { w.m().removeDisplay(uuid(10)); },
         [](FocusWindow& w) { return w.sectionOf(w.pane()->addDisplayButton()); }},
        {"the hardware controls are rebuilt", nullptr,
         [](FocusWindow& w) -> QWidget* {
             return w.monitorCard()->hardwareControls()->sliders().at(1)->slider();
         },
         [](FocusWindow& w) {
             // Going from two controls to three forces new sliders; focus is then expected
             // somewhere in the same card's hardware controls.
             w.machine.ddc->displays[7] =
                 controls({DDCControl::brightness, DDCControl::contrast, DDCControl::volume});
             w.m().refreshCapabilities(7);
         },
         [](FocusWindow& w) -> QWidget* { return w.monitorCard()->hardwareControls(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // A fresh window for each case, so that a draft, banner or focus left by one cannot affect
        // the next.
        FocusWindow w;
        ASSERT_TRUE(w.m().draft());
        // Empty for cases that need no preparation, and calling an empty std::function would
        // throw.
        if (c.before) {
            c.before(w);
        }
        QWidget* control = c.focus(w);
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        // Guards the premise: if the control could not take focus, the rest of the case would
        // prove nothing.
        ASSERT_EQ(QApplication::focusWidget(), control);
        c.change(w);
        w.settle();

        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_NE(focused, w.view->sidebar()->list());
        EXPECT_TRUE(w.pane()->isAncestorOf(focused)) << focused->metaObject()->className();
        QWidget* near = c.near(w);
        ASSERT_NE(near, nullptr);
        // Qt counts a widget as its own ancestor here, so this also holds when focus lands on the
        // named widget itself, such as the Capture button once the banner has ended.
        EXPECT_TRUE(near->isAncestorOf(focused))
            << focused->metaObject()->className() << " " << spokenName(focused).toStdString();
        // The arrow keys stay with the edited group.
        const auto draft = w.m().draft();
        // With focus on the group list, this key would move from "Desk" to "Other". The selection
        // and the draft's name must both survive it.
        key(focused, Qt::Key_Down);
        w.settle();
        EXPECT_EQ(w.m().selectedGroupID(), uuid(1));
        EXPECT_EQ(w.m().draft()->name, draft->name);
    }
}
