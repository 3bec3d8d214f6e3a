#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <memory>

#include "Composition/ApplicationStateRelay.hpp"
#include "Composition/Views/ApplicationStateFollower.hpp"
#include "Platform/Application/Application.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using namespace norvane;

TEST(ApplicationStateFollower, AWindowTakingTheFocusMakesTheAppActiveOnce) {
    auto center = std::make_shared<Platform::NotificationCenter>();
    int posts = 0;
    center->addObserver(std::string(Platform::ApplicationNotification::didBecomeActive),
                        [&] { ++posts; });
    // Alone in its process the app starts with no window in front; after
    // other tests it may already be active, which counts from the start.
    const bool wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject owner;  // ends the connection with the test
    Composition::Views::followApplicationState(
        owner, std::make_shared<Composition::ApplicationStateRelay>(center));
    EXPECT_EQ(posts, wasActive ? 1 : 0);

    QWidget window;
    window.resize(200, 100);
    norvane::testing::showActive(&window);
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    EXPECT_EQ(posts, 1);
    QWidget second;
    norvane::testing::showActive(&second);
    EXPECT_EQ(posts, 1) << "still the same activation";
}
