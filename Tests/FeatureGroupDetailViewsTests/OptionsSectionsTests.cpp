/*
 * Tests the option and extra dock sections of a group's pane, and the tab order once they stand in
 * a column with the header. The sections hold no saved state of their own: a click changes the
 * model's draft, and the widgets are then expected to show what the draft says, also after a
 * revert or a change of the connected displays. A fake recorder stands in for the hotkey control
 * and writes through the binding the section hands it. A group is shown in the model before a
 * section is built over it, and sections are shown active before they are clicked.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "FeatureGroupDetail/Views/ExtraDocksSection.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupOptionsSection.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::testing::key;
using norvane::testing::showActive;

namespace {

/// A recorder stand-in: a button per thing a person can do with it.
struct FakeRecorder {
    // Counts the builds, since the section is expected to make a new control after each change of
    // the shortcut.
    int built = 0;
    // The binding from the latest build; reading it gives the draft's current shortcut.
    Binding<std::optional<KeyCombo>> last;
    // Both buttons belong to the box built last. A click replaces that box, so read these pointers
    // again each time and do not keep copies.
    QPushButton* record = nullptr;
    QPushButton* remove = nullptr;

    GroupDetailEnvironment::HotkeyRecorderBuilder builder() {
        // The builder refers back to this recorder and must not be called once the recorder is
        // gone.
        return [this](Binding<std::optional<KeyCombo>> binding) -> QWidget* {
            ++built;
            last = binding;
            auto* box = new QWidget;
            auto* row = new QHBoxLayout(box);
            record = new QPushButton("Record");
            remove = new QPushButton("Remove");
            // Each writes from the button's own click.
            QObject::connect(record, &QPushButton::clicked, [binding] {
                binding.set(KeyCombo{40, 0x300});
            });
            QObject::connect(remove, &QPushButton::clicked,
                             [binding] { binding.set(std::nullopt); });
            row->addWidget(record);
            row->addWidget(remove);
            return box;
        };
    }
};

/// A click on the box or dot of a check box or radio button, which takes
/// clicks only on itself and its text.
void click(QAbstractButton* button) {
    // Six pixels from the left edge, at half the height. The middle of a button stretched across
    // the section could lie to the right of its text, where a click does nothing.
    norvane::testing::click(button, QPoint(6, button->height() / 2));
}

// Keeps the section's own order, so comparing the list checks the order of the displays as well as
// their names.
QStringList toggleTexts(const ExtraDocksSection& section) {
    QStringList texts;
    for (auto* toggle : section.displayToggles()) {
        texts << toggle->text();
    }
    return texts;
}

}  // namespace

TEST(GroupOptionsSection, TheIconMenu) {
    Machine machine;
    auto g = desk();
    g.symbol = "pencil";  // not one of the group symbols
    machine.show(g);
    GroupOptionsSection section(machine.model, GroupDetailEnvironment{});
    QComboBox* menu = section.symbolMenu();

    QStringList order;
    for (int i = 0; i < menu->count(); ++i) {
        // The items show only a picture; the symbol's name is carried as accessible text, so a
        // screen reader still has something to say.
        EXPECT_TRUE(menu->itemText(i).isEmpty());
        EXPECT_FALSE(menu->itemIcon(i).isNull());
        order << menu->itemData(i, Qt::AccessibleTextRole).toString();
    }
    EXPECT_EQ(order, (QStringList{"display", "display.2", "desktopcomputer", "laptopcomputer",
                                  "laptopcomputer.and.arrow.down", "macstudio", "rectangle.3.group",
                                  "rectangle.on.rectangle", "square.grid.2x2", "briefcase", "house",
                                  "building.2"}));
    EXPECT_EQ(spokenName(menu), "Icon");
    // No item is selected for a symbol outside the list. Falling back to the first one would show
    // "display" for a group that has "pencil".
    EXPECT_EQ(menu->currentIndex(), -1);

    const int house = menu->findData("house");
    // Qt sends this signal for a person's choice and not when code sets the index. Emitting it
    // does not move the selection itself, so the index checked below must have come back from the
    // draft.
    menu->activated(house);  // as a person's choice reports it
    EXPECT_EQ(machine.m().draft()->symbol, "house");
    EXPECT_TRUE(machine.m().isDirty());
    EXPECT_EQ(menu->currentIndex(), house);
    machine.m().revertDraft();
    EXPECT_EQ(menu->currentIndex(), -1);
}

// Runs both check boxes through the same steps. Each case reads its own field of the draft, so a
// box wired to the other field fails.
TEST(GroupOptionsSection, EachToggleDirtiesTheDraftAndRevertUndoesIt) {
    Machine machine;
    machine.show(desk());
    GroupOptionsSection section(machine.model, GroupDetailEnvironment{});
    showActive(&section);
    struct Case {
        QCheckBox* toggle;
        std::function<bool(const DisplayGroup&)> read;
        QString title;
        QString caption;
    };
    const std::vector<Case> cases{
        {section.launchToggle(), [](const DisplayGroup& g) { return g.activateOnLaunch; },
         "Apply when the app opens",
         "Only one group can do this. Turning it on here turns it off elsewhere."},
        {section.physicalToggle(), [](const DisplayGroup& g) { return g.includePhysicalDisplays; },
         "Include connected displays",
         "Arrange the monitors already attached to this Mac alongside the group's displays."}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.toggle->text(), c.title);
        EXPECT_EQ(c.toggle->accessibleDescription(), c.caption);
        EXPECT_FALSE(c.toggle->isChecked());
        click(c.toggle);
        EXPECT_TRUE(c.read(*machine.m().draft())) << c.title.toStdString();
        EXPECT_TRUE(machine.m().isDirty());
        // Also leaves the draft clean for the next case, whose dirty check then speaks for its own
        // toggle alone.
        machine.m().revertDraft();
        EXPECT_FALSE(c.read(*machine.m().draft()));
        EXPECT_FALSE(c.toggle->isChecked());
    }
}

TEST(GroupOptionsSection, WithoutARecorderTheShortcutIsReadOnly) {
    Machine machine;
    auto g = desk();
    g.hotkey = KeyCombo{40, 0x300};
    machine.show(g);
    GroupOptionsSection section(machine.model, GroupDetailEnvironment{});
    // The cast is a check too: with no recorder in the environment, the control has to be the
    // plain label.
    auto* label = dynamic_cast<HotkeyLabel*>(section.hotkeyControl());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "\u21E7\u2318K");
    EXPECT_EQ(label->color(), norvane::DesignSystem::NVColors::textSecondary);
    machine.m().setHotkey(std::nullopt);
    // Fetched again, because a change of the shortcut may replace the control and leave the
    // earlier pointer stale.
    label = dynamic_cast<HotkeyLabel*>(section.hotkeyControl());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "No hotkey");
}

TEST(GroupOptionsSection, ARecorderWritesTheDraftsShortcutAndIsBuiltAgainForEachChange) {
    Machine machine;
    machine.show(desk());
    FakeRecorder recorder;
    GroupDetailEnvironment environment;
    // Set before the section is built, which receives the environment in its constructor.
    environment.hotkeyRecorder = recorder.builder();
    GroupOptionsSection section(machine.model, environment);
    showActive(&section);
    EXPECT_EQ(recorder.built, 1);
    EXPECT_EQ(recorder.last.get(), std::nullopt);

    // A guarded pointer turns null when the widget is destroyed, which a plain pointer could not
    // show.
    QPointer<QWidget> first = section.hotkeyControl();
    // The click writes the draft through the binding, and the section answers with a second
    // control before the click has returned.
    click(recorder.record);
    EXPECT_EQ(machine.m().draft()->hotkey, (KeyCombo{40, 0x300}));
    EXPECT_TRUE(machine.m().isDirty());
    EXPECT_EQ(recorder.built, 2);
    EXPECT_EQ(recorder.last.get(), (KeyCombo{40, 0x300}));
    // The old control goes once its click is over.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    click(recorder.remove);
    EXPECT_EQ(machine.m().draft()->hotkey, std::nullopt);
    EXPECT_EQ(recorder.built, 3);

    click(recorder.record);
    machine.m().revertDraft();
    // Two more builds since the last count of 3: one for the recording and one for the revert.
    EXPECT_EQ(recorder.built, 5);
    EXPECT_EQ(recorder.last.get(), std::nullopt);
}

// Hiding on the display with the native Dock is on by default, but it has no bearing while extra
// docks are off, so its box is checked and disabled. Choosing a mode enables it without changing
// its value.
TEST(ExtraDocksSection, ANewGroupReadsOffWithTheHideToggleOnAndDisabled) {
    Machine machine;
    machine.show(desk());
    ExtraDocksSection section(machine.model);
    showActive(&section);
    EXPECT_TRUE(section.modeButton(ExtraDockMode::off)->isChecked());
    EXPECT_EQ(section.modeButton(ExtraDockMode::off)->text(), "Off");
    EXPECT_EQ(section.modeButton(ExtraDockMode::allDisplays)->text(), "On all displays");
    EXPECT_EQ(section.modeButton(ExtraDockMode::perDisplay)->text(), "Per display");
    EXPECT_EQ(spokenName(section.modeGroup()), "Extra Docks");
    EXPECT_FALSE(section.displayChoices()->isVisibleTo(&section));
    EXPECT_TRUE(section.hideToggle()->isChecked());
    EXPECT_FALSE(section.hideToggle()->isEnabled());

    click(section.modeButton(ExtraDockMode::allDisplays));
    EXPECT_EQ(machine.m().draft()->extraDockSettings.mode, ExtraDockMode::allDisplays);
    EXPECT_TRUE(section.hideToggle()->isEnabled());
    click(section.hideToggle());
    EXPECT_FALSE(machine.m().draft()->extraDockSettings.hideOnNativeDockDisplay);

    // The arrow keys move between the modes.
    section.modeButton(ExtraDockMode::allDisplays)->setFocus(Qt::TabFocusReason);
    // In a group of radio buttons an arrow key both moves the focus and checks the next button,
    // and that has to reach the draft just as a click does.
    key(section.modeButton(ExtraDockMode::allDisplays), Qt::Key_Down);
    EXPECT_EQ(machine.m().draft()->extraDockSettings.mode, ExtraDockMode::perDisplay);
}

TEST(ExtraDocksSection, PerDisplayOverTheDefaultSimulatedMachine) {
    auto clock = std::make_shared<norvane::CoreTypes::ManualClock>();
    auto simulated = norvane::Platform::SimulatedMachine::makeDefault(clock);
    auto provider = std::make_shared<norvane::DisplayKit::DisplayProvider>(
        simulated->displays(), clock, std::chrono::milliseconds(300), std::chrono::seconds(5));
    Machine machine;
    machine.show(desk(), provider->snapshot().displays);
    machine.screens->list = simulated->screens()->screens();
    // The screens were put in after the group was shown, so the model has to read the topology
    // again before the section is built over it.
    machine.m().refreshTopology();

    ExtraDocksSection section(machine.model);
    showActive(&section);
    click(section.modeButton(ExtraDockMode::perDisplay));
    EXPECT_TRUE(section.displayChoices()->isVisibleTo(&section));
    // With two displays the positions are left and right only; a center appears with three.
    EXPECT_EQ(toggleTexts(section),
              (QStringList{"Built-in Retina Display (left)", "U27 4K Monitor (right)"}));
    for (auto* toggle : section.displayToggles()) {
        EXPECT_FALSE(toggle->isChecked());
    }
    // Indented under the modes.
    EXPECT_EQ(section.displayToggles()[0]->mapTo(&section, QPoint(0, 0)).x() -
                  section.modeButton(ExtraDockMode::off)->mapTo(&section, QPoint(0, 0)).x(),
              16);

    // On and off again: the draft is the saved group again.
    const auto saved = machine.m().persistedSelection()->extraDockSettings.enabledDisplays;
    click(section.displayToggles()[1]);
    EXPECT_TRUE(machine.m().draft()->extraDockSettings.enabledDisplays.contains(
        machine.m().topology().displays.at(1).ref));
    click(section.displayToggles()[1]);
    EXPECT_EQ(machine.m().draft()->extraDockSettings.enabledDisplays, saved);
    // Only the mode still differs from the saved group. Once it is back to off the draft must be
    // clean, which shows that checking and unchecking a display leaves nothing behind.
    machine.m().setExtraDockMode(ExtraDockMode::off);
    EXPECT_FALSE(machine.m().isDirty());
}

TEST(ExtraDocksSection, PositionsAndADisplayNotConnected) {
    Machine machine;
    auto g = desk();
    g.extraDockSettings.mode = ExtraDockMode::perDisplay;
    // Enabled in the group but not among the monitors shown below, so it stands for a display that
    // is unplugged.
    const auto away = DisplayRef::physical("ABCDEF12-0000-4000-8000-000000000000");
    g.extraDockSettings.enabledDisplays = {away};
    auto left = monitor(1, "Left");
    auto middle = monitor(2, "Middle");
    auto right = monitor(3, "Right");
    // Three monitors side by side, starting at x = 0, 1920 and 3840.
    left.bounds = {{0, 0}, {1920, 1080}};
    middle.bounds = {{1920, 0}, {1920, 1080}};
    right.bounds = {{3840, 0}, {1920, 1080}};
    // Handed over as right, left, middle, so the expected order can only come from the positions.
    machine.show(g, {right, left, middle});
    ExtraDocksSection section(machine.model);
    showActive(&section);

    // The missing display comes last and has no position. It is named by the first block of its
    // identifier.
    EXPECT_EQ(toggleTexts(section), (QStringList{"Left (left)", "Middle (center)", "Right (right)",
                                                 "Display ABCDEF12 (not connected)"}));
    auto* missing = section.displayToggles().back();
    EXPECT_TRUE(missing->isChecked());
    EXPECT_EQ(missing->palette().color(QPalette::WindowText),
              norvane::DesignSystem::Views::nvColor(norvane::DesignSystem::NVColors::textSecondary,
                                                    section.palette()));
    // Guards the check above: if every toggle had the secondary color, the missing one would not
    // stand out.
    EXPECT_NE(section.displayToggles()[0]->palette().color(QPalette::WindowText),
              missing->palette().color(QPalette::WindowText));
    // Unchecking takes the display out of the enabled set. As it is not connected either, nothing
    // keeps its row, and four toggles become three. Do not use the pointer after this.
    click(missing);
    EXPECT_TRUE(machine.m().draft()->extraDockSettings.enabledDisplays.empty());
    EXPECT_EQ(section.displayToggles().size(), 3U);

    // One display alone reads its bare name.
    machine.displays->topology.displays = {middle};
    machine.m().refreshTopology();
    EXPECT_EQ(toggleTexts(section), QStringList{"Middle"});
}

// A column as the pane lays it out: the header, the options, the extra docks.
TEST(GroupDetailSections, TabFollowsTheReadingOrderAndEveryControlIsNamed) {
    Machine machine;
    auto g = desk();
    // This mode shows the display toggles and enables the hide box, so both take part in the tab
    // order.
    g.extraDockSettings.mode = ExtraDockMode::perDisplay;
    machine.show(g, {monitor(1, "Left")});
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* header = new GroupDetailHeader(machine.model);
    FakeRecorder recorder;
    GroupDetailEnvironment environment;
    environment.hotkeyRecorder = recorder.builder();
    auto* options = new GroupOptionsSection(machine.model, environment);
    auto* docks = new ExtraDocksSection(machine.model);
    column->addWidget(header);
    column->addWidget(options);
    column->addWidget(docks);
    // Called once all three sections are in the column, since the order is taken from the layout.
    orderTabsByLayout(&window);
    window.resize(640, 720);
    showActive(&window);

    // Only the checked mode is listed: the radio buttons of one group share a single tab stop, and
    // the arrow keys move between them.
    const QList<QWidget*> expected{header->nameEditor()->face(),
                                   header->renameButton(),
                                   header->activateButton(),
                                   options->symbolMenu(),
                                   recorder.record,
                                   recorder.remove,
                                   options->launchToggle(),
                                   options->physicalToggle(),
                                   docks->modeButton(ExtraDockMode::perDisplay),
                                   docks->displayToggles().at(0),
                                   docks->hideToggle()};
    header->nameEditor()->face()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited{QApplication::focusWidget()};
    // Starts at 1 because the first widget got its focus by hand: eleven stops take ten presses of
    // Tab.
    for (int i = 1; i < expected.size(); ++i) {
        key(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    EXPECT_EQ(visited, expected);

    // The pencil works with Space.
    header->renameButton()->setFocus(Qt::TabFocusReason);
    key(header->renameButton(), Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(machine.m().isRenamingGroup());
    // Closes the rename that Space has just opened, so the loop below sees the header at rest.
    header->nameEditor()->cancel();

    for (auto* widget : window.findChildren<QWidget*>()) {
        // Only what Tab can reach and the window shows needs a name and a role; the rest is passed
        // over.
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisibleTo(&window)) {
            continue;
        }
        auto* face = QAccessible::queryAccessibleInterface(widget);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << widget->metaObject()->className();
        EXPECT_NE(face->role(), QAccessible::NoRole);
    }
}
