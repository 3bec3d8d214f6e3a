// The group editor's screenshot scenes: display cards of every kind and
// state, the geometry and hardware controls, and the canvas placeholder.

#include <QtWidgets/QBoxLayout>
#include <algorithm>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"
#include "FeatureGroupDetail/Views/DisplayRowView.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/HardwareControls.hpp"
#include "FeatureGroupDetail/Views/Scenes/SceneEditor.hpp"

namespace norvane::FeatureGroupDetail::Views {

namespace {

using namespace CoreTypes;
using DesignSystem::NVRadius;
using DesignSystem::Views::liftControlsOnCard;
using DesignSystem::Views::nvCard;
using DesignSystem::Views::sceneBoard;
using Scenes::SceneEditor;
using Scenes::sceneID;
using Scenes::SceneMachine;
using Scenes::SceneMonitor;

/// As wide as the displays section of the editor's detail pane.
constexpr int kCardWidth = 600;

// The catalogue entry that studio() names by id. Its size, rate and HiDPI setting match that spec,
// so a change here belongs there too.
CatalogEntry studioDisplay() {
    CatalogEntry e;
    e.id = "apple-studio-display";
    e.vendor = "Apple";
    e.name = "Studio Display";
    e.pixelWidth = 5120;
    e.pixelHeight = 2880;
    e.refreshRates = {60};
    e.hiDPI = true;
    return e;
}

// Makes an equal spec on each call, id included. Scenes rely on that: they put one copy in the
// machine and hand another to the controls, and the id ties the two together.
VirtualDisplaySpec studio() {
    VirtualDisplaySpec s;
    s.id = sceneID("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A01");
    s.name = "Studio Display";
    s.catalogEntryID = "apple-studio-display";
    s.pixelWidth = 5120;
    s.pixelHeight = 2880;
    s.refreshRate = 60;
    s.hiDPI = true;
    return s;
}

// Has no catalogue id, unlike studio(), which makes it the display described by hand. The size is
// given unrotated, 2732 by 2048, with the quarter turn kept apart in the rotation.
VirtualDisplaySpec sketchpad() {
    VirtualDisplaySpec s;
    s.id = sceneID("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A02");
    s.name = "Sketchpad 2732 \u00D7 2048";
    s.pixelWidth = 2732;
    s.pixelHeight = 2048;
    s.refreshRate = 60;
    s.hiDPI = true;
    s.rotation = 90;
    return s;
}

// A main display that sleeps, with the fixed id 1 and a fixed reference, so that separate calls
// describe the same monitor.
SceneMonitor builtIn() {
    SceneMonitor m;
    m.live.displayID = 1;
    m.live.ref = DisplayRef::physical("9A8B7C6D-5E4F-4A3B-2C1D-0E9F8A7B6C5D");
    m.live.name = "Built-in Retina Display";
    m.live.isBuiltin = true;
    m.live.isMain = true;
    m.live.isAsleep = true;
    // Pixels come first, then points: 3456 by 2234 pixels over 1728 by 1117 points is a scale of
    // 2. The same mode heads the list of modes below, so the current mode is one the monitor
    // offers.
    m.live.currentMode = DisplayModeInfo{3456, 2234, 1728, 1117, 120};
    m.modes = {{3456, 2234, 1728, 1117, 120}, {3024, 1964, 1512, 982, 120}};
    // The only ability set here, so brightness has to come through software.
    m.controls.softwareBrightnessFunctional = true;
    return m;
}

// The one group of a scene machine, with the same id each time. includeConnected decides whether
// the physical displays belong to it beside the virtual ones given.
DisplayGroup group(std::vector<VirtualDisplaySpec> displays, bool includeConnected) {
    DisplayGroup g;
    g.id = sceneID("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A01");
    g.name = "Studio";
    g.symbol = "desktopcomputer";
    g.displays = std::move(displays);
    g.includePhysicalDisplays = includeConnected;
    return g;
}

/// The card of each row of the editor's selected group.
std::vector<DisplayRowView*> cards(const SceneEditor& editor) {
    std::vector<DisplayRowView*> made;
    for (const auto& row : editor.model->displayRows()) {
        auto* card = new DisplayRowView(editor.model, row);
        card->setFixedWidth(kCardWidth);
        made.push_back(card);
    }
    // Settled once after the loop, when the cards exist, so that work they start while being made
    // is covered too. The cards have no parent yet; the caller has to place or delete each of
    // them.
    editor.settle();
    return made;
}

/// The card of one row, on the window background.
QWidget* cardScene(const SceneEditor& editor, std::size_t row, const QString& caption) {
    // Makes the cards of all rows and keeps one. The others have no parent to delete them, so they
    // are deleted here.
    auto all = cards(editor);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i != row) {
            delete all[i];
        }
    }
    // at() throws when the editor has no such row.
    return sceneBoard({{caption, all.at(row)}}, 1);
}

/// Controls on a card of their own, as a display card holds them.
QWidget* onCard(QWidget* controls, const QString& caption) {
    auto* card = nvCard(controls, NVRadius::card);
    liftControlsOnCard(controls);
    // Fixed on the card rather than on the controls, so it comes out as wide as the display cards
    // of the other scenes.
    card->setFixedWidth(kCardWidth);
    return sceneBoard({{caption, card}}, 1);
}

// One virtual display in a group that leaves connected displays out. When live, a monitor made
// from the same spec joins the machine and the group names the display as its main one; otherwise
// there is the spec alone and nothing runs.
SceneMachine virtualMachine(bool live) {
    SceneMachine machine;
    auto display = studio();
    machine.catalog = {studioDisplay()};
    // The spec is copied in, not moved, as the live branch still reads it.
    auto g = group({display}, false);
    if (live) {
        SceneMonitor monitor;
        monitor.live = Scenes::liveVirtualDisplay(display, 7);
        monitor.headroom = 1.5;
        monitor.controls.softwareBrightnessFunctional = true;
        machine.monitors = {monitor};
        // Refers to the display by the spec's id, not by the 7 it has while running.
        g.mainDisplayRef = DisplayRef::virtualDisplay(display.id);
    }
    machine.groups = {g};
    return machine;
}

// A group without virtual displays that takes in one connected monitor. Protection needs both
// entries below under the monitor's own reference: the mode to keep and the mark that it is kept.
// Without them the group has no mode for the monitor.
SceneMachine connectedMachine(bool protectedMode) {
    SceneMachine machine;
    auto g = group({}, true);
    const auto monitor = Scenes::dellMonitor();
    if (protectedMode) {
        // 3840 by 2160 pixels over 2560 by 1440 points, a scale of 1.5.
        g.modes[monitor.live.ref] = DisplayModeInfo{3840, 2160, 2560, 1440, 60};
        g.protectedDisplays.insert(monitor.live.ref);
    }
    machine.groups = {g};
    machine.monitors = {monitor};
    return machine;
}

// Shows the actions menu of both kinds of card in one picture, by adding a virtual display to the
// group that already takes in the connected monitor.
QWidget* menuScene() {
    SceneMachine machine = connectedMachine(false);
    machine.catalog = {studioDisplay()};
    machine.groups.front().displays = {studio()};
    const SceneEditor editor(machine);
    std::vector<std::pair<QString, QWidget*>> items;
    // Indexed by row below, so the order has to be that of the rows, the virtual display first,
    // and another display in the machine needs another caption.
    const QString captions[] = {QStringLiteral("A virtual display\u2019s actions"),
                                QStringLiteral("A connected display\u2019s actions")};
    auto all = cards(editor);
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto* card = all[i];
        // The card's header with its menu dropped down under the button, as
        // the menu draws in place when it is a child of the board.
        auto* pair = new QWidget;
        auto* column = new QVBoxLayout(pair);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // Only the header matters here.
        for (QWidget* section :
             {card->geometrySection(), card->attachedSection(), card->hardwareSection()}) {
            // A section pointer may be null, as a card need not have all three.
            if (section != nullptr) {
                section->hide();
            }
        }
        column->addWidget(card);
        QMenu* menu = card->actionsMenu();
        // A QMenu is a popup window by nature and would not be drawn as part of the board. A new
        // parent and plain widget flags make it an ordinary child that the column can lay out.
        menu->setParent(pair);
        menu->setWindowFlags(Qt::Widget);
        menu->setFixedSize(menu->sizeHint());
        // Under the button, or from the card's leading edge when wider.
        const bool wide = menu->width() > kCardWidth;
        column->addWidget(menu, 0, wide ? Qt::AlignLeft : Qt::AlignRight);
        // As wide as the wider of the two: a menu of 240 leaves the pair at 600, one of 640 widens
        // it to 640.
        pair->setFixedWidth(std::max(kCardWidth, menu->width()));
        // Needed because changing the window flags hides a widget.
        menu->show();
        items.emplace_back(captions[i], pair);
    }
    return sceneBoard(items, 1);
}

}  // namespace

// Registers each scene under a name with a function that builds it when called. The editor is
// local to that function and gone once the widget is returned, so the views can't lean on it;
// HardwareControls, for one, keeps its own shared pointer to the model.
void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("group-row-virtual", [] {
        const SceneEditor editor(virtualMachine(false));
        return cardScene(editor, 0, QStringLiteral("A virtual display that is not running"));
    });
    registry.add("group-row-virtual-live", [] {
        const SceneEditor editor(virtualMachine(true));
        return cardScene(editor, 0, QStringLiteral("A running virtual display, main, with HDR"));
    });
    registry.add("group-row-connected", [] {
        const SceneEditor editor(connectedMachine(false));
        return cardScene(editor, 0, QStringLiteral("A connected monitor without a group mode"));
    });
    registry.add("group-row-connected-protected", [] {
        const SceneEditor editor(connectedMachine(true));
        return cardScene(editor, 0, QStringLiteral("A connected monitor whose mode is kept"));
    });
    registry.add("group-row-main-asleep", [] {
        SceneMachine machine;
        auto g = group({}, true);
        // Taken from a separate builtIn() call; it matches the monitor below because the reference
        // is fixed.
        g.mainDisplayRef = builtIn().live.ref;
        machine.groups = {g};
        machine.monitors = {builtIn()};
        const SceneEditor editor(machine);
        return cardScene(editor, 0, QStringLiteral("The main display, asleep"));
    });
    registry.add("group-row-renaming", [] {
        SceneMachine machine;
        machine.groups = {group({sketchpad()}, false)};
        const SceneEditor editor(machine);
        // Begun before cardScene() makes the cards, so the card is built with the renaming under
        // way.
        editor.model->beginRenamingDisplay(sketchpad().id);
        return cardScene(editor, 0, QStringLiteral("Renaming a virtual display"));
    });
    registry.add("group-row-actions-menu", [] { return menuScene(); });
    registry.add("geometry-custom", [] {
        SceneMachine machine;
        machine.groups = {group({sketchpad()}, false)};
        const SceneEditor editor(machine);
        return onCard(new DisplayGeometryControls(editor.model, sketchpad()),
                      QStringLiteral("A display described by hand"));
    });
    registry.add("geometry-catalogue", [] {
        const SceneEditor editor(virtualMachine(false));
        return onCard(new DisplayGeometryControls(editor.model, studio()),
                      QStringLiteral("A display from the catalogue"));
    });
    registry.add("hardware-probing", [] {
        SceneMachine machine = connectedMachine(false);
        // With no answer from the monitor the probe doesn't end, and HardwareControls stays at its
        // probing text. That is also why this scene doesn't settle the editor.
        machine.monitorsAnswer = false;
        const SceneEditor editor(machine);
        return onCard(new HardwareControls(editor.model, 2),
                      QStringLiteral("While the monitor is probed"));
    });
    registry.add("hardware-gamma", [] {
        SceneMachine machine;
        machine.monitors = {builtIn()};
        const SceneEditor editor(machine);
        // Display 1 is the id builtIn() gives its monitor. No group is needed, as the controls ask
        // the model by display id alone.
        auto* controls = new HardwareControls(editor.model, 1);
        // Has to follow the constructor, which asks for the probe; settled earlier, the picture
        // could still show the probing text.
        editor.settle();
        return onCard(controls, QStringLiteral("Brightness through the gamma table"));
    });
    registry.add("hardware-unavailable", [] {
        SceneMachine machine;
        auto monitor = Scenes::dellMonitor(3);
        // Clears the abilities the helper may have set. With no brightness and no other control,
        // HardwareControls shows the disabled slider, the banner and the closing note.
        monitor.controls = {};
        machine.monitors = {monitor};
        const SceneEditor editor(machine);
        auto* controls = new HardwareControls(editor.model, 3);
        editor.settle();
        return onCard(controls, QStringLiteral("A monitor without DDC/CI or gamma"));
    });
    registry.add("canvas-placeholder", [] {
        const SceneEditor editor(virtualMachine(false));
        auto* seam = new ArrangementCanvasSeam(editor.model, GroupDetailEnvironment{});
        seam->setFixedWidth(kCardWidth);
        return sceneBoard({{QStringLiteral("No canvas installed"), seam}}, 1);
    });
    // The sections and the whole editor have registrations of their own; called from here, they
    // make one call to registerScenes() enough for all three sets.
    registerSectionScenes(registry);
    registerEditorScenes(registry);
}

}  // namespace norvane::FeatureGroupDetail::Views
