#include "FeatureGroupDetail/Views/AttachedDisplayControls.hpp"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <algorithm>

#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::DisplayModeInfo;
using DesignSystem::Views::qtText;

AttachedDisplayControls::AttachedDisplayControls(std::shared_ptr<GroupDetailViewModel> model,
                                                 DisplayRow row, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), row_(std::move(row)) {
    auto* grid = controlGrid();
    setLayout(grid);
    modes_ = new PopUpMenu(GroupDetailStrings::resolution(), [this](int index) { choose(index); });
    addGridRow(grid, gridLabel(GroupDetailStrings::resolution()), modes_);
    protect_ = makeSwitch(GroupDetailStrings::protectMode());
    connect(protect_, &QCheckBox::clicked, this, [this](bool on) {
        model_->setModeProtected(on, row_.ref);
        refresh();  // a refused change shows the draft as it is
    });
    addGridRow(grid, gridLabel(GroupDetailStrings::protectMode()), protect_);
    refresh();
}

void AttachedDisplayControls::setRow(DisplayRow row) {
    row_ = std::move(row);
    refresh();
}

std::vector<DisplayModeInfo> AttachedDisplayControls::modeOptions(const GroupDetailViewModel& model,
                                                                  const DisplayRow& row) {
    std::vector<DisplayModeInfo> options;
    if (row.liveDisplayID) {
        options = model.groupModeOptions(*row.liveDisplayID);
    }
    if (row.mode && std::find(options.begin(), options.end(), *row.mode) == options.end()) {
        options.insert(options.begin(), *row.mode);
    }
    return options;
}

void AttachedDisplayControls::refresh() {
    // The provider is asked again each time; the list is kept only so that
    // a choice picks the mode shown at that place.
    shownModes_ = modeOptions(*model_, row_);
    const auto& options = shownModes_;
    QStringList texts{qtText(GroupDetailStrings::modeUnchanged())};
    int selected = 0;
    for (std::size_t i = 0; i < options.size(); ++i) {
        texts << QString::fromStdString(DisplayDetail::mode(options[i]));
        if (selected == 0 && row_.mode == options[i]) {
            selected = static_cast<int>(i) + 1;  // the first equal entry
        }
    }
    modes_->setChoices(texts, selected);

    const QSignalBlocker quiet(protect_);
    protect_->setChecked(row_.isProtected);
    const bool canProtect = model_->canProtectMode(row_.ref);
    protect_->setEnabled(canProtect);
    protect_->setToolTip(qtText(canProtect ? GroupDetailStrings::protectModeHelp()
                                           : GroupDetailStrings::protectModeNeedsAMode()));
}

void AttachedDisplayControls::choose(int index) {
    // The menu's entries, not the provider's list now, which may differ; a
    // copy, as the choice redraws the menu.
    const auto options = shownModes_;
    if (index <= 0) {
        model_->setGroupMode(std::nullopt, row_.ref);
    } else if (static_cast<std::size_t>(index) <= options.size()) {
        model_->setGroupMode(options[static_cast<std::size_t>(index) - 1], row_.ref);
    }
    refresh();  // a refused change shows the draft as it is
}

}  // namespace norvane::FeatureGroupDetail::Views
