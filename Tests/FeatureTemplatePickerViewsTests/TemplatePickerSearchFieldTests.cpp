/*
 * Drives the picker's search field and its notice as live widgets, typing, clicking and moving
 * focus as a user would. The field reports outward through three callbacks, for edits, clears and
 * focus changes, and leaves the decision to its owner. A click on the clear button changes no
 * text: the owner has to answer with setText, which raises no edit in return.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerSearchField.hpp"
#include "PickerTestSupport.hpp"

using namespace norvane::FeatureTemplatePicker::Views;
using norvane::CoreTypes::LocalizableText;
using norvane::DesignSystem::Views::NVSymbolView;

TEST(TemplatePickerSearchField, NamesItsPartsAndOffersClearWhileThereIsText) {
    std::vector<std::string> edits;
    int clears = 0;
    TemplatePickerSearchField search({.onEdit = [&](std::string t) { edits.push_back(t); },
                                      .onClear = [&] { ++clears; },
                                      .onFocusChanged = {}});
    search.resize(400, search.sizeHint().height());
    search.show();
    EXPECT_EQ(search.field()->placeholderText(), "Search by name, resolution or aspect ratio");
    EXPECT_EQ(norvane::testing::accessible(search.field())->text(QAccessible::Name), "Search");
    EXPECT_EQ(norvane::testing::accessible(search.clearButton())->text(QAccessible::Name),
              "Clear Search");
    const auto symbols = norvane::testing::descendants<NVSymbolView>(&search);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols.front()->symbol(), "magnifyingglass");
    // The symbol is drawn but reported as invisible to assistive tools, which get the name
    // "Search" from the field itself.
    EXPECT_TRUE(norvane::testing::accessible(symbols.front())->state().invisible);
    EXPECT_FALSE(search.clearButton()->isVisible());

    // A lone space counts as text: it is reported untrimmed and brings up the clear button.
    norvane::testing::type(search.field(), " ");
    EXPECT_EQ(edits, std::vector<std::string>{" "});
    EXPECT_TRUE(search.clearButton()->isVisible());
    norvane::testing::click(search.clearButton());
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(search.text(), " ");  // the owner clears

    search.setText("");
    EXPECT_FALSE(search.offersClear());
    EXPECT_FALSE(search.clearButton()->isEnabled());
    // The button is disabled at once, but its hiding has to be waited for; a plain check straight
    // after setText could come too early.
    EXPECT_TRUE(norvane::testing::settle([&] { return search.clearButton()->isHidden(); }));
    // Setting text is not an edit.
    search.setText("16:9");
    // Still just the typed space from above.
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_TRUE(search.clearButton()->isVisible());
}

TEST(TemplatePickerSearchField, FocusFollowsTheBindingBothWays) {
    std::vector<bool> reported;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* search = new TemplatePickerSearchField(
        {.onEdit = {}, .onClear = {}, .onFocusChanged = [&](bool f) { reported.push_back(f); }});
    auto* other = new QLineEdit;
    column->addWidget(search);
    column->addWidget(other);
    norvane::testing::showActive(&window);
    // Focus starts elsewhere and earlier reports are dropped, so the list compared at the end
    // holds only the two changes made below.
    other->setFocus();
    reported.clear();

    search->setFocused(true);
    EXPECT_TRUE(search->field()->hasFocus());
    EXPECT_TRUE(search->isFocused());
    // Here focus leaves through Qt and not through setFocused, and the field must notice it by
    // itself.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(search->isFocused());
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST(TemplatePickerNotice, ShowsItsMessageBesideTheInfoSymbol) {
    TemplatePickerNotice notice(LocalizableText("The connected displays couldn't be read."));
    EXPECT_EQ(notice.label()->text(), "The connected displays couldn't be read.");
    EXPECT_EQ(notice.label()->color(), norvane::DesignSystem::NVColors::textSecondary);
    EXPECT_EQ(notice.icon()->symbol(), "info.circle.fill");
}
