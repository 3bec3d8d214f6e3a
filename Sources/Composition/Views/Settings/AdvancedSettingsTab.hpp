#pragma once

#include <QtWidgets/QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "Composition/Views/Settings/SettingsRows.hpp"

class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace norvane::DesignSystem::Views {
class NVLabel;
class NVSymbolView;
}  // namespace norvane::DesignSystem::Views

namespace norvane::Composition::Views {

class SettingsProblemsSection;

/// A push button in the small control size: the caption font and tighter
/// padding, for the buttons that sit on a line of caption text.
QPushButton* makeCompactButton(const CoreTypes::LocalizableText& title);

/// "Library": sharing the group library, its sync status, and the dated
/// backups with a way back to each.
class LibrarySection final : public SettingsSection {
public:
    LibrarySection(std::shared_ptr<SettingsWindowModel> model,
                   std::vector<SettingsSwitch*>& switches, QWidget* parent = nullptr);

    /// Shows the model's values again, the backups as last listed; asks for
    /// the backups to be listed again only when `listBackups`.
    void refresh(bool listBackups);

    [[nodiscard]] QWidget* statusRow() const { return statusRow_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* statusLabel() const { return statusText_; }
    [[nodiscard]] DesignSystem::Views::NVSymbolView* statusIcon() const { return statusIcon_; }
    [[nodiscard]] QPushButton* syncNowButton() const { return syncNow_; }
    [[nodiscard]] QPushButton* backUpButton() const { return backUp_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* backupOutcome() const { return backupOutcome_; }
    /// "No backups yet", shown once a listing found none, or why the
    /// folder could not be listed.
    [[nodiscard]] DesignSystem::Views::NVLabel* emptyLabel() const { return empty_; }
    /// While the folder cannot be listed and the section shows, lists it
    /// again every `relistInterval`, so that the backups come back once it
    /// can be read.
    [[nodiscard]] QTimer* relistTimer() const { return relist_; }
    static constexpr int relistInterval = 2000;  // ms
    /// The listed backups' rows, newest first; none until a listing is in.
    [[nodiscard]] const std::vector<QWidget*>& backupRows() const { return listed_; }
    /// The row's text and its "Restore" button.
    [[nodiscard]] static DesignSystem::Views::NVLabel* backupTextOf(const QWidget* row);
    [[nodiscard]] static QPushButton* restoreButtonOf(const QWidget* row);

private:
    struct BackupRow {
        Persistence::ConfigBackup backup;
        QWidget* widget = nullptr;
    };

    QWidget* makeBackupRow(const Persistence::ConfigBackup& backup);
    void showBackups();

    std::shared_ptr<SettingsWindowModel> model_;
    QWidget* statusRow_ = nullptr;
    DesignSystem::Views::NVSymbolView* statusIcon_ = nullptr;
    DesignSystem::Views::NVLabel* statusText_ = nullptr;
    QPushButton* syncNow_ = nullptr;
    QPushButton* backUp_ = nullptr;
    DesignSystem::Views::NVLabel* backupOutcome_ = nullptr;
    DesignSystem::Views::NVLabel* empty_ = nullptr;
    QTimer* relist_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::map<std::filesystem::path, BackupRow> rowsByURL_;
    std::vector<QWidget*> listed_;
};

/// The settings window's second tab: the display switches, the library, the
/// support bundle, then what is not working.
class AdvancedSettingsTab final : public QWidget {
public:
    explicit AdvancedSettingsTab(std::shared_ptr<SettingsWindowModel> model,
                                 QWidget* parent = nullptr);

    /// Shows the model's values again. The backups are listed again only
    /// while the tab is shown, and off the main thread: their rows follow
    /// once the listing is in.
    void refresh();

    [[nodiscard]] QScrollArea* scrollArea() const { return area_; }
    /// The switches' card, the library, the diagnostics, then the problems.
    [[nodiscard]] std::vector<SettingsSection*> sections() const;
    [[nodiscard]] const std::vector<SettingsSwitch*>& switches() const { return switches_; }
    [[nodiscard]] LibrarySection* library() const { return library_; }
    [[nodiscard]] QPushButton* exportButton() const { return export_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* exportHelp() const { return exportHelp_; }
    [[nodiscard]] DesignSystem::Views::NVLabel* exportOutcome() const { return exportOutcome_; }
    [[nodiscard]] SettingsProblemsSection* problems() const { return problems_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<SettingsWindowModel> model_;
    QScrollArea* area_ = nullptr;
    SettingsSection* displays_ = nullptr;
    LibrarySection* library_ = nullptr;
    SettingsSection* diagnostics_ = nullptr;
    std::vector<SettingsSwitch*> switches_;
    QPushButton* export_ = nullptr;
    DesignSystem::Views::NVLabel* exportHelp_ = nullptr;
    DesignSystem::Views::NVLabel* exportOutcome_ = nullptr;
    SettingsProblemsSection* problems_ = nullptr;
};

}  // namespace norvane::Composition::Views
