#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "Automation/Hotkeys/HotkeyRecorderModel.hpp"
#include "Automation/Views/ApplicationKeyDownMonitor.hpp"
#include "CoreTypes/Support/Observable.hpp"

class QPushButton;
class QToolButton;

namespace norvane::Automation::Views {

/// The shortcut recorder: the record button showing the shortcut, and the
/// remove button beside it. Leaving the screen ends a recording.
class HotkeyRecorderView final : public QWidget {
public:
    static constexpr int kSpacing = 6;
    static constexpr int kMinimumButtonWidth = 88;

    explicit HotkeyRecorderView(HotkeyBinding binding, QWidget* parent = nullptr);
    ~HotkeyRecorderView() override;

    [[nodiscard]] HotkeyRecorderModel& model() { return model_; }
    [[nodiscard]] QPushButton* recordButton() const { return record_; }
    [[nodiscard]] QToolButton* removeButton() const { return remove_; }

    /// Shows the binding again after its owner changed it.
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tintRemoveIcon();

    // Declared before the model: the model's session ends its monitor first.
    std::shared_ptr<ApplicationKeyDownMonitor> monitor_;
    HotkeyRecorderModel model_;
    QPushButton* record_ = nullptr;
    QToolButton* remove_ = nullptr;
    CoreTypes::Connection observation_;
};

}  // namespace norvane::Automation::Views
