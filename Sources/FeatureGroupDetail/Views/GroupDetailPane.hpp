#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureGroupDetail/Model/TemplatePickerPurpose.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace norvane::DesignSystem::Views {
class NVEmptyState;
class NVErrorBanner;
class NVLabel;
class NVMenu;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureGroupDetail::Views {

class ArrangementCanvasSeam;
class DisplayRowView;
class ExtraDocksSection;
class GroupDetailHeader;
class GroupOptionsSection;

/// The editor's right column. Without a selected group: "No group selected".
/// With one: a scrolling column of the header, the alert, the arrangement
/// (with "Capture Current Layout"), the displays (with "Add Display…"), the
/// options and the extra docks. Everything follows the model in place: the
/// sections are made once, and display cards are kept by position.
///
/// The alert's banner shows over either branch, so that a failure while no
/// group is selected (a load, a new group) is seen too.
class GroupDetailPane : public QWidget {
public:
    /// `openPicker` opens the template picker to add a display.
    GroupDetailPane(std::shared_ptr<GroupDetailViewModel> model,
                    const GroupDetailEnvironment& environment,
                    std::function<void(TemplatePickerPurpose)> openPicker,
                    QWidget* parent = nullptr);

    [[nodiscard]] QStackedWidget* branches() const { return stack_; }
    /// Branch A, shown without a draft.
    [[nodiscard]] QWidget* noSelection() const { return noSelection_; }
    [[nodiscard]] DesignSystem::Views::NVEmptyState* noSelectionState() const {
        return noSelectionState_;
    }
    /// Branch B, shown with a draft.
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
    [[nodiscard]] GroupDetailHeader* header() const { return header_; }
    /// The alert's banner; null while there is no alert.
    [[nodiscard]] DesignSystem::Views::NVErrorBanner* banner() const { return banner_; }
    [[nodiscard]] QPushButton* captureButton() const { return captureButton_; }
    [[nodiscard]] ArrangementCanvasSeam* canvasSeam() const { return seam_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* nothingToArrangeNote() const { return note_; }
    [[nodiscard]] QPushButton* addDisplayButton() const { return addDisplayButton_; }
    [[nodiscard]] DesignSystem::Views::NVEmptyState* noDisplaysState() const { return noDisplays_; }
    [[nodiscard]] QPushButton* noDisplaysButton() const { return noDisplaysButton_; }
    /// One per row of the model, in order.
    [[nodiscard]] const std::vector<DisplayRowView*>& cards() const { return cards_; }
    [[nodiscard]] GroupOptionsSection* optionsSection() const { return options_; }
    [[nodiscard]] ExtraDocksSection* extraDocksSection() const { return extraDocks_; }

    /// The context menu of a card: "Remove from Group" for a virtual
    /// display; none for a connected one.
    [[nodiscard]] DesignSystem::Views::NVMenu* menuForCard(const DisplayRowView* card);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeContent(const GroupDetailEnvironment& environment);
    QWidget* makeArrangementSection(const GroupDetailEnvironment& environment);
    QWidget* makeDisplaysSection();
    void applyDraft();
    void applyRows();
    void applyRowsOnce();
    void applyBusy();
    void applyIcons();
    void applyAlert(bool animated);
    /// The slot of the branch on show.
    [[nodiscard]] QVBoxLayout* bannerSlot() const;

    std::shared_ptr<GroupDetailViewModel> model_;
    std::function<void(TemplatePickerPurpose)> openPicker_;

    QStackedWidget* stack_ = nullptr;
    QWidget* noSelection_ = nullptr;
    QVBoxLayout* noSelectionBanner_ = nullptr;
    DesignSystem::Views::NVEmptyState* noSelectionState_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* contentBanner_ = nullptr;
    GroupDetailHeader* header_ = nullptr;
    DesignSystem::Views::NVErrorBanner* banner_ = nullptr;
    std::optional<GroupDetailAlert> bannerAlert_;
    QPushButton* captureButton_ = nullptr;
    ArrangementCanvasSeam* seam_ = nullptr;
    DesignSystem::Views::NVLabel* note_ = nullptr;
    QPushButton* addDisplayButton_ = nullptr;
    DesignSystem::Views::NVEmptyState* noDisplays_ = nullptr;
    QPushButton* noDisplaysButton_ = nullptr;
    QWidget* cardsBox_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    std::vector<DisplayRowView*> cards_;
    /// A pass over the rows is under way; the rows changed during it.
    bool applyingRows_ = false;
    bool rowsChanged_ = false;
    GroupOptionsSection* options_ = nullptr;
    ExtraDocksSection* extraDocks_ = nullptr;
    DesignSystem::Views::NVMenu* cardMenu_ = nullptr;

    CoreTypes::Connection draftWatch_;
    CoreTypes::Connection topologyWatch_;
    CoreTypes::Connection engineWatch_;
    CoreTypes::Connection alertWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
