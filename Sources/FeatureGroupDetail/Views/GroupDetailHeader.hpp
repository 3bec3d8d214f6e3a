#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Uuid.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QBoxLayout;
class QProgressBar;
class QPushButton;
class QShortcut;
class QToolButton;

namespace norvane::DesignSystem::Views {
class NVInlineEditor;
class NVLabel;
class NVSymbolView;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureGroupDetail::Views {

/// The top of the group editor's detail: the group's name, which can be
/// renamed in place, the pencil that starts a rename, and the control that
/// switches the group on or off; under them the shortcut, whether the draft
/// is saved, and Revert and Save while it is not.
///
/// Ctrl+S is a shortcut of the whole window: it first ends an edit still
/// being typed in a field (as leaving the field would), then saves when the
/// draft holds changes, so what was typed last is never left out.
class GroupDetailHeader : public QWidget {
public:
    explicit GroupDetailHeader(std::shared_ptr<GroupDetailViewModel> model,
                               QWidget* parent = nullptr);

    /// What the activation control shows.
    enum class Activation { switching, active, activate };
    [[nodiscard]] Activation activation() const { return activation_; }

    [[nodiscard]] DesignSystem::Views::NVInlineEditor* nameEditor() const { return nameEditor_; }
    [[nodiscard]] QToolButton* renameButton() const { return renameButton_; }
    [[nodiscard]] QWidget* switchingBox() const { return switchingBox_; }
    [[nodiscard]] QWidget* activeBox() const { return activeBox_; }
    [[nodiscard]] QPushButton* activateButton() const { return activateButton_; }
    [[nodiscard]] QPushButton* deactivateButton() const { return deactivateButton_; }
    /// One element to assistive technology: "Hotkey" and the shortcut.
    [[nodiscard]] QWidget* hotkeyLabel() const { return hotkeyLabel_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* hotkeyValue() const { return hotkeyValue_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* saveStateLabel() const { return saveState_; }
    [[nodiscard]] DesignSystem::Views::NVSymbolView* saveStateIcon() const {
        return saveStateIcon_;
    }
    [[nodiscard]] QPushButton* revertButton() const { return revertButton_; }
    [[nodiscard]] QPushButton* saveButton() const { return saveButton_; }

    /// Ends the edit being typed in the focused field of this window, as
    /// leaving the field would, then saves when the draft holds changes.
    void saveWithPendingEdit();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeActivationControl();
    QWidget* makeHotkeyLabel();
    QWidget* makeSaveArea();
    void applyDraft();
    void applyRenaming();
    void applyActivation(bool animated);
    void applySaveState(bool animated);
    void applyIcons();
    /// Shows `widget` fading in from clear, unless motion is reduced.
    void fadeIn(QWidget* widget, QPointer<QVariantAnimation>& motion);

    std::shared_ptr<GroupDetailViewModel> model_;
    Activation activation_ = Activation::activate;
    std::optional<bool> dirtyShown_;
    /// The group the open rename began on.
    std::optional<CoreTypes::Uuid> renaming_;
    /// Set while the header ends an edit itself, which is no word to the model.
    bool quiet_ = false;

    QBoxLayout* nameRow_ = nullptr;
    DesignSystem::Views::NVInlineEditor* nameEditor_ = nullptr;
    QToolButton* renameButton_ = nullptr;
    QWidget* activationControl_ = nullptr;
    QWidget* switchingBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* activeBox_ = nullptr;
    QPushButton* activateButton_ = nullptr;
    QPushButton* deactivateButton_ = nullptr;
    QWidget* hotkeyLabel_ = nullptr;
    DesignSystem::Views::NVLabel* hotkeyValue_ = nullptr;
    QWidget* saveArea_ = nullptr;
    DesignSystem::Views::NVSymbolView* saveStateIcon_ = nullptr;
    DesignSystem::Views::NVLabel* saveState_ = nullptr;
    QWidget* saveControls_ = nullptr;
    QPushButton* revertButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QShortcut* saveShortcut_ = nullptr;
    QPointer<QVariantAnimation> activationMotion_;
    QPointer<QVariantAnimation> saveMotion_;

    CoreTypes::Connection draftWatch_;
    CoreTypes::Connection persistedWatch_;
    CoreTypes::Connection engineWatch_;
    CoreTypes::Connection renamingWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
