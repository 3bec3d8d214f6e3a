/*
 * Checks what ArrangementCanvasSeam puts in the place of the arrangement canvas. A builder in
 * GroupDetailEnvironment is given the shared view model and its widget becomes the canvas; without
 * a builder, or when it returns null, the seam falls back to ArrangementCanvasPlaceholder. Edits
 * to the draft afterwards neither call the builder again nor replace its widget.
 */
#include <gtest/gtest.h>

#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;

TEST(CanvasSeam, WithoutABuilderThePlaceholderStandsInWithOrWithoutADraft) {
    for (const bool withDraft : {false, true}) {
        Machine machine;
        if (withDraft) {
            auto g = group(1, "Desk");
            g.displays = {virtualSpec(2, 1920, 1080)};
            machine.show(g);
        }
        // Guards the setup: if both rounds ran with the same kind of draft, the checks below could
        // still pass.
        ASSERT_EQ(machine.m().draft().has_value(), withDraft);
        ArrangementCanvasSeam seam(machine.model, GroupDetailEnvironment{});
        seam.resize(600, 300);
        seam.show();
        auto* placeholder = dynamic_cast<ArrangementCanvasPlaceholder*>(seam.canvas());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(spokenName(placeholder), "Arrangement unavailable");
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(placeholder)->text(QAccessible::Description),
            "The arrangement view is not available in this build. Everything else still "
            "works.");
        // One element: its parts are not read on their own.
        for (auto* part : placeholder->findChildren<QWidget*>()) {
            // The parts are hidden from assistive tools, so the message is heard once, through the
            // placeholder's own name and description.
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(part)->state().invisible);
        }
        EXPECT_GE(placeholder->minimumHeight(), 88);
        EXPECT_GE(placeholder->height(), 88);
        // Nothing of the seam's own around the canvas.
        EXPECT_EQ(placeholder->geometry(), seam.rect());
        EXPECT_FALSE(seam.autoFillBackground());
    }
}

TEST(CanvasSeam, AnInstalledBuilderIsCalledOnceWhateverTheDraftDoes) {
    Machine machine;
    auto g = group(1, "Desk");
    g.displays = {virtualSpec(2, 1920, 1080)};
    machine.show(g);

    int built = 0;
    std::shared_ptr<GroupDetailViewModel> given;
    GroupDetailEnvironment environment;
    environment.canvas = [&](const std::shared_ptr<GroupDetailViewModel>& model) {
        ++built;
        given = model;
        auto* canvas = new QWidget;
        canvas->setObjectName("canvas");
        return canvas;
    };
    ArrangementCanvasSeam seam(machine.model, environment);
    ArrangementCanvasSeam other(machine.model, GroupDetailEnvironment{});

    EXPECT_EQ(seam.canvas()->objectName(), "canvas");
    // Comparing the pointers shows that the builder got the shared model itself and not a copy.
    EXPECT_EQ(given, machine.model);
    EXPECT_NE(dynamic_cast<ArrangementCanvasPlaceholder*>(other.canvas()), nullptr);

    machine.m().renameDraft("Desk 2");
    machine.m().addDisplay(virtualSpec(3, 2560, 1440));
    // The three calls change the draft in different ways, this one leaving none at all; the count
    // must stay at 1 through them.
    machine.m().selectGroup(std::nullopt);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(seam.canvas()->objectName(), "canvas");

    // A builder that makes nothing leaves the placeholder.
    environment.canvas = [](const std::shared_ptr<GroupDetailViewModel>&) { return nullptr; };
    ArrangementCanvasSeam empty(machine.model, environment);
    EXPECT_NE(dynamic_cast<ArrangementCanvasPlaceholder*>(empty.canvas()), nullptr);
}
