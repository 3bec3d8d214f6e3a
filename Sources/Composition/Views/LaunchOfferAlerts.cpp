/*
 * Builds and shows the launch offers as message boxes and turns the button pressed into a typed
 * answer. Each offer goes through present(), which takes its box from makeAlert() and reports a
 * plain yes or no; the two wrappers translate that into their own answer type.
 */
#include "Composition/Views/LaunchOfferAlerts.hpp"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <memory>
#include <utility>

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::Composition::Views {

namespace {

QString resolved(const CoreTypes::LocalizableText& text) {
    return QString::fromStdString(text.resolved());
}

}  // namespace

QMessageBox* LaunchOfferAlerts::makeAlert(const OfferAlertTexts& texts) {
    auto* box = new QMessageBox;
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QString::fromUtf8(CoreTypes::AppIdentity::name.data(),
                                          CoreTypes::AppIdentity::name.size()));
    box->setTextFormat(Qt::PlainText);
    box->setText(resolved(texts.message));
    // Setting the text creates the informative label, so it has to come before the lookup below.
    box->setInformativeText(resolved(texts.informative));
    // The informative label does not follow the box's text format.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    auto* first = box->addButton(resolved(texts.firstButton), QMessageBox::AcceptRole);
    auto* second = box->addButton(resolved(texts.secondButton), QMessageBox::RejectRole);
    // present() reads the first button back through defaultButton(), so the default must stay the
    // accepting one.
    box->setDefaultButton(first);
    box->setEscapeButton(second);
    return box;
}

QMessageBox* LaunchOfferAlerts::present(const OfferAlertTexts& texts,
                                        std::function<void(bool firstButton)> done) {
    auto* box = makeAlert(texts);
    auto* first = box->defaultButton();
    box->setWindowModality(Qt::ApplicationModal);
    // Closing and Escape also finish the box; whichever comes first answers.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    // The box is also the context object, so the connection ends with it. Deletion is deferred
    // because this runs inside the box's own signal.
    QObject::connect(box, &QMessageBox::finished, box, [box, first, answer](int) {
        const bool chosen = box->clickedButton() == first;
        box->deleteLater();
        // Emptying the shared callback before calling it makes a second finish do nothing, even if
        // it arrives while the callback runs.
        if (auto callback = std::exchange(*answer, nullptr)) {
            callback(chosen);
        }
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

QMessageBox* LaunchOfferAlerts::presentLaunchAtLogin(
    std::function<void(LaunchAtLoginAnswer)> done) {
    // The wrapper is itself never empty, so the null test in present() does not cover done: it
    // must be callable.
    return present(LaunchAtLoginOffer::alertTexts(), [done = std::move(done)](bool first) {
        done(first ? LaunchAtLoginAnswer::openAtLogin : LaunchAtLoginAnswer::notNow);
    });
}

QMessageBox* LaunchOfferAlerts::presentLoginWindowService(
    std::function<void(LoginWindowServiceAnswer)> done) {
    return present(LoginWindowServiceOffer::alertTexts(), [done = std::move(done)](bool first) {
        done(first ? LoginWindowServiceAnswer::install : LoginWindowServiceAnswer::notNow);
    });
}

}  // namespace norvane::Composition::Views
