// The main of every view test program: GoogleTest over one offscreen
// QApplication in the Fusion style and the light palette, in the tests' own
// environment whatever Qt settings the caller's shell holds.

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "TestSupport/TestEnvironment.hpp"

int main(int argc, char** argv) {
    const norvane::testing::InProcessQtEnvironment environment;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The accessibility the app sets up as it starts.
    norvane::DesignSystem::Views::installScrollAreaAccessibility();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(norvane::DesignSystem::Views::lightPalette());
    return RUN_ALL_TESTS();
}
