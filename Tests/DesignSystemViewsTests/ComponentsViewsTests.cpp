/*
 * Drives the design system's widgets as a person or a screen reader would, with clicks, keys,
 * focus changes and accessibility queries, then checks what they show, report and call back. Many
 * tests build widgets without showing them and size them by hand; those that depend on focus,
 * visibility or live layout show a window and often process events before they look. Callbacks
 * write to local counters or fixture lists, which the checks read afterwards. Two helpers change
 * global state, the motion switch and Qt's logging hooks, and undo it in their destructors.
 */
#include <gtest/gtest.h>

#include <QtCore/QLoggingCategory>
#include <QtGui/QAccessible>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVDisplayTile.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "ViewTestSupport/ScreenReader.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

using namespace norvane::DesignSystem::Views;
using norvane::CoreTypes::LocalizableText;
using norvane::DesignSystem::NVMotion;
using norvane::DesignSystem::NVRadius;
using norvane::DesignSystem::NVSurfaceStyle;
using Tile = norvane::DesignSystem::Views::NVDisplayTile;
using Kind = Tile::Kind;

namespace {

// The interface is used without a null check, so the widget must be one that Qt can describe.
QAccessible::Role roleOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->role();
}

// Paints the widget into an image of its own size, whether or not it is on screen. The image
// starts out transparent, so two results differ only where the painting differs. The widget needs
// a real size first, since an empty one gives a null image.
QImage rendered(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
}

/// Motion off for one test, so that states show at once.
struct ReducedMotion {
    // The old value is read in the initialiser, before the body overwrites it.
    ReducedMotion() : before(NVMotion::reduceMotion()) { NVMotion::setReduceMotion(true); }
    // Being a destructor, this runs even when a failed ASSERT leaves the test early.
    ~ReducedMotion() { NVMotion::setReduceMotion(before); }
    bool before;
};

}  // namespace

TEST(DisplayTileView, BadgesShowOnlyForMainAndAsleepInThatOrder) {
    struct Case {
        bool isMain, isAsleep;
        QStringList expected;
    };
    for (const auto& c : {
             Case{false, false, {}},
             Case{true, false, {"Main display"}},
             Case{false, true, {"Asleep"}},
             Case{true, true, {"Main display", "Asleep"}},
         }) {
        Tile tile({"id", "Desk", "2560 × 1440", Kind::external, c.isMain, c.isAsleep});
        tile.resize(tile.sizeHint());
        QStringList titles;
        // Starting at -1 lets the first badge begin at 0. After that each icon must start to the
        // right of where the previous badge's text ended, which proves both the order and that
        // badges do not overlap.
        qreal lastX = -1;
        for (const auto& badge : tile.face().badges) {
            titles << badge.title;
            EXPECT_GT(badge.icon.left(), lastX);
            lastX = badge.text.right();
        }
        EXPECT_EQ(titles, c.expected);
        EXPECT_DOUBLE_EQ(tile.faceOpacity(), c.isAsleep ? 0.6 : 1.0);
    }
}

TEST(DisplayTileView, NeverSmallerThanItsMinimumAndDimsWhenFallingAsleep) {
    // The opacity below is read straight after setModel, with no time for an animation to run, so
    // motion must be off before the model changes.
    ReducedMotion reduced;
    Tile tile({"id", "A", std::nullopt, Kind::builtin, false, false});
    EXPECT_GE(tile.sizeHint().width(), 132);
    EXPECT_GE(tile.sizeHint().height(), 88);
    EXPECT_EQ(tile.minimumSize(), QSize(132, 88));
    // Qt raises a requested size to the widget's minimum, so 40 × 20 becomes 132 × 88.
    tile.resize(40, 20);
    EXPECT_EQ(tile.size(), QSize(132, 88));

    // This is a copy, so the tile sees the change only when setModel hands it back.
    auto asleep = tile.model();
    asleep.isAsleep = true;
    tile.setModel(asleep);
    EXPECT_DOUBLE_EQ(tile.faceOpacity(), 0.6);

    // A long name keeps its beginning and end on two lines.
    Tile named({"id", "Conference Room Projector Behind The Glass Wall In The North Wing", "",
                Kind::external, false, false});
    // 150 × 100 is above the minimum and therefore taken as it is, yet too narrow for the whole
    // name even on two lines.
    named.resize(150, 100);
    const auto lines = named.face().nameLines;
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.front().startsWith("Conference"));
    EXPECT_TRUE(lines.back().endsWith("Wing"));
    // U+2026 is the ellipsis. The lines are joined because the cut may fall on either of them.
    EXPECT_TRUE((lines.front() + lines.back()).contains(QChar(0x2026)));
}

TEST(DisplayTileView, IsAButtonOnlyWithAnAction) {
    Tile still({"id", "Desk", std::nullopt, Kind::external, true, false});
    still.resize(still.sizeHint());
    EXPECT_FALSE(still.isButton());
    EXPECT_EQ(roleOf(&still), QAccessible::StaticText);
    EXPECT_EQ(still.focusPolicy(), Qt::NoFocus);
    // There is no counter to check here; the click shows that a tile without an action can take
    // one.
    norvane::testing::click(&still);

    int clicks = 0;
    Tile button({"id", "Desk", "1920 × 1080", Kind::external, true, false}, true,
                std::string("Left monitor"), [&clicks] { ++clicks; });
    button.resize(button.sizeHint());
    EXPECT_EQ(roleOf(&button), QAccessible::Button);
    norvane::testing::click(&button);
    EXPECT_EQ(clicks, 1);
    // Three pixels in from the bottom right corner still counts, so the whole tile is the target
    // and not just its picture or name.
    norvane::testing::click(&button, {button.width() - 3, button.height() - 3});
    EXPECT_EQ(clicks, 2);
    norvane::testing::key(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);

    // The explicit label replaces the name for assistive technology only.
    EXPECT_EQ(button.accessibleName(), "Left monitor");
    // The description joins kind, resolution and badge with commas. It has to carry the badge in
    // words, since the badge is otherwise only painted on the face.
    EXPECT_EQ(button.accessibleDescription(), "External display, 1920 × 1080, Main display");
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&button)->state().selected);
    EXPECT_EQ(button.face().nameLines, QStringList{"Desk"});
    EXPECT_EQ(still.accessibleName(), "Desk");
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&still)->state().selected);
}

// Puts an inline editor above a plain line edit in an active window, so that tests have somewhere
// else to send the focus. Each commit adds the value to one list and the editor's own text at that
// moment to another, which shows whether the text was updated before the callback ran. The layout
// gives both widgets to the window, which deletes them.
class InlineEditorView : public ::testing::Test {
protected:
    InlineEditorView() {
        auto* layout = new QVBoxLayout(&window);
        // The callback reads the editor member, which is still null until the constructor returns.
        // A commit must therefore not happen during construction.
        editor = new NVInlineEditor("Desk", LocalizableText("Name"), LocalizableText("Group name"),
                                    NVTypography::body(), [this](const QString& value) {
                                        commits << value;
                                        textAtCommit << editor->text();
                                    });
        other = new QLineEdit;
        layout->addWidget(editor);
        layout->addWidget(other);
        norvane::testing::showActive(&window);
    }

    // Replaces the whole draft at once without key events, so it does not test typing itself.
    void type(const QString& text) { editor->field()->setText(text); }

    QWidget window;
    NVInlineEditor* editor = nullptr;
    QLineEdit* other = nullptr;
    QStringList commits;
    QStringList textAtCommit;
};

TEST_F(InlineEditorView, DoubleClickStartsEditingWithTheWholeNameSelected) {
    norvane::testing::click(editor->face());
    EXPECT_FALSE(editor->isEditing());
    norvane::testing::doubleClick(editor->face());
    ASSERT_TRUE(editor->isEditing());
    // Lets pending events run before focus and selection are checked.
    QApplication::processEvents();
    EXPECT_TRUE(editor->field()->hasFocus());
    EXPECT_EQ(editor->field()->text(), "Desk");
    EXPECT_EQ(editor->field()->selectedText(), "Desk");
    // While editing, the label stays the accessible name and the current text is the description,
    // so a reader hears what the field is for as well as its value.
    EXPECT_EQ(editor->accessibleName(), "Group name");
    EXPECT_EQ(editor->accessibleDescription(), "Desk");
}

TEST_F(InlineEditorView, ReturnAndLeavingTheFieldCommitEscapeCancels) {
    editor->setEditing(true);
    // The spaces around the name are trimmed at commit: "  Studio  " is kept and reported as
    // "Studio".
    type("  Studio  ");
    norvane::testing::key(editor->field(), Qt::Key_Return);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->text(), "Studio");
    EXPECT_EQ(commits, QStringList{"Studio"});
    // The editor already holds the new text when the callback runs, so a callback may read it
    // back.
    EXPECT_EQ(textAtCommit, QStringList{"Studio"});

    editor->setEditing(true);
    type("Office");
    other->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->text(), "Office");

    editor->setEditing(true);
    type("Kitchen");
    norvane::testing::key(editor->field(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->text(), "Office");
    // Three edits give two commits, because Escape dropped "Kitchen" without calling back.
    EXPECT_EQ(commits, (QStringList{"Studio", "Office"}));

    // Editing again starts from the kept name, not the abandoned draft.
    editor->setEditing(true);
    EXPECT_EQ(editor->field()->text(), "Office");
}

// Switching to another window ends the edit as leaving the field does; the
// field's own menu does not.
TEST_F(InlineEditorView, AnotherWindowTakingOverCommitsAPopupDoesNot) {
    editor->setEditing(true);
    type("Studio");
    // A hand-made event stands in for opening the context menu. sendEvent delivers it at once, and
    // the field does not really lose focus, so only the reason in the event can decide the
    // outcome.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(editor->field(), &popup);
    EXPECT_TRUE(editor->isEditing());

    QWidget elsewhere;
    norvane::testing::showActive(&elsewhere);
    // If the platform did not activate the second window, the checks below would say nothing about
    // the editor, so the test stops here.
    ASSERT_NE(QApplication::activeWindow(), &window);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->text(), "Studio");
    EXPECT_EQ(commits, QStringList{"Studio"});
}

TEST_F(InlineEditorView, BlankOrUnchangedNamesAreNotCommitted) {
    int textChanges = 0;
    QObject::connect(editor, &NVInlineEditor::textChanged, [&textChanges] { ++textChanges; });
    // Trimming turns the first draft into nothing, the second is empty from the start, and " Desk
    // " becomes the name already held. Each one ends the edit and leaves the name alone.
    for (const QString& draft : {QString(" \n\t"), QString(), QString(" Desk ")}) {
        editor->setEditing(true);
        type(draft);
        norvane::testing::key(editor->field(), Qt::Key_Return);
        EXPECT_FALSE(editor->isEditing());
        EXPECT_EQ(editor->text(), "Desk");
    }
    EXPECT_TRUE(commits.isEmpty());
    // The signal must stay silent too, since listeners would otherwise handle a change that never
    // took place.
    EXPECT_EQ(textChanges, 0);
}

// The name takes Tab, so that Return can start an edit from the keyboard;
// when the edit ends, the name has focus again.
TEST_F(InlineEditorView, TabToTheNameAndReturnStartsAnEdit) {
    other->setFocus(Qt::OtherFocusReason);
    // The line edit was added right after the editor, so going back one step in the tab order
    // should land on the name.
    norvane::testing::key(other, Qt::Key_Backtab);
    ASSERT_TRUE(editor->face()->hasFocus());
    norvane::testing::key(editor->face(), Qt::Key_Return);
    ASSERT_TRUE(editor->isEditing());
    EXPECT_TRUE(editor->field()->hasFocus());
    type("Studio");
    norvane::testing::key(editor->field(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(editor->text(), "Desk");
    EXPECT_TRUE(editor->face()->hasFocus());
    EXPECT_TRUE(commits.isEmpty());
}

TEST(ErrorBannerView, ButtonsFollowTheGivenActions) {
    NVErrorBanner plain(LocalizableText("Unavailable"), std::nullopt,
                        NVErrorBanner::Severity::info);
    EXPECT_EQ(plain.retryButton(), nullptr);
    EXPECT_EQ(plain.dismissButton(), nullptr);
    // The search also finds hidden children, so a button that was created and merely hidden would
    // fail here.
    EXPECT_TRUE(plain.findChildren<QAbstractButton*>().isEmpty());
    EXPECT_EQ(plain.accessibleName(), "Information");
    EXPECT_EQ(plain.messageLabel(), nullptr);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int dismissals = 0;
    // The empty braces are the missing retry action, so this banner gets a dismiss button alone.
    auto* banner =
        new NVErrorBanner(LocalizableText("Unsaved changes"), std::nullopt,
                          NVErrorBanner::Severity::warning, {}, [&dismissals] { ++dismissals; });
    layout->addWidget(banner);
    // isVisible is false for a child of a window that was not shown, so the visibility check
    // further down needs this.
    window.show();
    EXPECT_EQ(banner->retryButton(), nullptr);
    ASSERT_NE(banner->dismissButton(), nullptr);
    EXPECT_EQ(banner->findChildren<QAbstractButton*>().size(), 1);
    EXPECT_EQ(banner->dismissButton()->accessibleName(), "Dismiss");
    banner->dismissButton()->click();
    EXPECT_EQ(dismissals, 1);
    // Dismissing only calls back. The banner stays on screen until its owner removes it.
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->accessibleName(), "Warning");

    int retries = 0;
    NVErrorBanner both(
        LocalizableText("Couldn’t switch"), LocalizableText("It failed."),
        NVErrorBanner::Severity::error, [&retries] { ++retries; }, [] {});
    ASSERT_NE(both.retryButton(), nullptr);
    EXPECT_EQ(both.retryButton()->text(), "Try Again");
    both.retryButton()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(both.accessibleName(), "Error");
    // Severity is the accessible name, while title and message are joined by a line break in the
    // description.
    EXPECT_EQ(both.accessibleDescription(), "Couldn’t switch\nIt failed.");
}

TEST(ErrorBannerView, ALongMessageWrapsAndTheBannerGrows) {
    // The trailing space keeps the sentences apart when three copies are joined.
    const QString sentence = "The display did not answer in time, so the change was undone. ";
    NVErrorBanner banner(LocalizableText("Brightness is simulated"),
                         LocalizableText((sentence + sentence + sentence).toStdString()),
                         NVErrorBanner::Severity::info);
    ASSERT_TRUE(banner.hasHeightForWidth());
    const int wide = banner.heightForWidth(1400);
    const int narrow = banner.heightForWidth(320);
    EXPECT_GT(narrow, wide + 30);
    // The banner gets exactly the height it asked for at this width, so the checks below show
    // whether that answer was large enough.
    banner.resize(320, narrow);
    banner.show();
    QApplication::processEvents();
    EXPECT_TRUE(banner.messageLabel()->wordWrap());
    EXPECT_LE(banner.messageLabel()->geometry().right(), 320);
    // More than three lines of height means that the message really wrapped and was given room,
    // and was not squeezed into a line.
    EXPECT_GT(banner.messageLabel()->height(), 3 * banner.messageLabel()->fontMetrics().height());
}

TEST(Surfaces, FloatingDrawsNoBorderEvenWhenAskedForOne) {
    QWidget host;
    // A fixed palette on the host passes to its children, so the pixels do not depend on the
    // system's light or dark setting.
    host.setPalette(lightPalette());
    auto* bordered = new NVSurface(NVSurfaceStyle::floating, 16, true, &host);
    auto* plain = new NVSurface(NVSurfaceStyle::floating, 16, false, &host);
    auto* card = new NVSurface(NVSurfaceStyle::card, 10, true, &host);
    auto* cardPlain = new NVSurface(NVSurfaceStyle::card, 10, false, &host);
    // Images of different sizes are never equal, so all four surfaces get one size and only the
    // painting can differ.
    for (auto* surface : {bordered, plain, card, cardPlain}) {
        surface->resize(120, 60);
    }
    EXPECT_FALSE(bordered->drawsBorder());
    EXPECT_EQ(rendered(bordered), rendered(plain));
    EXPECT_TRUE(card->drawsBorder());
    // This is the counter-check: a border that is drawn does change the image, so the equality
    // above means something.
    EXPECT_NE(rendered(card), rendered(cardPlain));

    auto* content = new QWidget;
    auto* padded = nvCard(content, NVRadius::card, &host);
    padded->resize(200, 100);
    // The host is never shown, so the layout has to be run by hand. Padding of 12 on each side
    // leaves 200 - 24 = 176 by 100 - 24 = 76.
    padded->layout()->activate();
    EXPECT_EQ(content->geometry(), QRect(12, 12, 176, 76));
}

TEST(EmptyStateAndHeader, ActionIsTheDefaultButtonAndTheAccessoryStaysTrailing) {
    auto* action = new QPushButton("New Group");
    NVEmptyState empty(LocalizableText("No Groups"), LocalizableText("Make one."),
                       "rectangle.3.group", action);
    EXPECT_TRUE(action->isDefault());
    EXPECT_NE(empty.messageLabel(), nullptr);
    NVEmptyState bare(LocalizableText("No Results"), std::nullopt, "magnifyingglass");
    EXPECT_EQ(bare.messageLabel(), nullptr);
    EXPECT_EQ(bare.action(), nullptr);
    EXPECT_TRUE(bare.findChildren<QAbstractButton*>().isEmpty());

    // One title leaves plenty of room and the other is long enough to compete with the accessory
    // for space.
    for (const char* title : {"A", "Extra docks on the displays that the group arranges"}) {
        auto* accessory = new QPushButton("Add");
        NVSectionHeader header(LocalizableText(title), LocalizableText("Sub"), "dock.rectangle",
                               accessory);
        // The header is 300 wide unless its contents need more, so the long title is not forced
        // below the minimum.
        const int width = std::max(300, header.minimumSizeHint().width());
        header.resize(width, header.sizeHint().height());
        header.show();
        QApplication::processEvents();
        // QRect's right edge is left + width - 1, so in a header 300 wide a flush accessory ends
        // at 299.
        EXPECT_EQ(accessory->geometry().right(), width - 1) << title;
        // Measures where the text ends and not where the label ends, because a label may stretch
        // past its text.
        const int titleRight =
            header.titleLabel()->x() + header.titleLabel()->fontMetrics().horizontalAdvance(title);
        EXPECT_GE(accessory->x() - titleRight, 8) << title;
        EXPECT_EQ(roleOf(&header), QAccessible::Heading);
        EXPECT_EQ(header.accessibleName(), title);
        EXPECT_EQ(roleOf(accessory), QAccessible::Button);
    }
    NVSectionHeader plainHeader(LocalizableText("Options"));
    EXPECT_EQ(plainHeader.icon(), nullptr);
    EXPECT_EQ(plainHeader.subtitleLabel(), nullptr);
    EXPECT_EQ(plainHeader.accessory(), nullptr);
}

// Qt describes its own classes (a label, a button) itself; hiding one or
// giving it a role must still reach assistive technology, also after it was
// asked about the widget once.
TEST(Accessibility, HidingAndRolesReachQtsOwnClassesToo) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto& label = *new NVLabel(LocalizableText::verbatim("Decoration"),
                               norvane::DesignSystem::NVColors::text, NVTypography::body());
    auto& button = *new QPushButton("Go");
    layout->addWidget(&label);
    layout->addWidget(&button);
    window.show();
    // The label must count as visible at first, or the later check would pass without anything
    // being hidden. Asking now also makes Qt create its interface before the change.
    ASSERT_FALSE(QAccessible::queryAccessibleInterface(&label)->state().invisible);
    setAccessibleHidden(&label);
    setAccessibleRole(&button, QAccessible::Link);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&label)->state().invisible);
    EXPECT_EQ(roleOf(&button), QAccessible::Link);
    setAccessibleHidden(&label, false);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&label)->state().invisible);
}

// Qt's own tab bar marks the current tab only as focused; a screen reader
// reads "selected" to say which page shows, and names the bar after that
// page. A reader that keeps what it read is told of each change.
TEST(Accessibility, TheCurrentTabIsSelectedAndSaysSoWhenItChanges) {
    QTabWidget tabs;
    // The bar has no tabs yet, so what is set up here must also cover tabs added later.
    exposeSelectedTab(tabs.tabBar());
    // A single ampersand marks a shortcut letter and a double one stands for a real ampersand.
    // Accessible names must read "General" and "This & That".
    tabs.addTab(new QWidget, QStringLiteral("&General"));
    tabs.addTab(new QWidget, QStringLiteral("Advanced"));
    tabs.addTab(new QWidget, QStringLiteral("This && That"));
    tabs.show();
    norvane::testing::ScreenReader reader;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs.tabBar());
    ASSERT_EQ(bar->childCount(), 3);
    reader.read(bar);
    // Collects the name of each tab that reports itself selected, so none or two at once fail as
    // surely as the wrong one. Each pass also checks that parent, child and index agree with one
    // another.
    const auto selected = [&] {
        std::vector<QString> names;
        for (int i = 0; i < bar->childCount(); ++i) {
            QAccessibleInterface* tab = bar->child(i);
            EXPECT_EQ(tab->role(), QAccessible::PageTab);
            EXPECT_TRUE(tab->state().selectable);
            EXPECT_EQ(bar->indexOfChild(tab), i);
            EXPECT_EQ(tab->parent(), bar);
            if (tab->state().selected) {
                names.push_back(tab->text(QAccessible::Name));
            }
        }
        return names;
    };
    EXPECT_EQ(selected(), std::vector<QString>{QStringLiteral("General")});
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("General"));
    EXPECT_EQ(bar->child(2)->text(QAccessible::Name), QStringLiteral("This & That"));

    // The rows depend on their order: the first goes from tab 0 to 1, and the second starts from
    // the 1 it left behind.
    const struct {
        const char* how;
        std::function<void()> choose;
        int from;
        int to;
        QString name;
    } cases[] = {
        {"by the program", [&] { tabs.setCurrentIndex(1); }, 0, 1, QStringLiteral("Advanced")},
        // Pressing a tab, as assistive technology does, shows its page.
        {"by a press",
         [&] {
             bar->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         },
         1, 2, QStringLiteral("This & That")},
    };
    for (const auto& c : cases) {
        // Drops what was heard earlier, so the counts of one below belong to this change alone.
        reader.forget();
        c.choose();
        EXPECT_EQ(tabs.currentIndex(), c.to) << c.how;
        EXPECT_EQ(selected(), std::vector<QString>{c.name}) << c.how;
        // Both the tab that loses the selection and the one that gains it must be announced, once
        // each. Without the first, a reader that keeps what it read would hold two selected tabs.
        for (const int tab : {c.from, c.to}) {
            EXPECT_EQ(reader.heard(bar->child(tab), QAccessible::StateChanged).size(), 1U)
                << c.how << ": tab " << tab;
        }
        const auto renamed = reader.heard(bar, QAccessible::NameChanged);
        ASSERT_EQ(renamed.size(), 1U) << c.how;
        EXPECT_EQ(renamed.front().text, c.name) << c.how;
        EXPECT_EQ(reader.keptName(tabs.tabBar()), c.name) << c.how;
        EXPECT_EQ(reader.stale(), std::vector<std::string>{}) << c.how;
    }
}

namespace {

/// Qt's accessibility cache log, on whatever rules the caller has, its
/// lines counted and kept out of the output while it lives.
class AccessibilityCacheLog {
public:
    AccessibilityCacheLog() {
        // The count is reset here and not in the destructor, so it can still be read once the
        // object is gone.
        lines_ = 0;
        filterBefore_ = QLoggingCategory::installFilter(&turnOn);
        handlerBefore_ = qInstallMessageHandler(&count);
    }
    ~AccessibilityCacheLog() {
        qInstallMessageHandler(handlerBefore_);
        QLoggingCategory::installFilter(filterBefore_);
    }
    AccessibilityCacheLog(const AccessibilityCacheLog&) = delete;
    AccessibilityCacheLog& operator=(const AccessibilityCacheLog&) = delete;

    [[nodiscard]] static int lines() { return lines_; }

private:
    static bool isCache(const char* category) {
        return category != nullptr && std::strcmp(category, "qt.accessibility.cache") == 0;
    }
    // The earlier filter runs first and the cache category is switched on after it, so rules that
    // silence the category cannot win.
    static void turnOn(QLoggingCategory* category) {
        // Qt applies a new filter to every category before it hands back the
        // old one; those keep what the old one chose.
        if (filterBefore_ != nullptr) {
            filterBefore_(category);
        }
        if (isCache(category->categoryName())) {
            category->setEnabled(QtDebugMsg, true);
        }
    }
    // Cache lines are counted and swallowed. Others go on to the earlier handler, or are dropped
    // if there was none.
    static void count(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (isCache(context.category)) {
            ++lines_;
        } else if (handlerBefore_ != nullptr) {
            handlerBefore_(type, context, message);
        }
    }

    // Qt's hooks are plain function pointers with no room for an object, so the state is static.
    // Only one instance may live at a time: a nested one would save turnOn and count as their own
    // predecessors, and they would call themselves without end.
    static inline QLoggingCategory::CategoryFilter filterBefore_ = nullptr;
    static inline QtMessageHandler handlerBefore_ = nullptr;
    static inline int lines_ = 0;
};

}  // namespace

// Qt's accessibility log describes each interface as it deletes it; the
// tabs go with their bar's interface, while the bar is being destroyed, and
// must say they are gone rather than read it. (A person turns the log on
// with QT_LOGGING_RULES or a qtlogging.ini.)
TEST(Accessibility, TabsAskedAboutGoWithTheirBarWhileQtLogsTheirDeletion) {
    // Ids are kept and not pointers, because the interfaces are gone by the time they are checked.
    std::vector<QAccessible::Id> tabIds;
    {
        // Declared before the tab widget, so it is destroyed after it. The deletions happen while
        // logging is still on, which is the situation under test.
        const AccessibilityCacheLog log;
        QTabWidget tabs;
        exposeSelectedTab(tabs.tabBar());
        tabs.addTab(new QWidget, QStringLiteral("General"));
        tabs.addTab(new QWidget, QStringLiteral("Advanced"));
        tabs.show();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs.tabBar());
        for (int i = 0; i < bar->childCount(); ++i) {
            tabIds.push_back(QAccessible::uniqueId(bar->child(i)));
            EXPECT_FALSE(bar->child(i)->state().invalid);
        }
    }
    // With an empty list the loop below would pass without checking anything.
    ASSERT_EQ(tabIds.size(), 2U);
    for (const QAccessible::Id id : tabIds) {
        // Qt finds no interface under an id once that interface has been deleted.
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    }
    // Shows that the log was really on. Without any lines, the test would have passed without Qt
    // describing a single interface.
    EXPECT_GT(AccessibilityCacheLog::lines(), 0);
}
