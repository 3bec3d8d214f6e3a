#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "FeatureGroupDetail/Model/TemplatePickerPurpose.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"

class QSplitter;

namespace norvane::FeatureGroupDetail::Views {

class GroupDetailPane;
class GroupSidebar;

/// The group editor's window content: the group list beside the selected
/// group, and the template picker's sheet.
///
/// Its life follows the window: showing it loads the configuration, starts
/// following the engine and the displays, then probes the monitors; hiding
/// it stops following. Minimising and restoring do neither, since a reload
/// there would drop unsaved edits.
class GroupDetailView : public QWidget {
public:
    explicit GroupDetailView(std::shared_ptr<GroupDetailViewModel> model,
                             GroupDetailEnvironment environment = {}, QWidget* parent = nullptr);

    [[nodiscard]] QSplitter* splitter() const { return splitter_; }
    [[nodiscard]] GroupSidebar* sidebar() const { return sidebar_; }
    [[nodiscard]] GroupDetailPane* pane() const { return pane_; }

    /// Opens the picker's sheet for `purpose`: a new window-modal dialog
    /// around a new picker from the environment, each time. Only while the
    /// editor shows; the sheet closes when the editor's window does.
    void openPicker(TemplatePickerPurpose purpose);
    /// The sheet on show; null while none is.
    [[nodiscard]] QDialog* sheet() const { return sheet_; }
    /// Why the sheet is open; none while it is not.
    [[nodiscard]] std::optional<TemplatePickerPurpose> picking() const;

protected:
    void showEvent(QShowEvent* event) override;
    /// Tab runs through the list, "New Group…", then the pane as it reads,
    /// whatever the pane has made or dropped since. A control of the pane
    /// that goes away passes focus to what is nearest it in the pane.
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The window's widgets in reading order, stops or not.
    [[nodiscard]] QList<QWidget*> readingOrder() const;
    /// Whether Tab stops at `widget` now.
    [[nodiscard]] static bool isTabStop(const QWidget* widget);

    std::shared_ptr<GroupDetailViewModel> model_;
    GroupDetailEnvironment environment_;
    QSplitter* splitter_ = nullptr;
    GroupSidebar* sidebar_ = nullptr;
    GroupDetailPane* pane_ = nullptr;
    QPointer<QDialog> sheet_;
    std::optional<TemplatePickerPurpose> picking_;
};

}  // namespace norvane::FeatureGroupDetail::Views
