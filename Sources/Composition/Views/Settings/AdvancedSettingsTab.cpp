#include "Composition/Views/Settings/AdvancedSettingsTab.hpp"

#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <algorithm>
#include <utility>

#include "Composition/Views/Settings/SettingsProblemsSection.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::Composition::Views {

using CoreTypes::AppSettings;
using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVSpacing;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVSymbolView;
using DesignSystem::Views::NVTypography;
using DesignSystem::Views::qtText;

namespace {

constexpr std::size_t kListedBackups = 5;
constexpr const char* kRowText = "norvaneBackupText";
constexpr const char* kRowButton = "norvaneRestoreButton";

QHBoxLayout* lineIn(QWidget* row, int spacing = -1) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) {
        line->setSpacing(spacing);
    }
    return line;
}

/// A caption line in the secondary colour, hidden while there is nothing to say.
void showOutcome(NVLabel* label, const std::optional<LocalizableText>& text) {
    if (text) {
        label->setText(*text);
    }
    label->setVisible(text.has_value());
}

}  // namespace

QPushButton* makeCompactButton(const LocalizableText& title) {
    auto* button = new QPushButton(qtText(title));
    button->setFont(NVTypography::caption());
    // The style pads a button by its font, so the smaller font is most of
    // the small size; the fixed height keeps it off the row's full height.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// MARK: Library

LibrarySection::LibrarySection(std::shared_ptr<SettingsWindowModel> model,
                               std::vector<SettingsSwitch*>& switches, QWidget* parent)
    : SettingsSection(LocalizableText("Library"), parent), model_(std::move(model)) {
    // The sharing switch and its status form one row, so that the card's
    // hairline under it is the divider above the backups.
    auto* sharing = new QWidget;
    auto* sharingColumn = new QVBoxLayout(sharing);
    sharingColumn->setContentsMargins(0, 0, 0, 0);
    sharingColumn->setSpacing(qRound(NVSpacing::sm));
    sharingColumn->addWidget(switchRow(
        LocalizableText("Share groups across my Macs"),
        model_->binding(&AppSettings::syncGroupsToICloud),
        LocalizableText(
            "Your groups and their displays sync through iCloud. Which group is active stays "
            "on each Mac."),
        switches));

    statusRow_ = new QWidget;
    auto* status = lineIn(statusRow_, qRound(NVSpacing::sm));
    statusIcon_ = new NVSymbolView(NVIcons::warning, NVColors::warning, NVMetrics::inlineIcon);
    status->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    statusText_ = makeHelpLabel(LocalizableText::verbatim(""));
    status->addWidget(statusText_, 1, Qt::AlignVCenter);
    syncNow_ = makeCompactButton(LocalizableText("Sync Now"));
    connect(syncNow_, &QPushButton::clicked, this, [this] { model_->syncNow(); });
    status->addWidget(syncNow_, 0, Qt::AlignVCenter);
    sharingColumn->addWidget(statusRow_);
    addRow(sharing);

    auto* backups = new QWidget;
    auto* backupColumn = new QVBoxLayout(backups);
    backupColumn->setContentsMargins(0, 0, 0, 0);
    backupColumn->setSpacing(qRound(NVSpacing::sm));
    auto* controls = new QWidget;
    auto* controlLine = lineIn(controls);
    backUp_ = new QPushButton(qtText(LocalizableText("Back Up Now")));
    // Its own width, with or without an outcome beside it.
    backUp_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(backUp_, &QPushButton::clicked, this, [this] { model_->backUpNow(); });
    controlLine->addWidget(backUp_, 0, Qt::AlignVCenter);
    backupOutcome_ = makeHelpLabel(LocalizableText::verbatim(""));
    controlLine->addWidget(backupOutcome_, 1, Qt::AlignVCenter);
    // Takes the room the outcome leaves, so the button stays leading.
    controlLine->addStretch(0);
    backupColumn->addWidget(controls);

    empty_ = makeHelpLabel(LocalizableText("No backups yet"));
    backupColumn->addWidget(empty_);
    // Repeats: a listing that fails as the one before changes nothing the
    // section is told of.
    relist_ = new QTimer(this);
    relist_->setInterval(relistInterval);
    connect(relist_, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            model_->refreshBackups();
        } else {
            relist_->stop();
        }
    });
    auto* list = new QWidget;
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(qRound(NVSpacing::xs));
    backupColumn->addWidget(list);
    addRow(backups);
}

NVLabel* LibrarySection::backupTextOf(const QWidget* row) {
    return static_cast<NVLabel*>(row->property(kRowText).value<QObject*>());
}

QPushButton* LibrarySection::restoreButtonOf(const QWidget* row) {
    return static_cast<QPushButton*>(row->property(kRowButton).value<QObject*>());
}

QWidget* LibrarySection::makeBackupRow(const Persistence::ConfigBackup& backup) {
    auto* row = new QWidget;
    auto* line = lineIn(row);
    const LocalizableText text = model_->backupRow(backup);
    NVLabel* label = makeHelpLabel(text);
    line->addWidget(label, 1, Qt::AlignVCenter);
    QPushButton* restore = makeCompactButton(LocalizableText("Restore"));
    // Every row's button reads "Restore"; the row's text tells them apart.
    restore->setAccessibleDescription(qtText(text));
    connect(restore, &QPushButton::clicked, this, [this, backup] { model_->restore(backup); });
    line->addWidget(restore, 0, Qt::AlignVCenter);
    row->setProperty(kRowText, QVariant::fromValue(static_cast<QObject*>(label)));
    row->setProperty(kRowButton, QVariant::fromValue(static_cast<QObject*>(restore)));
    return row;
}

void LibrarySection::showBackups() {
    const auto& listed = model_->listedBackups.get();
    std::vector<Persistence::ConfigBackup> backups;
    if (listed) {
        backups.assign(listed->begin(), listed->begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              listed->size(), kListedBackups)));
    }
    std::map<std::filesystem::path, BackupRow> kept;
    std::vector<QWidget*> rows;
    for (const auto& backup : backups) {
        QWidget* row = nullptr;
        if (const auto it = rowsByURL_.find(backup.url);
            it != rowsByURL_.end() && it->second.backup == backup) {
            row = it->second.widget;
            rowsByURL_.erase(it);
        } else {
            row = makeBackupRow(backup);
        }
        kept.emplace(backup.url, BackupRow{backup, row});
        rows.push_back(row);
    }
    // Later: a row's own "Restore" may be what is being handled right now.
    for (const auto& [url, row] : rowsByURL_) {
        list_->removeWidget(row.widget);
        row.widget->hide();
        row.widget->deleteLater();
    }
    rowsByURL_ = std::move(kept);
    for (QWidget* row : rows) {
        list_->removeWidget(row);
        list_->addWidget(row);
        // Now rather than from the layout's queued show, so that the row is
        // there for whoever reads the window next.
        row->show();
    }
    listed_ = std::move(rows);
    // A folder that could not be read is not one without backups.
    const auto& failure = model_->backupListFailure.get();
    LocalizableText emptyText = failure ? *failure : LocalizableText("No backups yet");
    if (qtText(emptyText) != empty_->text()) {
        empty_->setText(std::move(emptyText));
    }
    // Until the first listing is in, neither: the folder has not said yet.
    empty_->setVisible(listed && listed_.empty());
    // Nothing says when the folder can be read again (its permissions put
    // back, a volume mounted): asked again while someone looks.
    if (failure && isVisible()) {
        if (!relist_->isActive()) {
            relist_->start();
        }
    } else {
        relist_->stop();
    }
    list_->parentWidget()->setVisible(!listed_.empty());
}

void LibrarySection::refresh(bool listBackups) {
    const bool sharing = model_->isSharingLibrary();
    statusRow_->setVisible(sharing);
    if (sharing) {
        const SyncStatusLine line = model_->syncStatus();
        statusText_->setText(line.text);
        statusIcon_->setVisible(line.isWarning);
    }
    showOutcome(backupOutcome_, model_->backupOutcome.get());
    if (listBackups) {
        model_->refreshBackups();
    }
    showBackups();
}

// MARK: Tab

AdvancedSettingsTab::AdvancedSettingsTab(std::shared_ptr<SettingsWindowModel> model,
                                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    SettingsPage page;
    area_ = page.area;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);

    displays_ = new SettingsSection;
    displays_->addRow(switchRow(
        LocalizableText("Allow virtual displays"),
        model_->binding(&AppSettings::virtualDisplaysEnabled),
        LocalizableText("Turning this off releases every virtual display now and stops new ones "
                        "being created."),
        switches_));
    displays_->addRow(switchRow(
        LocalizableText("Save arrangement changes automatically"),
        model_->binding(&AppSettings::autoCaptureLayout),
        LocalizableText("While a group is active, rearranging displays in System Settings "
                        "updates the group."),
        switches_));
    displays_->addRow(switchRow(
        LocalizableText("Displays at the login window"), model_->loginWindowServiceBinding(),
        LocalizableText("Runs a background service from the moment this Mac starts, so a "
                        "headless Mac has a display to log in on. macOS will ask you to allow "
                        "it. Off unless you ask for it."),
        switches_));

    library_ = new LibrarySection(model_, switches_);

    diagnostics_ = new SettingsSection(LocalizableText("Diagnostics"));
    auto* exportRow = new QWidget;
    auto* exportLine = lineIn(exportRow);
    export_ = new QPushButton(qtText(LocalizableText("Export Support Bundle\u2026")));
    connect(export_, &QPushButton::clicked, this, [this] { model_->exportSupportBundle(); });
    exportLine->addWidget(export_);
    exportLine->addStretch(1);
    // The help text is the button's sibling, so disabling the button never
    // dims it.
    const LocalizableText help(
        "Logs, your configuration and the current display layout, as one zip file to attach to "
        "an issue.");
    export_->setAccessibleDescription(qtText(help));
    QWidget* exportStack = helpText(exportRow, help);
    exportHelp_ = helpTextOf(exportStack);
    exportOutcome_ = makeHelpLabel(LocalizableText::verbatim(""));
    exportStack->layout()->addWidget(exportOutcome_);
    diagnostics_->addRow(exportStack);

    problems_ = new SettingsProblemsSection;
    page.addSections(sections());
    refresh();
}

std::vector<SettingsSection*> AdvancedSettingsTab::sections() const {
    return {displays_, library_, diagnostics_, problems_};
}

void AdvancedSettingsTab::refresh() {
    for (SettingsSwitch* control : switches_) {
        control->refresh();
    }
    // The list is read from the folder, so only for a tab someone can see.
    library_->refresh(isVisible());
    export_->setEnabled(!model_->isExporting.get());
    showOutcome(exportOutcome_, model_->exportOutcome.get());
    problems_->refresh(model_->problems());
}

void AdvancedSettingsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown with the window, or as the tab that became current.
    library_->refresh(true);
}

}  // namespace norvane::Composition::Views
