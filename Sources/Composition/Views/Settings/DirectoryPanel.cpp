/*
 * Builds a Qt folder chooser and runs it to a single result: the first chosen path, or nothing.
 */
#include "Composition/Views/Settings/DirectoryPanel.hpp"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Views/NVLabel.hpp"

namespace norvane::Composition::Views {

std::unique_ptr<QFileDialog> makeDirectoryPanel() {
    auto panel = std::make_unique<QFileDialog>();
    // Set ahead of the other properties, as Qt asks, so that they are applied to Qt's own dialog.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(
        QFileDialog::Accept,
        DesignSystem::Views::qtText(CoreTypes::LocalizableText("Export Support Bundle\u2026")));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The empty path is ruled out first: `QDir` takes it for the current directory, and `exists()`
    // would pass.
    if (!downloads.isEmpty() && QDir(downloads).exists()) {
        panel->setDirectory(downloads);
    }
    panel->setModal(true);
    return panel;
}

std::optional<std::filesystem::path> presentDirectoryPanel() {
    const auto panel = makeDirectoryPanel();
    if (panel->exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = panel->selectedFiles();
    // An accepted panel without a path counts as a cancel, so a returned path is not empty.
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace norvane::Composition::Views
