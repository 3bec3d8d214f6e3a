#pragma once

#include <QtWidgets/QTabWidget>
#include <memory>
#include <vector>

#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "CoreTypes/Support/Observable.hpp"

class QPushButton;
class QScrollArea;

namespace norvane::Automation::Views {
class HotkeyRecorderView;
}

namespace norvane::Composition::Views {

class AdvancedSettingsTab;
class SettingsProblemsSection;
class SettingsSection;
class SettingsSwitch;

/// The settings window's first tab: the app's behaviour, the two global
/// keys, the version and updates, then what is not working.
class GeneralSettingsTab final : public QWidget {
public:
    explicit GeneralSettingsTab(std::shared_ptr<SettingsWindowModel> model,
                                QWidget* parent = nullptr);

    /// Shows the model's values again.
    void refresh();

    [[nodiscard]] QScrollArea* scrollArea() const { return area_; }
    /// The three sections of rows, then the problems.
    [[nodiscard]] std::vector<SettingsSection*> sections() const;
    [[nodiscard]] const std::vector<SettingsSwitch*>& switches() const { return switches_; }
    [[nodiscard]] Automation::Views::HotkeyRecorderView* recorder() const { return recorder_; }
    [[nodiscard]] QPushButton* checkForUpdatesButton() const { return checkForUpdates_; }
    [[nodiscard]] SettingsProblemsSection* problems() const { return problems_; }

private:
    std::shared_ptr<SettingsWindowModel> model_;
    QScrollArea* area_ = nullptr;
    SettingsSection* behaviour_ = nullptr;
    SettingsSection* keys_ = nullptr;
    SettingsSection* about_ = nullptr;
    std::vector<SettingsSwitch*> switches_;
    Automation::Views::HotkeyRecorderView* recorder_ = nullptr;
    QWidget* automaticChecksRow_ = nullptr;
    QWidget* checkForUpdatesRow_ = nullptr;
    QPushButton* checkForUpdates_ = nullptr;
    SettingsProblemsSection* problems_ = nullptr;
};

/// The settings window's content: the General and the Advanced tab, on the
/// tab the model has selected.
class SettingsView final : public QTabWidget {
public:
    explicit SettingsView(std::shared_ptr<SettingsWindowModel> model, QWidget* parent = nullptr);
    ~SettingsView() override;

    [[nodiscard]] GeneralSettingsTab* general() const { return general_; }
    [[nodiscard]] AdvancedSettingsTab* advanced() const { return advanced_; }
    [[nodiscard]] QScrollArea* advancedArea() const;
    [[nodiscard]] SettingsProblemsSection* advancedProblems() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void tintIcons();

    std::shared_ptr<SettingsWindowModel> model_;
    GeneralSettingsTab* general_ = nullptr;
    AdvancedSettingsTab* advanced_ = nullptr;
    QMetaObject::Connection tabChoice_;
    CoreTypes::Connection observation_;
};

}  // namespace norvane::Composition::Views
