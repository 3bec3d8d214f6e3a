#pragma once

#include <QtWidgets/QWidget>
#include <functional>

class QPushButton;

namespace norvane::DesignSystem::Views {
class NVEmptyState;
}

namespace norvane::FeatureGroupDetail::Views {

/// What the picker's sheet shows when no picker is installed: "No display
/// templates" and why, with "Dismiss" in the top trailing corner, which
/// closes the sheet without a pick.
class TemplatePickerPlaceholder : public QWidget {
public:
    explicit TemplatePickerPlaceholder(std::function<void()> dismiss, QWidget* parent = nullptr);

    [[nodiscard]] DesignSystem::Views::NVEmptyState* emptyState() const { return emptyState_; }
    [[nodiscard]] QPushButton* dismissButton() const { return dismissButton_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    DesignSystem::Views::NVEmptyState* emptyState_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
};

}  // namespace norvane::FeatureGroupDetail::Views
