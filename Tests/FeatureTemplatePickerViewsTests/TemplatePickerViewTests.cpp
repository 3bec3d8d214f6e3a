/*
 * Runs the whole picker against PickerSources, whose catalogue and displays a test can change or
 * mark as broken, and whose picked list records what was handed over. Most tests wrap the view in
 * a Sheet, a real dialog, so that a pick or a cancel can be read from the dialog's result. Sources
 * are set up before the sheet is built, then clicks and key presses go in and the rows, notices
 * and picks are compared. The last tests use the two factory functions instead, where closing is
 * left to the sheet or to a callback, and walk the accessibility tree.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "FeatureTemplatePicker/Views/CustomTemplateForm.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerRow.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerSearchField.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"
#include "PickerTestSupport.hpp"

using namespace norvane::FeatureTemplatePicker;
using namespace norvane::FeatureTemplatePicker::Views;
using norvane::CoreTypes::CatalogFamily;
using norvane::CoreTypes::LocalizableText;
using norvane::CoreTypes::VirtualDisplaySpec;
using norvane::testing::PickerSources;
namespace Samples = norvane::FeatureTemplatePicker::Views::Samples;

namespace {

/// The picker in a dialog opened as a sheet would be.
struct Sheet {
    // Uses open(), which returns at once where exec() would block the test, and then showActive,
    // since focus checks need an active window. The layout makes the view a child of the dialog.
    explicit Sheet(PickerSources& sources, std::optional<LocalizableText> subtitle = std::nullopt)
        : dialog(new QDialog) {
        auto* column = new QVBoxLayout(dialog);
        column->setContentsMargins(0, 0, 0, 0);
        view = new TemplatePickerView(sources.model(), LocalizableText("Add a Display"),
                                      std::move(subtitle));
        column->addWidget(view);
        dialog->resize(560, 680);
        dialog->open();
        norvane::testing::showActive(dialog);
    }
    // Takes the view along as a child of the dialog. If the dialog is already gone, the QPointer
    // is null and the delete does nothing.
    ~Sheet() { delete dialog.data(); }

    // Asks whether the widget would show with the dialog up, so the answer depends on the widget
    // and its parents below the dialog, not on the dialog being on screen.
    [[nodiscard]] bool shows(QWidget* widget) const { return widget->isVisibleTo(dialog); }
    // Measured inside the scrolled content, so the scroll position doesn't change the result. The
    // widget must lie within that content for mapTo to work.
    [[nodiscard]] int top(QWidget* widget) const {
        return widget->mapTo(view->results()->widget(), QPoint(0, 0)).y();
    }

    QPointer<QDialog> dialog;
    TemplatePickerView* view = nullptr;
};

// Reads the shown rows section by section, in the order the sections stand on the page, so one
// list comparison checks both which rows are left and their order.
QStringList shownIDs(const TemplatePickerView& view) {
    QStringList ids;
    for (const auto family : {CatalogFamily::external, CatalogFamily::macbook, CatalogFamily::iMac,
                              CatalogFamily::iPad, CatalogFamily::common}) {
        for (auto* row : view.shownRows(family)) {
            ids << QString::fromStdString(row->entry().id);
        }
    }
    return ids;
}

}  // namespace

TEST(TemplatePickerView, OpensFocusedOnTheSearchWithItsPartsInOrder) {
    PickerSources sources;
    Sheet sheet(sources);
    auto& view = *sheet.view;
    EXPECT_TRUE(view.searchField()->field()->hasFocus());
    EXPECT_EQ(view.titleLabel()->text(), "Add a Display");
    EXPECT_EQ(view.subtitleLabel(), nullptr);
    EXPECT_EQ(view.minimumSize(), QSize(520, 560));

    EXPECT_LT(sheet.top(view.cloneSection()), sheet.top(view.customForm()));
    EXPECT_LT(sheet.top(view.customForm()), sheet.top(view.catalogPart()));
    QStringList titles;
    // Starts below any valid offset so that the first section passes even at 0; each later section
    // must then begin strictly lower than the one before.
    int last = -1;
    for (const auto family : {CatalogFamily::external, CatalogFamily::macbook, CatalogFamily::iMac,
                              CatalogFamily::iPad, CatalogFamily::common}) {
        ASSERT_TRUE(sheet.shows(view.section(family)));
        EXPECT_GT(sheet.top(view.section(family)), last);
        last = sheet.top(view.section(family));
        titles << view.sectionHeader(family)->titleLabel()->text();
    }
    EXPECT_EQ(titles,
              (QStringList{"External displays", "MacBook", "iMac", "iPad", "Common formats"}));
    EXPECT_EQ(view.shownRows(CatalogFamily::external).size(), 4u);
    EXPECT_FALSE(sheet.shows(view.noResultsState()));
    EXPECT_FALSE(sheet.shows(view.catalogueUnavailableState()));
    EXPECT_TRUE(view.cancelButton()->isVisible());
    // In a QDialog, Return presses the default button, so a default Cancel would close the sheet
    // when Return is pressed in the search field.
    EXPECT_FALSE(view.cancelButton()->isDefault());
}

TEST(TemplatePickerView, ShowsWhatItHasWhenSourcesFailOrNothingMatches) {
    {
        PickerSources sources;
        // A catalogue that fails to load is told apart from one without matches: it has its own
        // state, and cloning and the custom form stay on offer because they don't need the
        // catalogue.
        sources.catalog->broken = true;
        Sheet sheet(sources);
        auto* state = sheet.view->catalogueUnavailableState();
        EXPECT_TRUE(sheet.shows(state));
        EXPECT_EQ(state->titleLabel()->text(), "Catalogue Unavailable");
        EXPECT_EQ(state->messageLabel()->text(),
                  "You can still clone a connected display, or describe one yourself.");
        EXPECT_FALSE(sheet.shows(sheet.view->noResultsState()));
        EXPECT_TRUE(sheet.shows(sheet.view->cloneSection()));
        EXPECT_TRUE(sheet.shows(sheet.view->customForm()));
    }
    // The title depends on whether there is search text, not on whether the catalogue has entries.
    // Three spaces count as text, so the last case reads "No Matching Displays" although the
    // catalogue is empty.
    const struct {
        bool emptyCatalog;
        QString search;
        QString title;
    } empties[] = {
        {false, "zzz", "No Matching Displays"},
        {true, "", "No Displays in the Catalogue"},
        {true, "   ", "No Matching Displays"},
    };
    for (const auto& e : empties) {
        PickerSources sources;
        if (e.emptyCatalog) {
            sources.catalog->all.clear();
        }
        Sheet sheet(sources);
        norvane::testing::type(sheet.view->searchField()->field(), e.search);
        auto* state = sheet.view->noResultsState();
        EXPECT_TRUE(sheet.shows(state)) << e.search.toStdString();
        EXPECT_EQ(state->titleLabel()->text(), e.title);
        EXPECT_EQ(state->messageLabel(), nullptr);
    }
    {
        PickerSources sources;
        // An empty list of displays hides the clone section altogether, while the failed read in
        // the next block keeps it, holding a notice and no rows.
        sources.displays->displays.clear();
        Sheet sheet(sources);
        EXPECT_FALSE(sheet.shows(sheet.view->cloneSection()));
    }
    {
        PickerSources sources;
        sources.displays->broken = true;
        Sheet sheet(sources);
        EXPECT_TRUE(sheet.shows(sheet.view->cloneSection()));
        EXPECT_TRUE(sheet.shows(sheet.view->cloneNotice()));
        EXPECT_TRUE(
            norvane::testing::descendants<CloneDisplayRow>(sheet.view->cloneSection()).empty());
    }
}

TEST(TemplatePickerView, TypingReordersTheRowsItHasAndClearingBringsAllBack) {
    PickerSources sources;
    Sheet sheet(sources);
    auto& view = *sheet.view;
    // Counts hidden rows too, so an unchanged number after each search shows that filtering reuses
    // the row widgets and builds no new ones.
    const auto made = norvane::testing::descendants<TemplatePickerRow>(&view).size();
    EXPECT_EQ(made, view.rowsMade());
    const auto all = shownIDs(view);
    ASSERT_EQ(all.size(), 11);

    norvane::testing::type(view.searchField()->field(), "studio");
    EXPECT_EQ(shownIDs(view), QStringList{"studio-display"});
    // Emptied first so that "3840" is the whole search.
    norvane::testing::empty(view.searchField()->field());
    norvane::testing::type(view.searchField()->field(), "3840");
    EXPECT_EQ(shownIDs(view), (QStringList{"lg-27uk850", "dell-u2723qe", "common-uhd"}));
    EXPECT_EQ(norvane::testing::descendants<TemplatePickerRow>(&view).size(), made);

    // The field doesn't clear itself, so its empty text below shows that the click reached the
    // view model and the change came back to the field.
    norvane::testing::click(view.searchField()->clearButton());
    EXPECT_EQ(view.viewModel()->searchText(), "");
    EXPECT_EQ(view.searchField()->text(), "");
    EXPECT_EQ(shownIDs(view), all);
    EXPECT_EQ(norvane::testing::descendants<TemplatePickerRow>(&view).size(), made);
}

TEST(TemplatePickerView, EachPickHandsTheViewModelsDescriptionOverOnceThenAccepts) {
    enum class Way { catalogue, clone, custom };
    for (const auto way : {Way::catalogue, Way::clone, Way::custom}) {
        // Locals are destroyed in reverse order, so the reduced motion and the sources both
        // outlast the sheet that depends on them.
        norvane::testing::ReducedMotion still;
        PickerSources sources;
        Sheet sheet(sources);
        auto& view = *sheet.view;
        switch (way) {
            case Way::catalogue:
                norvane::testing::click(view.catalogRow("lg-27uk850"));
                break;
            case Way::clone:
                norvane::testing::click(view.cloneRow(Samples::externalMonitor().displayID));
                break;
            case Way::custom:
                // The form starts folded, so it has to be opened before its fields can take
                // typing.
                norvane::testing::click(view.customForm()->disclosure());
                norvane::testing::type(view.customForm()->widthField(), "1920");
                norvane::testing::type(view.customForm()->heightField(), "1080");
                norvane::testing::click(view.customForm()->addButton());
                break;
        }
        // Has to stop the test on failure, because front() on an empty vector is undefined.
        ASSERT_EQ(sources.picked.size(), 1u);
        // The sheet made here isn't deleted on closing, so its result can still be read
        // afterwards.
        EXPECT_EQ(sheet.dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(sheet.dialog->isVisible());
        const auto& spec = sources.picked.front();
        switch (way) {
            case Way::catalogue:
                EXPECT_EQ(spec.catalogEntryID, "lg-27uk850");
                EXPECT_EQ(spec.name, "27UK850-W");
                break;
            case Way::clone:
                EXPECT_EQ(spec.name, "U27 4K Monitor");
                EXPECT_EQ(spec.pixelWidth, 3840);
                EXPECT_EQ(spec.pixelHeight, 2160);
                EXPECT_EQ(spec.refreshRate, 60);
                EXPECT_TRUE(spec.hiDPI);
                break;
            case Way::custom:
                // No name was typed, so the description is named after its size, with a
                // multiplication sign and not the letter x.
                EXPECT_EQ(spec.name, "1920 \u00D7 1080");
                EXPECT_TRUE(spec.targetPPIOverride.has_value());
                break;
        }
    }
}

TEST(TemplatePickerView, CancelEscapeAndReturnPickNothing) {
    for (const bool escape : {false, true}) {
        PickerSources sources;
        Sheet sheet(sources);
        auto* field = sheet.view->searchField()->field();
        norvane::testing::type(field, "studio");
        // Return neither picks the matching row nor closes the sheet, even with a search that
        // leaves a single row.
        norvane::testing::press(field, Qt::Key_Return);
        EXPECT_TRUE(sheet.dialog->isVisible());
        if (escape) {
            // Escape goes to the search field while it holds text, and must still reach the dialog
            // and reject it in one press.
            norvane::testing::press(field, Qt::Key_Escape);
        } else {
            norvane::testing::click(sheet.view->cancelButton());
        }
        EXPECT_FALSE(sheet.dialog->isVisible());
        EXPECT_EQ(sheet.dialog->result(), QDialog::Rejected);
        EXPECT_TRUE(sources.picked.empty());
    }
}

TEST(TemplatePickerView, ARefusedPickKeepsTheSheetOpenAndSaysWhy) {
    PickerSources sources;
    // A user's catalogue entry no virtual display can take.
    sources.catalog->all.push_back(
        Samples::entry("huge", CatalogFamily::external, "Acme", "Wall", 2024, 40000, 2160, false));
    Sheet sheet(sources);
    EXPECT_FALSE(sheet.shows(sheet.view->refusalNotice()));
    norvane::testing::click(sheet.view->catalogRow("huge"));
    EXPECT_TRUE(sources.picked.empty());
    EXPECT_TRUE(sheet.dialog->isVisible());
    EXPECT_TRUE(sheet.shows(sheet.view->refusalNotice()));
    EXPECT_EQ(sheet.view->refusalNotice()->label()->text(),
              "\u201CWall\u201D can't be added: a virtual display is 1 to 32768 pixels a side.");

    // A refusal isn't final: the same open sheet takes the next valid pick and closes. The count
    // of one also shows that the refused entry wasn't handed over late.
    norvane::testing::click(sheet.view->catalogRow("studio-display"));
    EXPECT_EQ(sources.picked.size(), 1u);
    EXPECT_FALSE(sheet.dialog->isVisible());
}

// The editor closes and deletes the sheet from inside its on-pick.
TEST(TemplatePickerView, AnOnPickThatDeletesTheSheetIsSafe) {
    enum class Way { catalogue, clone, custom };
    for (const auto way : {Way::catalogue, Way::clone, Way::custom}) {
        norvane::testing::ReducedMotion still;
        PickerSources sources;
        // Declared before the call and captured by reference, because the callback needs the
        // pointer that the call is still to return. As a QPointer it turns null when the sheet is
        // deleted, which the check after the pick relies on.
        QPointer<QDialog> sheet;
        int picks = 0;
        sheet = openTemplatePickerSheet(nullptr, sources.catalog, sources.displays,
                                        [&](const VirtualDisplaySpec&) {
                                            ++picks;
                                            // This runs inside the click being handled, so the
                                            // clicked control, the view and the dialog are
                                            // destroyed while their own code is still on the call
                                            // stack. Whatever follows the callback must not touch
                                            // any of them.
                                            delete sheet.data();
                                        });
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        // The sheet was opened without a parent, so nothing else would free it when it closes.
        EXPECT_TRUE(sheet->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        const auto views = norvane::testing::descendants<TemplatePickerView>(sheet);
        ASSERT_EQ(views.size(), 1u);
        auto* view = views.front();
        EXPECT_EQ(view->titleLabel()->text(), "Add a Display");
        switch (way) {
            case Way::catalogue:
                norvane::testing::click(view->catalogRow("studio-display"));
                break;
            case Way::clone:
                norvane::testing::click(view->cloneRow(Samples::builtinPanel().displayID));
                break;
            case Way::custom:
                view->customForm()->setExpanded(true);
                norvane::testing::type(view->customForm()->widthField(), "1920");
                norvane::testing::type(view->customForm()->heightField(), "1080");
                norvane::testing::click(view->customForm()->addButton());
                break;
        }
        // From here on view is a dangling pointer; only the QPointer may still be asked.
        EXPECT_EQ(picks, 1);
        EXPECT_FALSE(sheet);
        // Lets events still queued after the deletion run now, so that one reaching for the
        // destroyed widgets fails within this pass and not in a later test.
        QApplication::processEvents();
    }
}

TEST(TemplatePickerView, TheEditorsFactoryTitlesTheViewAndDismissesThroughItsCallback) {
    PickerSources sources;
    int dismissals = 0;
    // The factory returns a plain parentless widget, so the test owns it. There is no dialog to
    // accept or reject; the view can ask to be dismissed only through the last callback.
    std::unique_ptr<QWidget> view(makeTemplatePickerView(
        sources.catalog, sources.displays,
        [&](const VirtualDisplaySpec& s) { sources.picked.push_back(s); },
        LocalizableText("New Display Group"),
        LocalizableText("Choose the first display for this group. You can name it and add more "
                        "displays afterwards."),
        [&] { ++dismissals; }));
    auto* picker = dynamic_cast<TemplatePickerView*>(view.get());
    ASSERT_NE(picker, nullptr);
    norvane::testing::showActive(view.get());
    EXPECT_EQ(picker->titleLabel()->text(), "New Display Group");
    ASSERT_NE(picker->subtitleLabel(), nullptr);
    EXPECT_TRUE(picker->subtitleLabel()->text().startsWith("Choose the first display"));

    norvane::testing::click(picker->cancelButton());
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(sources.picked.empty());
    // The dismiss callback merely counts and nothing closes the view, so the same view can take a
    // pick after Cancel. Each of the two adds one dismissal, but only the pick hands over a
    // description.
    norvane::testing::click(picker->catalogRow("imac-24"));
    EXPECT_EQ(dismissals, 2);
    ASSERT_EQ(sources.picked.size(), 1u);
    EXPECT_EQ(sources.picked[0].catalogEntryID, "imac-24");
}

TEST(TemplatePickerView, EveryEnabledControlHasANameAndARole) {
    norvane::testing::ReducedMotion still;
    PickerSources sources;
    // Puts as many controls on screen as possible: a row for an unreadable display, the opened
    // form's fields and, through the typed letter, the clear button.
    sources.displays->displays.push_back(Samples::unreadableDisplay());
    Sheet sheet(sources);
    sheet.view->customForm()->setExpanded(true);
    norvane::testing::type(sheet.view->searchField()->field(), "a");

    // Scroll bars are left out: they move with their area, and Qt names none.
    const QSet<QAccessible::Role> interactive{
        QAccessible::Button,      QAccessible::PushButton,    QAccessible::CheckBox,
        QAccessible::RadioButton, QAccessible::ComboBox,      QAccessible::EditableText,
        QAccessible::SpinBox,     QAccessible::Slider,        QAccessible::Link,
        QAccessible::ButtonMenu,  QAccessible::ButtonDropDown};
    int checked = 0;
    QStringList unnamed;
    // Held in a std::function so that the lambda can call itself by name. An invisible node ends
    // the walk for its whole subtree, whereas a disabled one is merely not checked and its
    // children are still visited.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (node == nullptr || node->state().invisible || node->role() == QAccessible::ScrollBar) {
            return;
        }
        // Finds controls by what they can do as well as by role. A widget that can be pressed but
        // reports a role outside the set is counted, and then listed as a failure even if it has a
        // name.
        const bool acts =
            node->actionInterface() != nullptr && (node->actionInterface()->actionNames().contains(
                                                       QAccessibleActionInterface::pressAction()) ||
                                                   node->actionInterface()->actionNames().contains(
                                                       QAccessibleActionInterface::toggleAction()));
        if (!node->state().disabled && (interactive.contains(node->role()) || acts)) {
            ++checked;
            if (node->text(QAccessible::Name).trimmed().isEmpty() ||
                !interactive.contains(node->role())) {
                unnamed << QStringLiteral("%1 (role %2)")
                               .arg(node->object() ? node->object()->metaObject()->className()
                                                   : "?")
                               .arg(node->role());
            }
        }
        for (int i = 0; i < node->childCount(); ++i) {
            walk(node->child(i));
        }
    };
    walk(norvane::testing::accessible(sheet.dialog));
    // Without a lower bound the test would pass when the walk stopped at the root, since nothing
    // checked means nothing unnamed.
    EXPECT_GT(checked, 20);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}
