/*
 * Builds the warning box for a confirmation and shows it without blocking the caller. makeAlert
 * fills in the texts and buttons and leaves the box hidden; present takes such a box, ties the
 * completion to its finished signal and opens it. The confirm button passes from one to the other
 * as the box's default button, so changing the default in makeAlert also changes which answer
 * present reports as true.
 */
#include "FeatureMenuBar/Views/MenuBarAlertConfirmer.hpp"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>

namespace norvane::FeatureMenuBar::Views {

namespace {
constexpr int kMinimumWidth = 420;
}

QMessageBox* MenuBarAlertConfirmer::makeAlert(const MenuBarConfirmation& confirmation,
                                              QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    alert->setIcon(QMessageBox::Warning);
    // Group names are data: never read as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromStdString(confirmation.title().resolved()));
    alert->setInformativeText(QString::fromStdString(confirmation.message().resolved()));
    auto* confirm = alert->addButton(QString::fromStdString(confirmation.confirmButton().resolved()),
                                     QMessageBox::AcceptRole);
    auto* cancel = alert->addButton(QString::fromStdString(confirmation.cancelButton().resolved()),
                                    QMessageBox::RejectRole);
    alert->setDefaultButton(confirm);
    alert->setEscapeButton(cancel);
    // Wide enough that the message reads as a sentence, not a column.
    if (auto* grid = qobject_cast<QGridLayout*>(alert->layout())) {
        // The spacer goes into a new row below the existing ones and spans all their columns, so
        // it forces the width to 420 and adds no height of its own.
        grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return alert;
}

QMessageBox* MenuBarAlertConfirmer::present(const MenuBarConfirmation& confirmation,
                                            std::function<void(bool)> completion) {
    auto* alert = makeAlert(confirmation);
    // The box is freed when it closes, so a caller may use the returned pointer only until then.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto* confirm = alert->defaultButton();
    QObject::connect(alert, &QMessageBox::finished, alert,
                     [alert, confirm, completion = std::move(completion)](int) {
                         if (completion) {
                             // The result code of finished is ignored, since for custom buttons it
                             // does not tell which one was chosen. Escape counts as the cancel
                             // button and so gives false.
                             completion(alert->clickedButton() == confirm);
                         }
                     });
    alert->open();
    // The app lives in the tray with no window in front of it.
    alert->raise();
    alert->activateWindow();
    return alert;
}

}  // namespace norvane::FeatureMenuBar::Views
