/*
 * Checks the card of a display row: the sections it opens, its badges and detail line, its actions
 * menu, renaming, and its behaviour with keyboard, wheel and assistive tools. Machine supplies the
 * model with its providers, and Cards holds a card for each row, virtual displays before connected
 * ones. A test changes the model or uses a control, lets settle run what is pending, and compares
 * the card, the draft or both. A card keeps its position while its row may change, so a card
 * pointer held across an edit can show another display.
 */
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "FeatureGroupDetail/Views/AttachedDisplayControls.hpp"
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/HardwareControls.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::DesignSystem::Views::NVInlineEditor;
using norvane::DesignSystem::Views::NVLabel;
namespace events = norvane::testing;

namespace {

/// Shown here: a section that exists and is not hidden.
bool shows(DisplayRowView*, QWidget* section) {
    // isHidden reads the widget's own flag and stays false for a child whose window is not on
    // screen, so these checks do not need the cards to be shown; isVisible would.
    return section != nullptr && !section->isHidden();
}

/// A group of one running and one stopped virtual display, with the
/// connected monitor 5 included.
struct Mixed {
    ReducedMotion still;
    Machine machine;
    VirtualDisplaySpec running = virtualSpec(2, 5120, 2880, true);
    VirtualDisplaySpec stopped = virtualSpec(3, 1920, 1080);
    LiveDisplay dell = monitor(5, "DELL U2723QE");

    Mixed() {
        running.name = "Studio";
        stopped.name = "Sketchpad";
        dell.currentMode = DisplayModeInfo{3840, 2160, 1920, 1080, 60};
        auto g = group(1, "Desk");
        g.displays = {running, stopped};
        g.includePhysicalDisplays = true;
        // DDC controls are set up for monitor 5 alone; the running virtual display gets a hardware
        // section without them.
        machine.ddc->displays[5] = controls({DDCControl::brightness});
        // Studio is live as display 7. Sketchpad is missing from the live list, which is what
        // makes it stopped, though the group still holds it.
        machine.show(g, {liveOf(running, 7), dell});
    }
};

}  // namespace

TEST(DisplayRowView, EachKindOfRowHasItsSections) {
    Mixed mixed;
    Cards cards(mixed.machine.model);
    mixed.machine.settle();
    ASSERT_EQ(cards.cards.size(), 3u);
    // Geometry goes with being virtual, the attached section with being connected, and hardware
    // with being live, so Sketchpad has geometry alone.
    const struct {
        const char* name;
        bool geometry, attached, hardware;
    } expected[] = {
        {"virtual, live", true, false, true},
        {"virtual, not live", true, false, false},
        {"connected", false, true, true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        auto* card = cards.at(i);
        EXPECT_EQ(shows(card, card->geometrySection()), expected[i].geometry) << expected[i].name;
        EXPECT_EQ(shows(card, card->attachedSection()), expected[i].attached) << expected[i].name;
        EXPECT_EQ(shows(card, card->hardwareSection()), expected[i].hardware) << expected[i].name;
    }

    // A card is kept by position: here the first card goes from a virtual
    // display to the connected one, in place.
    auto* first = cards.at(0);
    // With both virtual displays gone one row is left, so the first card changes kind: the
    // geometry section is hidden, the name editor gives way to a plain label, and the hardware
    // controls must address display 5 instead of 7.
    mixed.machine.m().removeDisplay(mixed.running.id);
    mixed.machine.m().removeDisplay(mixed.stopped.id);
    mixed.machine.settle();
    ASSERT_EQ(cards.cards.size(), 1u);
    EXPECT_EQ(cards.at(0), first);
    EXPECT_FALSE(shows(first, first->geometrySection()));
    EXPECT_TRUE(shows(first, first->attachedSection()));
    EXPECT_TRUE(shows(first, first->hardwareSection()));
    EXPECT_EQ(first->hardwareControls()->displayID(), 5u);
    EXPECT_TRUE(first->nameEditor()->isHidden());
    EXPECT_EQ(first->nameLabel()->text(), "DELL U2723QE");
    EXPECT_EQ(entries(first->actionsMenu()).back(), "Stop Including Connected Displays");
    EXPECT_EQ(spokenName(first), "DELL U2723QE");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->role(), QAccessible::Grouping);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Description),
              "External display");
}

TEST(DisplayRowView, SectionsSlideInUnlessMotionIsReduced) {
    for (const bool reduced : {false, true}) {
        ReducedMotion motion(reduced);
        Machine machine;
        auto display = virtualSpec(2, 1920, 1080);
        auto g = group(1, "Desk");
        g.displays = {display};
        machine.show(g);
        Cards cards(machine.model);
        auto* card = cards.at(0);
        events::showActive(&cards);
        // The section is not created until the display is live, so there is a null pointer here
        // and not a hidden widget.
        EXPECT_EQ(card->hardwareSection(), nullptr);

        // The display starts running: its hardware controls come.
        machine.displays->topology.displays = {liveOf(display, 7)};
        machine.m().refreshTopology();
        machine.settle();
        auto* section = card->hardwareSection();
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(section->isVisible());
        // The slide works by raising the maximum height. QWIDGETSIZE_MAX is Qt's value for no
        // limit, so with reduced motion the section is fully open at once; otherwise the limit is
        // still below the height the section asks for, which catches the slide under way.
        if (reduced) {
            EXPECT_EQ(section->maximumHeight(), QWIDGETSIZE_MAX) << "in place at once";
        } else {
            EXPECT_LT(section->maximumHeight(), section->sizeHint().height()) << "opening";
        }
    }
}

TEST(DisplayRowView, Badges) {
    ReducedMotion still;
    Machine machine;
    auto hdr = virtualSpec(2, 5120, 2880, true);
    auto stopped = virtualSpec(3, 1920, 1080);
    auto builtIn = monitor(1, "Built-in Retina Display", true);
    builtIn.isAsleep = true;
    auto bare = monitor(4, "Projector");  // no current mode: no detail
    auto g = group(1, "Desk");
    g.displays = {hdr, stopped};
    g.includePhysicalDisplays = true;
    g.mainDisplayRef = builtIn.ref;
    // hdr is live as display 7, so the headroom of 1.5 belongs to card 0. The built-in display,
    // main and asleep, takes card 2, and the projector without a mode takes card 3.
    machine.screens->list = {screen(7, 1.5)};
    machine.show(g, {liveOf(hdr, 7), builtIn, bare});
    Cards cards(machine.model);
    machine.settle();
    ASSERT_EQ(cards.cards.size(), 4u);

    auto* running = cards.at(0);
    EXPECT_TRUE(running->badgeTitles().isEmpty());
    EXPECT_FALSE(running->detailLine()->isHidden());
    // The mode comes first and the headroom second. 5120 x 2880 in HiDPI reads as 2560 x 1440,
    // half of each side.
    const auto detail = running->detailLine()->findChildren<NVLabel*>();
    ASSERT_EQ(detail.size(), 2);
    EXPECT_EQ(detail[0]->text(), "2560 \u00D7 1440 Retina \u00B7 60 Hz");
    EXPECT_EQ(detail[1]->text(), "1.5\u00D7 headroom");
    EXPECT_FALSE(detail[1]->isHidden());

    auto* notRunning = cards.at(1);
    EXPECT_EQ(notRunning->badgeTitles(), QStringList{"Not connected"});
    EXPECT_TRUE(shows(notRunning, notRunning->geometrySection()));
    EXPECT_FALSE(shows(notRunning, notRunning->hardwareSection()));
    // A display that is not live has no headroom to show, so the label exists but is hidden. It
    // can still be made the main display, as the click below does.
    EXPECT_TRUE(notRunning->detailLine()->findChildren<NVLabel*>()[1]->isHidden());
    EXPECT_FALSE(notRunning->mainButton()->isHidden());

    auto* main = cards.at(2);
    EXPECT_EQ(main->badgeTitles(), (QStringList{"Main display", "Asleep"}));
    EXPECT_TRUE(main->mainButton()->isHidden());

    EXPECT_TRUE(cards.at(3)->detailLine()->isHidden());

    // "Set as Main" moves the badge.
    events::click(notRunning->mainButton());
    machine.settle();
    EXPECT_EQ(notRunning->badgeTitles(), (QStringList{"Main display", "Not connected"}));
    EXPECT_EQ(main->badgeTitles(), QStringList{"Asleep"});
}

TEST(DisplayRowView, MenusOfAVirtualAndOfAConnectedDisplay) {
    Mixed mixed;
    auto& machine = mixed.machine;
    Cards cards(machine.model);
    machine.settle();

    auto* stopped = cards.at(1);
    auto* button = stopped->actionsButton();
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(button->menu(), stopped->actionsMenu());
    EXPECT_EQ(spokenName(button), "Display actions");
    EXPECT_EQ(entries(stopped->actionsMenu()),
              (QStringList{"Rename", "---", "Duplicate Display", "---", "Remove from Group"}));
    // The copy is appended after the existing displays and takes card 2, which moves the connected
    // display to card 3. Removing the copy brings the connected display back to card 2, where it
    // is read next.
    entry(stopped->actionsMenu(), "Duplicate Display")->trigger();
    machine.settle();
    ASSERT_EQ(machine.m().draft()->displays.size(), 3u);
    EXPECT_EQ(machine.m().draft()->displays[2].name, "Sketchpad 2");
    entry(cards.at(2)->actionsMenu(), "Remove from Group")->trigger();
    machine.settle();
    EXPECT_EQ(machine.m().draft()->displays.size(), 2u);

    auto* connected = cards.at(2);
    // Virtual rows carry a spec and connected ones do not, so this confirms which kind the card
    // shows now.
    ASSERT_FALSE(connected->row().spec);
    const auto shown = entries(connected->actionsMenu());
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0],
              "This display is plugged into your Mac. The group arranges it because \u201CInclude "
              "connected displays\u201D is on.");
    // The first entry explains and does nothing, so it is disabled.
    EXPECT_FALSE(connected->actionsMenu()->actions()[0]->isEnabled());
    EXPECT_EQ(shown.mid(1), (QStringList{"---", "Stop Including Connected Displays"}));

    entry(connected->actionsMenu(), "Stop Including Connected Displays")->trigger();
    machine.settle();
    ASSERT_EQ(cards.cards.size(), 2u);
    for (auto* card : cards.cards) {
        EXPECT_TRUE(card->row().spec.has_value());
    }
    EXPECT_FALSE(machine.m().draft()->includePhysicalDisplays);
    // Duplicating, removing and no longer including connected displays have changed the draft, and
    // nothing has been saved.
    EXPECT_EQ(machine.store->saves, 0);
}

TEST(DisplayRowView, NamesAreEditedOnlyOnVirtualDisplays) {
    Mixed mixed;
    auto& machine = mixed.machine;
    Cards cards(machine.model);
    events::showActive(&cards);
    machine.settle();

    auto* connected = cards.at(2);
    EXPECT_TRUE(connected->nameEditor()->isHidden());
    EXPECT_EQ(connected->nameLabel()->text(), "DELL U2723QE");

    // Tab to the name, Return starts the edit, Escape ends it unchanged.
    auto* card = cards.at(1);
    auto* editor = card->nameEditor();
    // Going backwards from "Set as Main" lands on the name, the stop before it. The face is what
    // the editor shows at rest; Return on it opens the field.
    card->mainButton()->setFocus(Qt::OtherFocusReason);
    events::key(card->mainButton(), Qt::Key_Backtab);
    ASSERT_TRUE(editor->face()->hasFocus());
    events::key(editor->face(), Qt::Key_Return);
    ASSERT_TRUE(editor->isEditing());
    // The edit is also held in the model, by display id, so ending it has to clear both sides.
    EXPECT_EQ(machine.m().renamingDisplayID(), mixed.stopped.id);
    typeInto(editor->field(), "Left");
    events::key(editor->field(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(machine.m().renamingDisplayID());
    EXPECT_EQ(machine.spec(mixed.stopped.id).name, "Sketchpad");

    // Blanks committed with Return keep the old name; a name is trimmed.
    entry(card->actionsMenu(), "Rename")->trigger();
    ASSERT_TRUE(editor->isEditing());
    // A name of blanks trims to nothing and is not taken, though the edit still ends.
    typeInto(editor->field(), "   ");
    events::key(editor->field(), Qt::Key_Return);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(machine.spec(mixed.stopped.id).name, "Sketchpad");
    entry(card->actionsMenu(), "Rename")->trigger();
    typeInto(editor->field(), " Left ");
    events::key(editor->field(), Qt::Key_Return);
    machine.settle();
    EXPECT_EQ(machine.spec(mixed.stopped.id).name, "Left");
    EXPECT_EQ(editor->text(), "Left");
    EXPECT_EQ(spokenName(card), "Left");
}

// Renaming one display while another's name is being edited moves the edit
// over; the other card keeps what was typed and shows it. The cards hear of
// the move in the order they were made, so both orders are tried.
TEST(DisplayRowView, RenamingMovesBetweenCardsWhicheverHearsFirst) {
    for (const bool firstMadeFirst : {true, false}) {
        ReducedMotion still;
        Machine machine;
        auto a = virtualSpec(2, 1920, 1080);
        auto b = virtualSpec(3, 1920, 1080);
        auto g = group(1, "Desk");
        g.displays = {a, b};
        machine.show(g);
        const auto rows = machine.m().displayRows();
        // Declared after the machine, so the window and the cards it owns are destroyed while the
        // model still exists.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        DisplayRowView* x = nullptr;
        DisplayRowView* y = nullptr;
        if (firstMadeFirst) {
            x = new DisplayRowView(machine.model, rows[0]);
            y = new DisplayRowView(machine.model, rows[1]);
        } else {
            y = new DisplayRowView(machine.model, rows[1]);
            x = new DisplayRowView(machine.model, rows[0]);
        }
        layout->addWidget(x);
        layout->addWidget(y);
        events::showActive(&window);

        entry(x->actionsMenu(), "Rename")->trigger();
        ASSERT_TRUE(x->nameEditor()->isEditing());
        typeInto(x->nameEditor()->field(), "Left");

        // The model's renamingDisplayID moves from a to b. As x closes it must commit "Left", but
        // it must not clear the id, which belongs to y by then, nor take the focus back if y heard
        // first.
        entry(y->actionsMenu(), "Rename")->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(y->nameEditor()->isEditing()) << firstMadeFirst;
        EXPECT_TRUE(y->nameEditor()->field()->hasFocus()) << firstMadeFirst;
        EXPECT_EQ(machine.m().renamingDisplayID(), b.id) << firstMadeFirst;
        EXPECT_FALSE(x->nameEditor()->isEditing()) << firstMadeFirst;
        EXPECT_EQ(machine.spec(a.id).name, "Left") << firstMadeFirst;
        EXPECT_EQ(x->nameEditor()->text(), "Left") << firstMadeFirst;
    }
}

TEST(DisplayRowView, TabVisitsTheControlsInReadingOrder) {
    ReducedMotion still;
    Machine machine;
    auto display = virtualSpec(2, 5120, 2880, true, 60, "studio");
    // The entry gives the card a Resolution menu and the DDC controls of display 7 give it two
    // sliders, so the walk covers those as well.
    machine.catalog->list = {catalogEntry("studio", 5120, 2880, true)};
    machine.ddc->displays[7] = controls({DDCControl::brightness, DDCControl::volume});
    auto g = group(1, "Desk");
    g.displays = {display};
    machine.show(g, {liveOf(display, 7)});
    Cards cards(machine.model);
    events::showActive(&cards);
    machine.settle();

    auto* face = cards.at(0)->nameEditor()->face();
    face->setFocus(Qt::OtherFocusReason);

    QStringList visited{face->accessibleName()};
    // The walk ends when Tab comes round to the name again; the limit of 20 keeps a broken Tab
    // order from looping for ever.
    for (int i = 0; i < 20; ++i) {
        events::key(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == face) {
            break;
        }
        // Our name for the control; a menu's spoken name is its current text.
        auto* focused = QApplication::focusWidget();
        visited << (focused->accessibleName().isEmpty() ? spokenName(focused)
                                                        : focused->accessibleName());
    }
    // The rotation's segments are one stop, its chosen one; arrows move on.
    EXPECT_EQ(visited, (QStringList{"Display name", "Set as Main", "Display actions", "Resolution",
                                    "Width", "Height", "Refresh Rate", "HiDPI", "0\u00B0",
                                    "Dynamic range", "Brightness", "Volume"}));
}

TEST(DisplayRowView, EveryControlIsNamedAndTheWheelBelongsToThePane) {
    Mixed mixed;
    auto& machine = mixed.machine;
    machine.ddc->values[{5, DDCControl::brightness}] = 40;
    Cards cards(machine.model);
    events::showActive(&cards);
    machine.settle();

    int interactive = 0;
    for (auto* widget : cards.findChildren<QWidget*>()) {
        // A menu's own list lives in its popup window.
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || widget->window() != &cards) {
            continue;
        }
        ++interactive;
        auto* described = QAccessible::queryAccessibleInterface(widget);
        EXPECT_FALSE(described->text(QAccessible::Name).isEmpty())
            << widget->metaObject()->className();
        // Client is the role Qt gives a bare widget, so a control with it would not tell assistive
        // tools what it is.
        EXPECT_NE(described->role(), QAccessible::Client) << widget->metaObject()->className();
    }
    // Guards against a loop that skipped nearly everything and passed without checking much.
    EXPECT_GT(interactive, 20);

    // A wheel over a slider or a menu without focus changes nothing.
    auto* connected = cards.at(2);
    auto* slider = connected->hardwareControls()->sliders().at(0)->slider();
    auto* modes = connected->attachedControls()->modeMenu();
    // Focus goes to a button on another card, so neither target has it. The event is one notch
    // downwards, -120 in eighths of a degree, which a slider or a combo box would normally act on.
    cards.at(0)->mainButton()->setFocus(Qt::OtherFocusReason);
    for (QWidget* target : {static_cast<QWidget*>(slider), static_cast<QWidget*>(modes)}) {
        const QPointF at = target->rect().center();
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(modes->currentIndex(), 0);
    EXPECT_FALSE(machine.m().draft()->modes.contains(mixed.dell.ref));
    // rfind from position 0 can match just at the start of the text, so this asks whether a
    // recorded call begins with "write". The wheel must not have sent a value to the monitor.
    for (const auto& call : machine.ddc->calls()) {
        EXPECT_EQ(call.rfind("write", 0), std::string::npos) << call;
    }
}
