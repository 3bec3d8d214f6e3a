// Screenshot scenes of the picker's placeholder, the detail header in each
// of its states, the options card and the extra docks card.

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureGroupDetail/Model/KeyComboFormatter.hpp"
#include "FeatureGroupDetail/Views/ExtraDocksSection.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupOptionsSection.hpp"
#include "FeatureGroupDetail/Views/Scenes/SceneEditor.hpp"
#include "FeatureGroupDetail/Views/TemplatePickerPlaceholder.hpp"

namespace norvane::FeatureGroupDetail::Views {

namespace {

using namespace CoreTypes;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVRadius;
using DesignSystem::Views::nvColor;
using DesignSystem::Views::NVSurface;
using DesignSystem::Views::sceneBoard;
using DesignSystem::Views::symbolIcon;
using Scenes::SceneEditor;
using Scenes::sceneID;
using Scenes::SceneMachine;
using Scenes::SceneMonitor;

/// As wide as the detail pane's column.
constexpr int kPaneWidth = 600;

// A monitor at the top edge of the desktop, x points from the left. The built-in one is also made
// the main display, so a desk should have just one of them.
SceneMonitor monitor(std::uint32_t displayID, const char* ref, const char* name, double x,
                     DisplayModeInfo mode, bool builtin) {
    SceneMonitor m;
    m.live.displayID = displayID;
    m.live.ref = DisplayRef::physical(ref);
    m.live.name = name;
    m.live.isBuiltin = builtin;
    m.live.isMain = builtin;
    m.live.currentMode = mode;
    // Sized in points, not pixels, to share the unit of x. The second monitor of desk() has 3840
    // pixels but 1920 points, and so reaches from 1728 to 3648.
    m.live.bounds = {{x, 0},
                     {static_cast<double>(mode.pointWidth), static_cast<double>(mode.pointHeight)}};
    return m;
}

// Two monitors side by side. The second starts at 1728, the point width of the first, so they
// touch without gap or overlap; another mode for the first needs another x here. The second
// reference is used again by the scene of extra docks per display.
std::vector<SceneMonitor> desk() {
    return {monitor(1, "9A8B7C6D-5E4F-4A3B-2C1D-0E9F8A7B6C5D", "Built-in Retina Display", 0,
                    DisplayModeInfo{3456, 2234, 1728, 1117, 120}, true),
            monitor(2, "4C2D5A3E-1B9F-4D6A-8E70-2F3C4D5E6F70", "DELL U2723QE", 1728,
                    DisplayModeInfo{3840, 2160, 1920, 1080, 60}, false)};
}

// The group the section scenes start from: one virtual display, a shortcut, and connected displays
// included. The id is the same on each call, so a scene can call it again just to name the group.
// Scenes that need other settings change their copy before the editor is made.
DisplayGroup studioGroup() {
    DisplayGroup g;
    g.id = sceneID("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A02");
    g.name = "Studio Desk";
    g.symbol = "desktopcomputer";
    VirtualDisplaySpec s;
    s.id = sceneID("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A03");
    s.name = "Studio Display";
    s.pixelWidth = 5120;
    s.pixelHeight = 2880;
    s.refreshRate = 60;
    s.hiDPI = true;
    g.displays = {s};
    g.hotkey = KeyCombo{40, KeyCombo::commandKey | KeyCombo::shiftKey};
    g.includePhysicalDisplays = true;
    return g;
}

// Puts the group on the same two-monitor desk in each scene, so that pictures differ by the group
// and the state only.
SceneMachine machine(DisplayGroup group) {
    SceneMachine m;
    m.groups = {std::move(group)};
    m.monitors = desk();
    return m;
}

// Makes the header from the model as it stands, so callers set the state they want to show first.
QWidget* headerScene(const SceneEditor& editor, const QString& caption) {
    auto* header = new GroupDetailHeader(editor.model);
    header->setFixedWidth(kPaneWidth);
    return sceneBoard({{caption, header}}, 1);
}

QWidget* cardScene(QWidget* section, const QString& caption) {
    section->setFixedWidth(kPaneWidth);
    return sceneBoard({{caption, section}}, 1);
}

/// Stands in for the shortcut recorder another module lends the editor: the
/// shortcut in a field, with a button that clears it.
QWidget* standInRecorder(Binding<std::optional<KeyCombo>> binding) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* field = new QPushButton(
        QString::fromStdString(KeyComboFormatter::string(binding.get()).value_or("Record")));
    field->setAccessibleName(QStringLiteral("Record Shortcut"));
    field->setMinimumWidth(120);
    field->setFont(DesignSystem::Views::NVTypography::mono());
    auto* clear = new QToolButton;
    clear->setAutoRaise(true);
    clear->setAccessibleName(QStringLiteral("Clear Shortcut"));
    clear->setIcon(
        symbolIcon(NVIcons::clearValue, nvColor(NVColors::glyphSecondary, clear->palette())));
    // The binding is captured by value because the click comes after this function has returned.
    // Clearing writes an empty optional, which stands for no shortcut.
    QObject::connect(clear, &QToolButton::clicked, [binding] { binding.set(std::nullopt); });
    row->addWidget(field);
    row->addWidget(clear);
    return box;
}

}  // namespace

void registerSectionScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("picker-placeholder", [] {
        auto* sheet = new NVSurface(DesignSystem::NVSurfaceStyle::card, NVRadius::sheet, true);
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(0, 0, 0, 0);
        // The callback does nothing, as no one can act on the placeholder in a picture.
        column->addWidget(new TemplatePickerPlaceholder([] {}));
        sheet->setFixedSize(560, 380);
        return sceneBoard({{QStringLiteral("No picker installed"), sheet}}, 1);
    });
    registry.add("editor-header-clean", [] {
        auto g = studioGroup();
        // Taken away before the machine is made, so the saved group has no shortcut either and
        // nothing counts as a change.
        g.hotkey.reset();
        const SceneEditor editor(machine(g));
        return headerScene(editor, QStringLiteral("A saved group, not active"));
    });
    registry.add("editor-header-dirty", [] {
        const SceneEditor editor(machine(studioGroup()));
        // Must differ from the "desktopcomputer" of studioGroup(), as the edit is what sets the
        // editor apart from the saved group.
        editor.model->setSymbol("house");
        return headerScene(editor, QStringLiteral("With unsaved changes"));
    });
    registry.add("editor-header-switching", [] {
        const SceneEditor editor(machine(studioGroup()));
        // Sets the state directly instead of switching the group on, which holds the passing state
        // still for the picture. The id has to be that of the group being edited.
        editor.model->engineState.set(GroupEngineState::arranging(studioGroup().id));
        return headerScene(editor, QStringLiteral("While the group is switched on"));
    });
    registry.add("editor-header-active", [] {
        const SceneEditor editor(machine(studioGroup()));
        // Also set by hand, with the id of the edited group, so the header can tell that this
        // group is the active one.
        editor.model->engineState.set(GroupEngineState::active(studioGroup().id));
        return headerScene(editor, QStringLiteral("The active group"));
    });
    registry.add("editor-header-renaming", [] {
        const SceneEditor editor(machine(studioGroup()));
        // Begun before headerScene() makes the header, which then starts out in renaming.
        editor.model->beginRenaming();
        return headerScene(editor, QStringLiteral("Renaming the group"));
    });
    registry.add("editor-options", [] {
        const SceneEditor editor(machine(studioGroup()));
        // The environment is made with its defaults and lends no recorder.
        return cardScene(new GroupOptionsSection(editor.model, GroupDetailEnvironment{}),
                         QStringLiteral("Options, without a recorder"));
    });
    registry.add("editor-options-recorder", [] {
        auto g = studioGroup();
        g.activateOnLaunch = true;
        const SceneEditor editor(machine(g));
        GroupDetailEnvironment environment;
        // Lends the function itself, not a widget, so the recorder is made only when it is called
        // with a binding.
        environment.hotkeyRecorder = standInRecorder;
        return cardScene(new GroupOptionsSection(editor.model, environment),
                         QStringLiteral("Options, with a recorder lent"));
    });
    registry.add("editor-extra-docks-off", [] {
        // studioGroup() leaves the extra dock settings alone, so their defaults are what this
        // shows.
        const SceneEditor editor(machine(studioGroup()));
        return cardScene(new ExtraDocksSection(editor.model), QStringLiteral("Extra docks off"));
    });
    registry.add("editor-extra-docks-per-display", [] {
        auto g = studioGroup();
        g.extraDockSettings.mode = ExtraDockMode::perDisplay;
        g.extraDockSettings.hideOnNativeDockDisplay = false;
        // The first reference is the second monitor of desk(). The other matches no monitor there,
        // which gives the section an enabled display that is not connected; it has to stay
        // different from the references in desk().
        g.extraDockSettings.enabledDisplays = {
            DisplayRef::physical("4C2D5A3E-1B9F-4D6A-8E70-2F3C4D5E6F70"),
            DisplayRef::physical("ABCDEF12-0000-4000-8000-000000000000")};
        const SceneEditor editor(machine(g));
        return cardScene(new ExtraDocksSection(editor.model),
                         QStringLiteral("Per display, one of them not connected"));
    });
}

}  // namespace norvane::FeatureGroupDetail::Views
