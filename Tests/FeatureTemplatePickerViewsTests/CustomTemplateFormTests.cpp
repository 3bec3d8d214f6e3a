/*
 * Drives the custom template form with simulated clicks and keys, and checks both what it shows
 * and the draft it leaves in the view model. The fixture places the form in an open dialog over a
 * model with sample sources. Typing and choosing pass through the widgets into the model's draft;
 * the message, menus, density caption and Add button are then read back from the form. The fields
 * start collapsed, so a test calls open() before it uses them. The form's Add action merely counts
 * here and picks nothing.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureTemplatePicker/Views/CustomTemplateForm.hpp"
#include "PickerTestSupport.hpp"

using namespace norvane::FeatureTemplatePicker;
using namespace norvane::FeatureTemplatePicker::Views;
using norvane::testing::press;
using norvane::testing::type;

namespace {

const QString kPixelSize = QStringLiteral("Enter a whole width and height between 1 and 32768.");
const QString kRefreshRate = QStringLiteral("Enter a refresh rate between 1 and 480 Hz.");

/// The form open in a dialog, as the picker shows it.
class CustomForm : public ::testing::Test {
protected:
    void SetUp() override {
        auto* column = new QVBoxLayout(&dialog);
        form = new CustomTemplateForm(model, [this] { ++adds; });
        // The layout makes the dialog the form's parent, so the dialog deletes it and the fixture
        // must not.
        column->addWidget(form);
        // Unlike exec(), open() returns at once, so the test can go on. The dialog must then be
        // active, because keyboard focus needs an active window.
        dialog.open();
        norvane::testing::showActive(&dialog);
    }

    // Asks about visibility relative to the dialog, so the answer depends on the form's own hiding
    // and not on the dialog being on screen.
    [[nodiscard]] bool shows(QWidget* widget) const { return widget->isVisibleTo(&dialog); }
    // Gives the message as a person sees it: empty while its line is hidden, even if the label
    // still holds a text.
    [[nodiscard]] QString error() const {
        return shows(form->errorLine()) ? form->errorLabel()->text() : QString();
    }
    // Safe to call when already expanded, as it clicks only a collapsed form. It then waits until
    // the fields have their full height, since clicks on a section still being laid out could miss
    // their target.
    void open() {
        if (!form->isExpanded()) {
            norvane::testing::click(form->disclosure());
        }
        // The dialog grows to the opened section.
        ASSERT_TRUE(norvane::testing::settle(
            [this] { return form->fields()->height() >= form->fields()->sizeHint().height(); }));
    }
    // Empties each field first, because typing adds to the text already there.
    void typeSize(const QString& width, const QString& height) {
        norvane::testing::empty(form->widthField());
        type(form->widthField(), width);
        norvane::testing::empty(form->heightField());
        type(form->heightField(), height);
    }
    [[nodiscard]] std::pair<std::string, std::string> size() const {
        const auto& d = model->customDraft();
        return {d.pixelWidthText, d.pixelHeightText};
    }

    // The order of these members matters, as they are destroyed from the bottom up. Motion is off
    // before any widget exists, the dialog and its form go before the model, and the model goes
    // before the sources its callback points into.
    norvane::testing::ReducedMotion still;
    norvane::testing::PickerSources sources;
    std::shared_ptr<TemplatePickerViewModel> model = sources.model();
    QDialog dialog;
    CustomTemplateForm* form = nullptr;
    int adds = 0;
};

}  // namespace

TEST_F(CustomForm, OpensCollapsedAndUntouchedShowsNothingToFix) {
    EXPECT_FALSE(form->isExpanded());
    EXPECT_FALSE(shows(form->fields()));
    auto* disclosure = norvane::testing::accessible(form->disclosure());
    EXPECT_EQ(disclosure->text(QAccessible::Name), "Custom");
    EXPECT_TRUE(disclosure->state().expandable);
    EXPECT_FALSE(disclosure->state().expanded);

    open();
    EXPECT_TRUE(disclosure->state().expanded);
    EXPECT_TRUE(shows(form->fields()));
    // An untouched form has no size and can't be added, yet it must not greet the user with an
    // error.
    EXPECT_EQ(error(), QString());
    EXPECT_FALSE(form->form()->isRowVisible(form->resolutionMenu()));
    EXPECT_FALSE(shows(form->densityCaption()));
    EXPECT_FALSE(form->addButton()->isEnabled());

    // Fields carry their name; on Linux a menu is announced by the label
    // that names it, so every control is also its label's buddy.
    const struct {
        QWidget* control;
        const char* name;
    } names[] = {{form->nameField(), "Name"},
                 {form->shapeMenu(), "Shape"},
                 {form->resolutionMenu(), "Resolution"},
                 {form->widthField(), "Width"},
                 {form->heightField(), "Height"},
                 {form->diagonalMenu(), "Screen Size"},
                 {form->refreshField(), "Refresh Rate"}};
    for (const auto& n : names) {
        EXPECT_EQ(n.control->accessibleName(), n.name);
        if (n.control == form->widthField() || n.control == form->heightField()) {
            continue;  // under "Size"
        }
        // The lists are compared whole, so a control named by two labels fails just like one named
        // by none.
        QStringList labels;
        for (auto* label : norvane::testing::descendants<QLabel>(form)) {
            if (label->buddy() == n.control) {
                labels << label->text();
            }
        }
        EXPECT_EQ(labels, QStringList{n.name});
    }
    const auto related =
        norvane::testing::accessible(form->shapeMenu())->relations(QAccessible::Label);
    ASSERT_FALSE(related.isEmpty());
    EXPECT_EQ(related.front().first->text(QAccessible::Name), "Shape");
    EXPECT_EQ(form->refreshField()->width(), 66);
    EXPECT_EQ(form->widthField()->width(), 66);
    EXPECT_EQ(form->hiDPIToggle()->text(), "HiDPI (Retina)");
    QStringList segments;
    for (auto* segment : form->rotation()->buttons()) {
        segments << segment->text();
    }
    EXPECT_EQ(segments, (QStringList{"0\u00B0", "90\u00B0", "180\u00B0", "270\u00B0"}));
    // The button ids are the angles themselves, so the id goes into the draft as degrees.
    norvane::testing::click(form->rotation()->button(90));
    EXPECT_EQ(model->customDraft().rotation, 90);
}

TEST_F(CustomForm, TheMessageFollowsWhatWasTyped) {
    open();
    type(form->widthField(), "1920");
    EXPECT_EQ(error(), kPixelSize);
    EXPECT_FALSE(form->addButton()->isEnabled());
    type(form->heightField(), "1080");
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(form->addButton()->isEnabled());

    norvane::testing::empty(form->refreshField());
    // The size is valid at this point, so the refresh rate's message gets its turn. Once the width
    // is empty too, the size message takes precedence.
    EXPECT_EQ(error(), kRefreshRate);
    EXPECT_FALSE(form->addButton()->isEnabled());
    norvane::testing::empty(form->widthField());
    EXPECT_EQ(error(), kPixelSize);
    norvane::testing::empty(form->heightField());
    // With both sides empty the form counts as untouched again. The message disappears although
    // the refresh rate is still empty, but Add stays off.
    EXPECT_EQ(error(), QString());
    EXPECT_FALSE(form->addButton()->isEnabled());
}

TEST_F(CustomForm, ShapesAndResolutionsSetTheSize) {
    open();
    typeSize("1920", "1080");
    norvane::testing::choose(form->shapeMenu(), "16:9");
    // Choosing a shape replaces the typed 1920 × 1080 instead of fitting it to the shape.
    EXPECT_EQ(size(), (std::pair<std::string, std::string>{"2560", "1440"}));
    EXPECT_TRUE(form->form()->isRowVisible(form->resolutionMenu()));
    EXPECT_EQ(form->resolutionMenu()->currentText(), "2560 \u00D7 1440");

    // The height follows from the width of 2560: times 3/4 is 1920 and times 9/32 is 720. For 21:9
    // the exact value is 1097.14, which becomes the even number 1098.
    const std::pair<const char*, const char*> heights[] = {
        {"4:3", "1920"}, {"21:9", "1098"}, {"32:9", "720"}};
    for (const auto& [shape, height] : heights) {
        norvane::testing::choose(form->shapeMenu(), shape);
        EXPECT_EQ(size(), (std::pair<std::string, std::string>{"2560", height})) << shape;
    }

    norvane::testing::choose(form->shapeMenu(), "16:9");
    norvane::testing::choose(form->resolutionMenu(), "3840 \u00D7 2160");
    EXPECT_EQ(size(), (std::pair<std::string, std::string>{"3840", "2160"}));
    EXPECT_EQ(form->widthField()->text(), "3840");
    EXPECT_EQ(form->heightField()->text(), "2160");
    norvane::testing::choose(form->shapeMenu(), "Custom");
    EXPECT_FALSE(form->form()->isRowVisible(form->resolutionMenu()));
    // Going back to "Custom" hides the resolution row but keeps the size last chosen.
    EXPECT_EQ(size(), (std::pair<std::string, std::string>{"3840", "2160"}));
}

TEST_F(CustomForm, ATypedWidthSelectsAResolutionOnlyAsWritten) {
    open();
    norvane::testing::choose(form->shapeMenu(), "16:9");
    // Index 5 is the entry for 2560 and -1 means no selection. A leading space prevents the match
    // while a plus sign doesn't, and 2600 is not among the resolutions.
    const std::pair<const char*, int> widths[] = {
        {" 2560", -1}, {"+2560", 5}, {"2600", -1}, {"2560", 5}};
    for (const auto& [typed, index] : widths) {
        norvane::testing::empty(form->widthField());
        type(form->widthField(), typed);
        EXPECT_EQ(form->resolutionMenu()->currentIndex(), index) << typed;
        // Typing a width derives nothing and keeps the shape.
        EXPECT_EQ(model->customDraft().pixelHeightText, "1440");
        EXPECT_EQ(form->shapeMenu()->currentText(), "16:9");
    }
    // A sign is read as part of the number, and a number too large to hold gives 0 instead of a
    // wrapped value.
    EXPECT_EQ(CustomTemplateForm::menuWidth("-12"), -12);
    EXPECT_EQ(CustomTemplateForm::menuWidth("99999999999999999999"), 0);
}

TEST_F(CustomForm, TheCaptionGivesThePixelDensity) {
    open();
    typeSize("2560", "1440");
    EXPECT_TRUE(shows(form->densityCaption()));
    // 2560 × 1440 has a diagonal of about 2937 pixels. Over 27 inches that is 108.8, shown as 109;
    // over 24 inches it is 122.4, shown as 122.
    EXPECT_EQ(form->densityCaption()->text(), "109 pixels per inch");
    norvane::testing::choose(form->diagonalMenu(), "24\u201D");
    EXPECT_EQ(form->densityCaption()->text(), "122 pixels per inch");
    type(form->widthField(), "x");
    // With a letter in it the width is no longer a number, so the caption hides instead of keeping
    // the last density.
    EXPECT_FALSE(shows(form->densityCaption()));
}

TEST_F(CustomForm, AddCallsItsActionOncePerPressOnlyWhileValidAndReturnDoesNothing) {
    open();
    norvane::testing::click(form->addButton());
    EXPECT_EQ(adds, 0);
    typeSize("1920", "1080");
    norvane::testing::click(form->addButton());
    EXPECT_EQ(adds, 1);
    norvane::testing::click(form->addButton());
    EXPECT_EQ(adds, 2);

    // In a dialog, Return normally presses the default button. Here it must neither add a display
    // nor close the dialog, whichever field has the focus.
    for (auto* field : {form->nameField(), form->widthField(), form->refreshField()}) {
        field->setFocus();
        press(field, Qt::Key_Return);
    }
    EXPECT_EQ(adds, 2);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(form->addButton()->isDefault());

    // Collapsing merely hides the fields: the draft and the typed texts must be unchanged when
    // they reappear.
    const auto draft = model->customDraft();
    norvane::testing::click(form->disclosure());
    EXPECT_FALSE(shows(form->fields()));
    norvane::testing::click(form->disclosure());
    EXPECT_EQ(model->customDraft(), draft);
    EXPECT_EQ(form->widthField()->text(), "1920");
}
