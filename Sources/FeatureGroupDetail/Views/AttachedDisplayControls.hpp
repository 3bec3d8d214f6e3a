#pragma once

#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

#include "FeatureGroupDetail/Model/DisplayRow.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

class QCheckBox;

namespace norvane::FeatureGroupDetail::Views {

class PopUpMenu;

/// The group's settings for one connected display: the mode it puts the
/// display into ("Leave unchanged" for none) and whether it keeps that mode
/// in place. Both are edits of the draft; the row comes from the card,
/// which passes each new one with `setRow`.
class AttachedDisplayControls : public QWidget {
public:
    AttachedDisplayControls(std::shared_ptr<GroupDetailViewModel> model, DisplayRow row,
                            QWidget* parent = nullptr);

    /// Shows another row (or the same one changed) in place.
    void setRow(DisplayRow row);

    /// The display's modes as the provider lists them, after the group's
    /// mode when the provider does not list it.
    static std::vector<CoreTypes::DisplayModeInfo> modeOptions(const GroupDetailViewModel& model,
                                                               const DisplayRow& row);

    [[nodiscard]] PopUpMenu* modeMenu() const { return modes_; }
    [[nodiscard]] QCheckBox* protectionSwitch() const { return protect_; }

private:
    void refresh();
    void choose(int index);

    std::shared_ptr<GroupDetailViewModel> model_;
    DisplayRow row_;
    /// The modes the menu shows, after "Leave unchanged", in its order.
    std::vector<CoreTypes::DisplayModeInfo> shownModes_;
    PopUpMenu* modes_ = nullptr;
    QCheckBox* protect_ = nullptr;
};

}  // namespace norvane::FeatureGroupDetail::Views
