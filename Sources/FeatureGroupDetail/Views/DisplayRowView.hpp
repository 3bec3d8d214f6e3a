#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureGroupDetail/Model/DisplayRow.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QPushButton;
class QToolButton;

namespace norvane::DesignSystem::Views {
class NVInlineEditor;
class NVLabel;
class NVMenu;
class NVSymbolView;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureGroupDetail::Views {

class AttachedDisplayControls;
class DisplayGeometryControls;
class ElidedLabel;
class HardwareControls;

/// One display of the group being edited, as a card: its kind, name and
/// one-line detail, its state badges, "Set as Main" and a menu of actions;
/// below, each behind a divider, the geometry of a virtual display, the
/// mode of a connected one, and the hardware controls of a live one.
///
/// The card is made once and shown another row with `setRow`, in place, so
/// that focus and a field being typed in survive; sections that come or go
/// slide open or shut (at once with Reduce Motion). Its owner keeps cards
/// by position: two displays may share a reference.
class DisplayRowView : public QWidget {
public:
    DisplayRowView(std::shared_ptr<GroupDetailViewModel> model, DisplayRow row,
                   QWidget* parent = nullptr);

    [[nodiscard]] const DisplayRow& row() const { return row_; }
    void setRow(DisplayRow row);

    /// The name of a virtual display, which can be edited.
    [[nodiscard]] DesignSystem::Views::NVInlineEditor* nameEditor() const { return editor_; }
    /// The name of a connected display, as text.
    [[nodiscard]] ElidedLabel* nameLabel() const { return nameLabel_; }
    /// Hidden when the row has no detail.
    [[nodiscard]] QWidget* detailLine() const { return detailLine_; }
    /// The badges shown, in order.
    [[nodiscard]] QStringList badgeTitles() const;
    [[nodiscard]] QPushButton* mainButton() const { return mainButton_; }
    [[nodiscard]] QToolButton* actionsButton() const { return actionsButton_; }
    [[nodiscard]] DesignSystem::Views::NVMenu* actionsMenu() const { return menu_; }

    /// Each section: null until first needed, then kept (hidden while the
    /// row does not call for it).
    [[nodiscard]] QWidget* geometrySection() const { return geometry_.box; }
    [[nodiscard]] QWidget* attachedSection() const { return attached_.box; }
    [[nodiscard]] QWidget* hardwareSection() const { return hardware_.box; }
    [[nodiscard]] DisplayGeometryControls* geometryControls() const { return geometryControls_; }
    [[nodiscard]] AttachedDisplayControls* attachedControls() const { return attachedControls_; }
    [[nodiscard]] HardwareControls* hardwareControls() const { return hardwareControls_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Section {
        QWidget* box = nullptr;
        bool shown = false;
        QPointer<QVariantAnimation> motion;
    };

    QWidget* makeHeader();
    QWidget* makeBadge(const CoreTypes::LocalizableText& title, std::string_view symbol,
                       DesignSystem::NVColors tint);
    void apply(bool animated);
    void applySections(bool animated);
    /// Makes the section's box (a divider and `content`) on first use.
    void ensureBox(Section& section, int position, QWidget* content);
    void reveal(Section& section, bool shown, bool animated);
    void applyRenaming();
    void editingChanged(bool editing);
    void rebuildMenu();
    void applyIcons();

    std::shared_ptr<GroupDetailViewModel> model_;
    DisplayRow row_;
    /// What the menu was built for: a virtual display's id, or none for a
    /// connected display.
    std::optional<std::optional<CoreTypes::Uuid>> menuFor_;
    /// Set while the card itself ends an edit, which is no word to the model.
    bool switching_ = false;

    QWidget* content_ = nullptr;
    DesignSystem::Views::NVSymbolView* icon_ = nullptr;
    DesignSystem::Views::NVInlineEditor* editor_ = nullptr;
    ElidedLabel* nameLabel_ = nullptr;
    QWidget* detailLine_ = nullptr;
    DesignSystem::Views::NVLabel* detail_ = nullptr;
    DesignSystem::Views::NVLabel* headroom_ = nullptr;
    QWidget* mainBadge_ = nullptr;
    QWidget* asleepBadge_ = nullptr;
    QWidget* notConnectedBadge_ = nullptr;
    QPushButton* mainButton_ = nullptr;
    QToolButton* actionsButton_ = nullptr;
    DesignSystem::Views::NVMenu* menu_ = nullptr;

    Section geometry_;
    Section attached_;
    Section hardware_;
    DisplayGeometryControls* geometryControls_ = nullptr;
    AttachedDisplayControls* attachedControls_ = nullptr;
    HardwareControls* hardwareControls_ = nullptr;

    CoreTypes::Connection renamingWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
