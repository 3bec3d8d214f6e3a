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
        const SceneEditor editor(Scenes::fourGroups());
        return window(editor);
    });
    registry.add("editor-no-groups", [] {
        SceneMachine m;
        m.monitors = {Scenes::dellMonitor()};
        const SceneEditor editor(m);
        return window(editor);
    });
    registry.add("editor-no-selection", [] {
        const SceneEditor editor(Scenes::fourGroups());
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
        const SceneEditor editor(Scenes::fourGroups());
        editor.model->selectGroup(sceneID(Scenes::kTravelGroup));
        editor.model->raise(GroupDetailAlert::of(
            GroupDetailAlert::Kind::saveFailed,
            GroupDetailFailureCopy::persistence(PersistenceError::writeFailed("disk full"))));
        return window(editor);
    });
    registry.add("editor-banner-warning", [] {
        const SceneEditor editor(Scenes::fourGroups());
        editor.model->selectGroup(sceneID(Scenes::kTravelGroup));
        editor.model->engineState.set(GroupEngineState::active(sceneID(Scenes::kTravelGroup)));
        editor.model->deleteGroup(sceneID(Scenes::kTravelGroup));
        return window(editor);
    });
    registry.add("editor-sheet-placeholder", [] {
        const SceneEditor editor(Scenes::fourGroups());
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
        const SceneEditor editor(Scenes::fourGroups());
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
