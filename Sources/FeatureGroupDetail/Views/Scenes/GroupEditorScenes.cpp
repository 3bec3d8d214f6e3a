// The editor window's screenshot scenes: the whole window with its groups,
// without any, without a selection, after a failed load, with each kind of
// banner, with the picker's sheet and with a group's menu open.

#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListView>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureGroupDetail/Model/GroupDetailAlert.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"
#include "FeatureGroupDetail/Views/Scenes/SceneEditor.hpp"

namespace norvane::FeatureGroupDetail::Views {

namespace {

using namespace CoreTypes;
using DesignSystem::NVRadius;
using DesignSystem::NVSurfaceStyle;
using DesignSystem::Views::NVSurface;
using Scenes::SceneEditor;
using Scenes::sceneID;
using Scenes::SceneMachine;

VirtualDisplaySpec display(const char* uuid, std::string name, std::int64_t width,
                           std::int64_t height, bool hiDPI) {
    VirtualDisplaySpec s;
    s.id = sceneID(uuid);
    s.name = std::move(name);
    s.pixelWidth = width;
    s.pixelHeight = height;
    s.refreshRate = 60;
    s.hiDPI = hiDPI;
    return s;
}

DisplayGroup group(const char* uuid, std::string name, std::string symbol,
                   std::vector<VirtualDisplaySpec> displays, bool includeConnected = false) {
    DisplayGroup g;
    g.id = sceneID(uuid);
    g.name = std::move(name);
    g.symbol = std::move(symbol);
    g.displays = std::move(displays);
    g.includePhysicalDisplays = includeConnected;
    double x = 0;
    for (const auto& d : g.displays) {
        g.layout[DisplayRef::virtualDisplay(d.id)] = Point{x, 0};
        x += static_cast<double>(d.pixelWidth) / (d.hiDPI ? 2 : 1);
    }
    if (!g.displays.empty()) {
        g.mainDisplayRef = DisplayRef::virtualDisplay(g.displays.front().id);
    }
    return g;
}

const char* const kStudio = "6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A01";
const char* const kTravel = "6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A02";

/// Four saved groups: a studio of a virtual display beside the connected
/// monitor, a travel pair, a presentation and an empty one.
SceneMachine machine() {
    SceneMachine m;
    m.groups = {
        group(kStudio, "Studio", "desktopcomputer",
              {display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A01", "Studio Display", 5120, 2880, true)},
              true),
        group(kTravel, "Travel", "laptopcomputer",
              {display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A02", "Sidecar 2732 \u00D7 2048", 2732,
                       2048, true),
               display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A03", "Hotel TV", 1920, 1080, false)}),
        group("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A03", "Presentation with the long projector name",
              "",
              {display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A04", "Projector", 1920, 1200, false)}),
        group("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A04", "Quiet corner", "house", {}),
    };
    m.monitors = {Scenes::dellMonitor()};
    m.engineState = GroupEngineState::active(sceneID(kTravel));
    return m;
}

/// The window over `editor`, at the size it opens with. `afterShow` runs
/// once the window has been shown and has loaded.
GroupDetailView* window(const SceneEditor& editor,
                        std::function<void(GroupDetailView*)> afterShow = {}) {
    auto* view = new GroupDetailView(editor.model);
    view->resize(1080, 760);
    editor.settle();
    if (afterShow) {
        QTimer::singleShot(0, view, [view, afterShow = std::move(afterShow)] { afterShow(view); });
    }
    return view;
}

/// Shows a pop-up inside the window at `at`, as it draws in place when it is
/// a child of the window.
void showInside(QWidget* popup, QWidget* host, QPoint at) {
    popup->setParent(host);
    popup->setWindowFlags(Qt::Widget);
    popup->setFixedSize(popup->sizeHint());
    popup->move(at);
    popup->show();
    popup->raise();
}

}  // namespace

void registerEditorScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("editor-window", [] {
        const SceneEditor editor(machine());
        return window(editor);
    });
    registry.add("editor-no-groups", [] {
        SceneMachine m;
        m.monitors = {Scenes::dellMonitor()};
        const SceneEditor editor(m);
        return window(editor);
    });
    registry.add("editor-no-selection", [] {
        const SceneEditor editor(machine());
        return window(
            editor, [model = editor.model](GroupDetailView*) { model->selectGroup(std::nullopt); });
    });
    registry.add("editor-load-failed", [] {
        SceneMachine m;
        m.loadFailure = PersistenceError::unsupportedSchemaVersion(99);
        const SceneEditor editor(m);
        return window(editor);
    });
    registry.add("editor-banner-retry", [] {
        const SceneEditor editor(machine());
        editor.model->selectGroup(sceneID(kTravel));
        editor.model->raise(GroupDetailAlert::of(
            GroupDetailAlert::Kind::saveFailed,
            GroupDetailFailureCopy::persistence(PersistenceError::writeFailed("disk full"))));
        return window(editor);
    });
    registry.add("editor-banner-warning", [] {
        const SceneEditor editor(machine());
        editor.model->selectGroup(sceneID(kTravel));
        editor.model->engineState.set(GroupEngineState::active(sceneID(kTravel)));
        editor.model->deleteGroup(sceneID(kTravel));
        return window(editor);
    });
    registry.add("editor-sheet-placeholder", [] {
        const SceneEditor editor(machine());
        return window(editor, [](GroupDetailView* view) {
            view->openPicker(TemplatePickerPurpose::newGroup);
            QDialog* sheet = view->sheet();
            // The sheet's content on a sheet surface at the top of the
            // window, where the desktop would put it.
            auto* surface = new NVSurface(NVSurfaceStyle::card, NVRadius::sheet, true);
            auto* column = new QVBoxLayout(surface);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(sheet->layout()->itemAt(0)->widget());
            sheet->reject();
            surface->setFixedSize(560, 380);
            showInside(surface, view, QPoint((view->width() - 560) / 2, 0));
        });
    });
    registry.add("editor-sidebar-menu", [] {
        const SceneEditor editor(machine());
        return window(editor, [](GroupDetailView* view) {
            GroupList* list = view->sidebar()->list();
            const QRect row = list->visualRect(list->model()->index(1, 0));
            const QPoint at =
                list->viewport()->mapTo(view, row.center() + QPoint(0, row.height() / 2));
            showInside(view->sidebar()->menuForRow(1), view, at);
        });
    });
}

}  // namespace norvane::FeatureGroupDetail::Views
