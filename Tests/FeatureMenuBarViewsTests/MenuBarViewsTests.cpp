/*
 * Tests the tray menu, its label, the confirmation alert and the scene against a fake engine and
 * store. A state published by the engine reaches the widgets through the main queue, so the tests
 * publish, settle and then compare what is displayed. In the other direction they trigger entries
 * and look at what the engine or the recorded calls received. Menu entries are replaced when the
 * content changes, so they are mostly looked up again by text instead of being kept.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleOptionMenuItem>
#include <QtWidgets/QSystemTrayIcon>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureMenuBar/Views/MenuBarAlertConfirmer.hpp"
#include "FeatureMenuBar/Views/MenuBarLabelView.hpp"
#include "FeatureMenuBar/Views/MenuBarRootView.hpp"
#include "FeatureMenuBar/Views/MenuBarScene.hpp"
#include "FeatureMenuBarTests/MenuBarFakes.hpp"
#include "FeatureMenuBarTests/MenuBarTestSupport.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using namespace norvane::FeatureMenuBar;
using namespace norvane::FeatureMenuBar::Views;
using namespace norvane::FeatureMenuBar::Testing;
using namespace norvane::CoreTypes;

namespace {

using State = GroupEngineState;

// The callbacks capture the fixture and write into its members; models and menus are locals of
// each test, so they are gone before those members are.
class MenuViewTest : public ::testing::Test {
protected:
    // Without callbacks the model gets no way to open groups, sleep displays or update, and the
    // menu must then leave those entries out instead of disabling them.
    std::shared_ptr<MenuBarViewModel> makeModel(bool withCallbacks) {
        MenuBarViewModel::Callbacks callbacks;
        // Says yes at once, so operations that need confirmation go straight on to the engine
        // without an alert.
        callbacks.confirm = [](const MenuBarConfirmation&, std::function<void(bool)> done) {
            done(true);
        };
        callbacks.openSettings = [this] { calls.push_back("settings"); };
        callbacks.quit = [this] { calls.push_back("quit"); };
        if (withCallbacks) {
            callbacks.openGroups = [this] { calls.push_back("groups"); };
        }
        // The fourth dependency runs its work inline, so nothing handed to it is still pending
        // when the call returns.
        auto m = MenuBarViewModel::make(
            {engine, store, queue, [](std::function<void()> w) { w(); },
             std::make_shared<ManualWallClock>()},
            std::move(callbacks));
        if (withCallbacks) {
            m->attachSleepDisplays([this] { calls.push_back("sleep"); });
            // The version is read through a function, so a test can change the member after the
            // model is made and see it at the next rebuild.
            m->attachUpdate({[this] { return version; }, [this] { calls.push_back("update"); }});
        }
        return m;
    }

    /// Each entry as the menu shows it: its text, a tick, "(off)" when
    /// disabled and its shortcut; "---" for a divider.
    static std::vector<std::string> entries(QMenu& menu) {
        std::vector<std::string> out;
        for (auto* action : menu.actions()) {
            if (action->isSeparator()) {
                out.emplace_back("---");
                continue;
            }
            // The suffixes are appended in a fixed order, tick, then "(off)", then shortcut, and
            // the expected strings must keep to it: an enabled entry with a shortcut reads
            // "Settings… Ctrl+,".
            std::string line = action->text().toStdString();
            if (action->isChecked()) {
                line += " ✓";
            }
            if (!action->isEnabled()) {
                line += " (off)";
            }
            if (!action->shortcut().isEmpty()) {
                line += " " + action->shortcut().toString().toStdString();
            }
            out.push_back(line);
        }
        return out;
    }

    // The text must match exactly, including doubled ampersands. A miss is recorded as a failure
    // and gives null, which does not end the test by itself.
    static QAction* entry(QMenu& menu, const QString& text) {
        for (auto* action : menu.actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }

    // Brings the menu up to date with the engine. It waits until the posts for everything
    // published have arrived, since draining earlier could miss some, and only then drains. A
    // failed ASSERT here leaves this helper but not the calling test.
    void settle() {
        ASSERT_TRUE(queue->waitForForeignPosts(engine->published()));
        queue->drain();
        QApplication::processEvents();  // deletes the replaced entries
    }

    DisplayGroup work = group("Work", "briefcase");
    DisplayGroup home = group("Home", "house");
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<CountingMainQueue> queue = std::make_shared<CountingMainQueue>();
    // Empty while no update is known, which gives "Check for Updates…"; a value such as "2.1"
    // turns that entry into "Update to 2.1…".
    std::optional<std::string> version;
    // Names of the callbacks in the order they ran, so tests can check both the order and that
    // nothing extra was called.
    std::vector<std::string> calls;
};

TEST_F(MenuViewTest, EntriesFollowTheContentInEachState) {
    const std::vector<std::string> chrome = {"Settings… Ctrl+,", "Quit Norvane Ctrl+Q"};
    {
        // This model is never started, so the menu shows its empty state: a disabled information
        // line and no group to act on.
        auto m = makeModel(false);
        MenuBarRootView menu(m);
        auto expected = std::vector<std::string>{"No Display Groups Yet (off)", "---",
                                                 "Deactivate All (off)",
                                                 "Capture Current Layout (off)", "---"};
        expected.insert(expected.end(), chrome.begin(), chrome.end());
        EXPECT_EQ(entries(menu), expected);
    }

    // Store and engine are filled before start() and before the menu is built, so the first
    // entries are already right without settle().
    store->stored = configWith({work, home});
    engine->setCurrent(State::active(work.id));
    auto m = makeModel(true);
    m->start();
    MenuBarRootView menu(m);
    EXPECT_EQ(entries(menu),
              (std::vector<std::string>{"Work ✓", "Home", "---", "Deactivate All",
                                        "Capture Current Layout", "Sleep All Displays", "---",
                                        "Display Groups… Ctrl+D", "---", "Check for Updates…",
                                        "Settings… Ctrl+,", "Quit Norvane Ctrl+Q"}));
    EXPECT_FALSE(entry(menu, "Work")->icon().isNull());

    // During a switch the tick disappears and everything that would change the arrangement is
    // disabled, while sleeping, the groups window, updates, settings and quitting stay available.
    engine->publish(State::arranging(home.id));
    settle();
    EXPECT_EQ(entries(menu),
              (std::vector<std::string>{"Work (off)", "Home (off)", "---", "Deactivate All (off)",
                                        "Capture Current Layout (off)", "Sleep All Displays",
                                        "---", "Display Groups… Ctrl+D", "---",
                                        "Check for Updates…", "Settings… Ctrl+,",
                                        "Quit Norvane Ctrl+Q"}));

    // A failure started elsewhere: the error section comes first.
    engine->publish({State::failed(home.id, "r"), State::idle()});
    settle();
    // Changing the member notifies nobody, so the menu has to be rebuilt by hand to read the new
    // version.
    version = "2.1";
    menu.rebuild();
    const auto shown = entries(menu);
    EXPECT_EQ(std::vector(shown.begin(), shown.begin() + 5),
              (std::vector<std::string>{"Couldn’t switch to “Home” (off)", "Dismiss", "---",
                                        "Work", "Home"}));
    // The last three entries are update, settings and quit, so the third from the end is the
    // update entry. It must replace the check for updates, not join it.
    EXPECT_EQ(shown[shown.size() - 3], "Update to 2.1…");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Check for Updates…"), 0);

    // Dismissing publishes nothing from the engine, so handling events is enough here and settle()
    // is not needed.
    entry(menu, "Dismiss")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(entries(menu).front(), "Work");
}

/// Exposes how each entry is drawn.
class DrawnMenu : public MenuBarRootView {
public:
    using MenuBarRootView::MenuBarRootView;
    // Reads the colour from the style option the menu prepares for painting, so no pixels have to
    // be compared. The disabled group is the one that counts, because both entries under test are
    // disabled.
    QColor disabledText(const QAction* action) const {
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        return option.palette.color(QPalette::Disabled, QPalette::Text);
    }
};

// The enabled state cannot tell the two kinds apart, so the colour alone must show which line is
// information and which is a command that is unavailable for now.
TEST_F(MenuViewTest, InformationLinesReadInTheSecondaryColourUnlikeDisabledCommands) {
    DrawnMenu menu(makeModel(false));
    const QColor secondary =
        norvane::DesignSystem::Views::nvColor(norvane::DesignSystem::NVColors::textSecondary,
                                              menu.palette());
    EXPECT_EQ(menu.disabledText(entry(menu, "No Display Groups Yet")), secondary);
    EXPECT_NE(menu.disabledText(entry(menu, "Deactivate All")), secondary);
}

TEST_F(MenuViewTest, EachEntryRunsItsOperation) {
    store->stored = configWith({work, home});
    engine->setCurrent(State::active(work.id));
    auto m = makeModel(true);
    m->start();
    MenuBarRootView menu(m);

    // Unticking the active group re-ticks it and does nothing else.
    entry(menu, "Work")->trigger();
    // Triggering a checkable action flips its tick, so the menu has to restore it; otherwise the
    // active group would look inactive.
    EXPECT_TRUE(entry(menu, "Work")->isChecked());
    EXPECT_TRUE(engine->activated.empty());

    entry(menu, "Capture Current Layout")->trigger();
    EXPECT_EQ(engine->captured.size(), 1U);
    // Lets the outcome of the capture reach the menu before further entries are looked up.
    settle();
    for (const char* text : {"Sleep All Displays", "Display Groups…", "Check for Updates…",
                             "Settings…", "Quit Norvane"}) {
        entry(menu, QString::fromUtf8(text))->trigger();
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"sleep", "groups", "update", "settings", "quit"}));

    // The confirm callback agrees immediately, so this trigger leads to exactly one activation,
    // and the tick moves only once the engine's new state has been settled.
    entry(menu, "Home")->trigger();
    settle();
    ASSERT_EQ(engine->activated.size(), 1U);
    EXPECT_EQ(engine->activated[0].id, home.id);
    EXPECT_TRUE(entry(menu, "Home")->isChecked());
    EXPECT_FALSE(entry(menu, "Work")->isChecked());

    entry(menu, "Deactivate All")->trigger();
    settle();
    EXPECT_EQ(engine->deactivations, 1);
    EXPECT_FALSE(entry(menu, "Home")->isChecked());
}

TEST_F(MenuViewTest, TheActiveGroupShowsACheckBesideItsSymbolInEitherPalette) {
    store->stored = configWith({work, home});
    engine->setCurrent(State::active(work.id));
    auto m = makeModel(true);
    m->start();
    // A check drawn in a fixed colour could vanish against one of the backgrounds, so both
    // palettes are tried, each on a fresh menu.
    for (const QPalette& palette : {norvane::DesignSystem::Views::lightPalette(),
                                    norvane::DesignSystem::Views::darkPalette()}) {
        MenuBarRootView menu(m);
        menu.setPalette(palette);
        menu.setWindowFlags(Qt::Widget);  // drawn in place, not popped up
        // The menu is never shown, so it gets its size here before it is grabbed.
        menu.resize(menu.sizeHint());
        const QImage image = menu.grab().toImage();
        const QColor text = palette.color(QPalette::Text);
        // Adds up the differences of the three channels and accepts less than 60, which lets in
        // slightly blended edge pixels: 20 off in red and green and 19 in blue gives 59 and
        // counts, 20 in each gives 60 and does not.
        const auto isText = [&](const QColor& c) {
            return std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                       std::abs(c.blue() - text.blue()) <
                   60;
        };
        // Pixels in the text colour between the entry's left edge and its
        // symbol, where a menu draws the check of a toggle that is on.
        const auto inked = [&](const QString& name) {
            // The row is in logical pixels and the image in device pixels, so coordinates are
            // multiplied by the ratio: at a ratio of 2, x = 5 is read from column 10.
            const QRect row = menu.actionGeometry(entry(menu, name));
            const qreal ratio = image.devicePixelRatio();
            int count = 0;
            for (int x = row.left(); x < row.left() + 20; ++x) {
                for (int y = row.top(); y <= row.bottom(); ++y) {
                    count += isText(image.pixelColor(qRound(x * ratio), qRound(y * ratio))) ? 1 : 0;
                }
            }
            return count;
        };
        // A few matching pixels would not make a check, hence more than 8. The inactive row must
        // have none, which also proves that the symbol does not reach into the strip being
        // counted.
        EXPECT_GT(inked("Work"), 8);
        EXPECT_EQ(inked("Home"), 0);
    }
}

TEST_F(MenuViewTest, ShortcutsChooseTheirEntriesWhileTheMenuIsOpen) {
    auto m = makeModel(true);
    MenuBarRootView menu(m);
    for (const auto& [key, call] :
         {std::pair{int(Qt::Key_D), "groups"}, std::pair{int(Qt::Key_Comma), "settings"},
          std::pair{int(Qt::Key_Q), "quit"}}) {
        // Choosing an entry closes the menu, so it is opened anew for each shortcut.
        menu.popup(QPoint(0, 0));
        ASSERT_TRUE(menu.isVisible());
        calls.clear();
        // The key is sent to the menu itself, because an open popup is what receives the keyboard.
        norvane::testing::key(&menu, key, Qt::ControlModifier);
        EXPECT_EQ(calls, std::vector<std::string>{call});
        EXPECT_FALSE(menu.isVisible()) << call << ": the menu closes as when the entry is chosen";
    }
}

TEST_F(MenuViewTest, OpeningReloadsAndNamesAreNeverMnemonics) {
    auto m = makeModel(false);
    MenuBarRootView menu(m);
    const auto rnd = group("R&D");
    store->stored = configWith({rnd});
    // Stands for the user opening the menu. The model has not been started and the group was
    // stored after the menu was built, so only a reload on opening can bring it in.
    Q_EMIT menu.aboutToShow();
    QApplication::processEvents();
    auto* toggle = entry(menu, "R&&D");
    ASSERT_NE(toggle, nullptr);
    // A single ampersand would make Alt+D a mnemonic and swallow the character; the doubled one is
    // drawn as a plain "&".
    EXPECT_TRUE(QKeySequence::mnemonic(toggle->text()).isEmpty());

    // Fails every activation: the failure and the return to idle go out in a single publish, so
    // the error has to outlive the idle state that follows it.
    engine->onActivate = [](FakeEngine& e, const DisplayGroup& g) {
        e.publish({State::failed(g.id, "r"), State::idle()});
    };
    m->start();
    toggle->trigger();
    settle();
    EXPECT_EQ(menu.actions().front()->text(), "Couldn’t switch to “R&&D”");
    // Every ampersand is doubled on its own, so one becomes two and an existing pair becomes four.
    EXPECT_EQ(menuText("a & b && c"), "a && b &&&& c");
}

TEST(MenuBarAlertConfirmer, AnswersReturnWithTrueAndEscapeWithFalse) {
    for (const auto& [keyCode, expected] : {std::pair{int(Qt::Key_Return), true},
                                            std::pair{int(Qt::Key_Escape), false}}) {
        std::optional<bool> answer;
        // The alert deletes itself once answered, so it is held by a QPointer, which turns null at
        // that moment.
        QPointer<QMessageBox> alert = MenuBarAlertConfirmer::present(
            {MenuBarIntent::activate("Home")}, [&answer](bool ok) { answer = ok; });
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        norvane::testing::key(alert, keyCode);
        QApplication::processEvents();
        EXPECT_EQ(answer, expected);
        // No event loop is running, so the deferred deletion is delivered explicitly before
        // checking that the alert is gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alert.isNull());
    }
}

TEST(MenuBarAlertConfirmer, ShowsTheQuestionAsPlainTextWithConfirmFirst) {
    // Unlike present(), makeAlert() leaves the alert with the caller, who has to delete it.
    std::unique_ptr<QMessageBox> alert(
        MenuBarAlertConfirmer::makeAlert({MenuBarIntent::activate("<b>Home</b>")}));
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    // Group names are typed by users; as plain text, the tags in this one appear literally and are
    // not rendered as bold.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->text(), "Switch to “<b>Home</b>”?");
    EXPECT_EQ(alert->informativeText(),
              "Your displays will be rearranged. Windows may move between them.");
    const auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(alert->defaultButton()->text(), "Switch");
    // Escape must land on the second button, Cancel, while Return goes to the default one.
    EXPECT_EQ(alert->escapeButton(), static_cast<QAbstractButton*>(alert->buttons().at(1)));
    EXPECT_EQ(alert->buttonRole(buttons.at(0)), QMessageBox::AcceptRole);
    EXPECT_EQ(buttons.at(1)->text(), "Cancel");

    std::unique_ptr<QMessageBox> deactivate(
        MenuBarAlertConfirmer::makeAlert({MenuBarIntent::deactivateAll()}));
    EXPECT_EQ(deactivate->text(), "Deactivate the current display group?");
    EXPECT_EQ(deactivate->defaultButton()->text(), "Deactivate");
}

TEST_F(MenuViewTest, LabelViewDrawsTheLabelAndSpeaksIt) {
    store->stored = configWith({work}, false, true);
    auto m = makeModel(false);
    m->start();
    MenuBarLabelView view(m);
    EXPECT_EQ(view.accessibleName(), "Norvane, no group active");
    EXPECT_EQ(view.symbolView()->symbol(), "display");
    // The view itself is never shown, so isVisible() would be false in any case; isHidden() tells
    // whether the label was hidden explicitly.
    EXPECT_TRUE(view.nameLabel()->isHidden());

    // The label already takes the symbol and name of the target group while the switch is only
    // being validated.
    engine->publish(State::validating(work.id));
    settle();
    EXPECT_EQ(view.accessibleName(), "Norvane, switching to Work");
    EXPECT_EQ(view.symbolView()->symbol(), "briefcase");
    EXPECT_FALSE(view.nameLabel()->isHidden());
    EXPECT_EQ(view.nameLabel()->text(), "Work");
    EXPECT_EQ(view.nameLabel()->textFormat(), Qt::PlainText);

    engine->publish(State::active(work.id));
    settle();
    EXPECT_EQ(view.accessibleName(), "Norvane, Work active");
}

TEST_F(MenuViewTest, WithoutATrayTheSceneRunsWithoutItsItemAndSaysSoOnce) {
    ScopedLogCapture logs;
    auto m = makeModel(false);
    // The rest of the test depends on there being no tray, so it stops here where one exists.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen
    MenuBarScene first(m);
    MenuBarScene second(m);
    EXPECT_EQ(first.trayIcon(), nullptr);
    EXPECT_NE(first.menu(), nullptr);
    // Two scenes were made, yet the notice may appear only once.
    EXPECT_EQ(logs->messages("ui"),
              (std::vector<std::string>{"no system tray: running without the menu-bar item"}));
}

}  // namespace
