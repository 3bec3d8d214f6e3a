/*
 * Checks the alerts for two offers, opening at login and the login window service, against the
 * texts those offers supply. The first test only builds each box and compares its icon, texts and
 * buttons. The second presents each box with a callback, ends it in one of four ways and expects
 * the matching answer exactly once. The callbacks write to locals of the loop body, so a box has
 * to answer and go away within its own turn.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <memory>
#include <optional>

#include "Composition/Views/LaunchOfferAlerts.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using namespace norvane::Composition;
using namespace norvane::Composition::Views;

namespace {

QString text(const norvane::CoreTypes::LocalizableText& t) {
    return QString::fromStdString(t.resolved());
}

TEST(LaunchOfferAlerts, EachAlertShowsItsTextsAndButtons) {
    for (const auto& texts :
         {LaunchAtLoginOffer::alertTexts(), LoginWindowServiceOffer::alertTexts()}) {
        // The caller owns a box that was built but not presented, so the test frees it. A
        // presented box deletes itself instead.
        std::unique_ptr<QMessageBox> box(LaunchOfferAlerts::makeAlert(texts));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), text(texts.message));
        EXPECT_EQ(box->informativeText(), text(texts.informative));
        // QMessageBox has no accessor for the label of its informative text, so it is looked up by
        // the object name Qt gives it.
        const auto* informative =
            box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);

        const auto buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), text(texts.firstButton));
        EXPECT_EQ(box->escapeButton()->text(), text(texts.secondButton));
    }
}

TEST(LaunchOfferAlerts, AnswersOnceWithoutBlocking) {
    enum class Act { first, second, escape, close };
    struct Case {
        Act act;
        LaunchAtLoginAnswer atLogin;
        LoginWindowServiceAnswer service;
    };
    const Case cases[] = {
        {Act::first, LaunchAtLoginAnswer::openAtLogin, LoginWindowServiceAnswer::install},
        {Act::second, LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::notNow},
        {Act::escape, LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::notNow},
        {Act::close, LaunchAtLoginAnswer::notNow, LoginWindowServiceAnswer::notNow},
    };
    // The second button is reached as the escape button, which the test above pins to the second
    // text.
    const auto act = [](QMessageBox* box, Act how) {
        switch (how) {
            case Act::first:
                norvane::testing::click(box->defaultButton());
                break;
            case Act::second:
                norvane::testing::click(box->escapeButton());
                break;
            case Act::escape:
                norvane::testing::key(box, Qt::Key_Escape);
                break;
            case Act::close:
                box->close();
                break;
        }
    };
    for (const auto& c : cases) {
        int answers = 0;
        std::optional<LaunchAtLoginAnswer> atLogin;
        // A QPointer turns null when its box is deleted, which the end of the turn relies on.
        QPointer<QMessageBox> box = LaunchOfferAlerts::presentLaunchAtLogin(
            [&](LaunchAtLoginAnswer answer) {
                atLogin = answer;
                ++answers;
            });
        ASSERT_TRUE(box->isVisible()) << "shown, and the call returned";
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_FALSE(atLogin.has_value());
        act(box, c.act);
        EXPECT_EQ(atLogin, c.atLogin) << static_cast<int>(c.act);

        std::optional<LoginWindowServiceAnswer> service;
        QPointer<QMessageBox> second = LaunchOfferAlerts::presentLoginWindowService(
            [&](LoginWindowServiceAnswer answer) {
                service = answer;
                ++answers;
            });
        act(second, c.act);
        EXPECT_EQ(service, c.service) << static_cast<int>(c.act);

        // No event loop runs here, so the pending deletions have to be delivered by hand before
        // the pointers are looked at.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull()) << "the alert deleted itself";
        EXPECT_TRUE(second.isNull());
        // One answer from each of the two boxes; a box that answered both for its button and for
        // closing would make this 3 or more.
        EXPECT_EQ(answers, 2);
    }
}

}  // namespace
