#pragma once

#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureGroupDetail/Model/ExtraDockDisplayOption.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QVBoxLayout;

namespace norvane::FeatureGroupDetail::Views {

/// How a display is offered for an extra dock: its name, with where it
/// stands and whether it is missing in parentheses, "Studio (left, not
/// connected)"; the bare name when there is neither.
QString displayLabel(const ExtraDockDisplayOption& option);

/// The "Extra Docks" card: off, on all displays or per display; per
/// display, a switch for each display on offer; and whether the display
/// that shows the native Dock is left out. Every control writes into the
/// draft; nothing is saved here.
class ExtraDocksSection : public QWidget {
public:
    explicit ExtraDocksSection(std::shared_ptr<GroupDetailViewModel> model,
                               QWidget* parent = nullptr);

    /// Off, On all displays, Per display.
    [[nodiscard]] QRadioButton* modeButton(CoreTypes::ExtraDockMode mode) const;
    /// The box that holds the three, named "Extra Docks".
    [[nodiscard]] QWidget* modeGroup() const { return modeGroup_; }
    /// Shown only per display.
    [[nodiscard]] QWidget* displayChoices() const { return displayChoices_; }
    /// One per display on offer, in order.
    [[nodiscard]] const std::vector<QCheckBox*>& displayToggles() const { return displayToggles_; }
    [[nodiscard]] QCheckBox* hideToggle() const { return hideToggle_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();
    void rebuildDisplayToggles(const std::vector<ExtraDockDisplayOption>& options);
    void applyTexts();
    void applyColors();

    std::shared_ptr<GroupDetailViewModel> model_;
    std::vector<ExtraDockDisplayOption> shownOptions_;

    QWidget* modeGroup_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QWidget* displayChoices_ = nullptr;
    QVBoxLayout* displayList_ = nullptr;
    std::vector<QCheckBox*> displayToggles_;
    QCheckBox* hideToggle_ = nullptr;
    CoreTypes::Connection draftWatch_;
    CoreTypes::Connection topologyWatch_;
};

}  // namespace norvane::FeatureGroupDetail::Views
