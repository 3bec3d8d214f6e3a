/*
 * Checks the seam between the editor and its template picker: the words that go with each purpose,
 * and the widget a default environment builds for it. The builder takes a purpose and two
 * callbacks, one for a picked display and one for dismissal, and the placeholder it returns is
 * shown, measured and clicked.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QPushButton>

#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/Model/TemplatePickerPurpose.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"
#include "FeatureGroupDetail/Views/TemplatePickerPlaceholder.hpp"
#include "ViewFixture.hpp"

using namespace norvane::FeatureGroupDetail;
using namespace norvane::FeatureGroupDetail::testing;
using namespace norvane::FeatureGroupDetail::Views;
using norvane::DesignSystem::Views::qtText;

TEST(TemplatePickerPurpose, IdsTitlesAndSubtitles) {
    EXPECT_EQ(id(TemplatePickerPurpose::newGroup), "newGroup");
    EXPECT_EQ(id(TemplatePickerPurpose::addToGroup), "addToGroup");
    EXPECT_EQ(qtText(sheetTitle(TemplatePickerPurpose::newGroup)), "New Display Group");
    EXPECT_EQ(qtText(sheetTitle(TemplatePickerPurpose::addToGroup)), "Add a Display");
    // Guards the dereference in the next check, as the subtitle is optional and adding to a group
    // has none.
    ASSERT_TRUE(sheetSubtitle(TemplatePickerPurpose::newGroup).has_value());
    EXPECT_EQ(qtText(*sheetSubtitle(TemplatePickerPurpose::newGroup)),
              "Choose the first display for this group. You can name it and add more displays "
              "afterwards.");
    EXPECT_FALSE(sheetSubtitle(TemplatePickerPurpose::addToGroup).has_value());
}

TEST(TemplatePickerSeam, TheDefaultBuilderShowsThePlaceholderWhoseDismissOnlyDismisses) {
    for (const auto purpose :
         {TemplatePickerPurpose::newGroup, TemplatePickerPurpose::addToGroup}) {
        int dismissed = 0;
        int picked = 0;
        // The builder's widget has no parent here, so the test owns it. It is declared after the
        // counters and so destroyed before them, which keeps the references in its callbacks
        // valid.
        std::unique_ptr<QWidget> built(GroupDetailEnvironment{}.templatePicker(
            purpose, [&](const VirtualDisplaySpec&) { ++picked; }, [&] { ++dismissed; }));
        auto* placeholder = dynamic_cast<TemplatePickerPlaceholder*>(built.get());
        ASSERT_NE(placeholder, nullptr);
        placeholder->resize(520, 360);
        placeholder->show();
        // Lets the layout settle before any position is read.
        QApplication::processEvents();

        EXPECT_EQ(placeholder->emptyState()->titleLabel()->text(), "No display templates");
        EXPECT_EQ(placeholder->emptyState()->messageLabel()->text(),
                  "The template picker is not available in this build.");
        QPushButton* dismiss = placeholder->dismissButton();
        EXPECT_EQ(dismiss->text(), "Dismiss");
        // In the top trailing corner, 12 in, over the empty state.
        const QRect at(dismiss->mapTo(placeholder, QPoint(0, 0)), dismiss->size());
        EXPECT_EQ(at.top(), 12);
        // QRect::right() is left + width - 1, hence the extra 1. In a width of 520, a button whose
        // right() is 507 leaves 520 - 507 - 1 = 12.
        EXPECT_EQ(placeholder->width() - at.right() - 1, 12);

        norvane::testing::click(dismiss);
        // The counters start at 0 for each purpose, so one click must report one dismissal and no
        // pick.
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(picked, 0);
    }
}
