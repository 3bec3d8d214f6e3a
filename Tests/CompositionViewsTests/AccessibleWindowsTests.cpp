// The app's windows as a screen reader reads them while they close: it
// counted a node's children while the window showed, and asks for them by
// those indexes after the window has hidden, when some of them are gone,
// and asks about a widget that is being destroyed, whose element Qt keeps
// until the very end.

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <QtCore/QMetaEnum>
#include <QtGui/QAccessible>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CompositionTests/AppHarness.hpp"
#include "CompositionTests/CompositionTestSupport.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupDetailPane.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"
#include "ViewTestSupport/ScreenReader.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::Composition {
namespace {

using namespace testing;
using DesignSystem::Views::ScrollAreaAccessible;
using Identifier = WindowPresenting::Identifier;

/// Who a node is, for failure messages.
std::string describeNode(QAccessibleInterface* node) {
    const QObject* object = node->object();
    const char* role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role());
    return std::string(role != nullptr ? role : "?") + " \"" +
           node->text(QAccessible::Name).toStdString() + "\" (" +
           (object != nullptr ? object->metaObject()->className() : "no object") + ")";
}

/// The class of the element itself, without its namespaces:
/// "TabBarAccessible". Ours are in norvane's namespaces.
std::string elementClass(QAccessibleInterface* node, bool* ours = nullptr) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*node).name(), nullptr, nullptr, &status), &std::free);
    const std::string full = status == 0 && name ? name.get() : typeid(*node).name();
    if (ours != nullptr) {
        *ours = full.rfind("norvane::", 0) == 0;
    }
    const auto last = full.rfind("::");
    return last == std::string::npos ? full : full.substr(last + 2);
}

struct RecordedNode {
    QAccessible::Id id;
    int childCount;
    std::string about;
    std::vector<QAccessible::Id> children;
    QRect rect;
};

/// Every node at and below `node`, depth first, with its child count now.
void recordTree(QAccessibleInterface* node, std::vector<RecordedNode>& into,
                std::set<QAccessible::Id>& seen) {
    const QAccessible::Id id = QAccessible::uniqueId(node);
    if (!seen.insert(id).second) {
        return;
    }
    const int count = node->childCount();
    RecordedNode recorded{id, count, describeNode(node), {}, node->rect()};
    std::vector<QAccessibleInterface*> children;
    for (int i = 0; i < count; ++i) {
        if (QAccessibleInterface* child = node->child(i)) {
            recorded.children.push_back(QAccessible::uniqueId(child));
            children.push_back(child);
        }
    }
    into.push_back(std::move(recorded));
    for (QAccessibleInterface* child : children) {
        recordTree(child, into, seen);
    }
}

/// Asks a gone widget's element of ours what a reader asks, and requires
/// "none" of it: no children, no role, no texts, no actions, a state that
/// says it is invalid. Qt keeps a widget's element for the first part of
/// the widget's destruction, when the widget is no longer of its own class,
/// and delivers events to it meanwhile (its layout's removal, its hiding
/// when it goes while shown): each watched widget is asked about at the
/// first such event.
class GoneElements final : public QObject {
public:
    /// Watches the widgets of `nodes`.
    void watch(const std::vector<RecordedNode>& nodes) {
        for (const RecordedNode& node : nodes) {
            recorded_.insert_or_assign(node.id, node);
            QAccessibleInterface* element = QAccessible::accessibleInterface(node.id);
            auto* widget = element != nullptr ? qobject_cast<QWidget*>(element->object()) : nullptr;
            if (widget != nullptr) {
                watched_.insert_or_assign(widget, node.id);
                widget->installEventFilter(this);
            }
        }
    }

    /// Asks `element` about itself, once, if it is ours.
    void question(QAccessibleInterface* element, const RecordedNode& node) {
        bool ours = false;
        const std::string kind = elementClass(element, &ours);
        if (!ours || !questioned_.insert(node.id).second) {
            return;
        }
        SCOPED_TRACE(kind + " for " + node.about);
        kinds_.insert(kind);
        EXPECT_EQ(element->childCount(), 0);
        for (int i = -1; i <= node.childCount + 1; ++i) {
            EXPECT_EQ(element->child(i), nullptr) << "child " << i;
        }
        // Children still there (the tabs of a bar) are its children no more,
        // and are gone themselves.
        for (const QAccessible::Id child : node.children) {
            if (QAccessibleInterface* still = QAccessible::accessibleInterface(child)) {
                EXPECT_EQ(element->indexOfChild(still), -1);
                const auto found = recorded_.find(child);
                if (still->object() == nullptr && found != recorded_.end()) {
                    question(still, found->second);
                }
            }
        }
        EXPECT_EQ(element->childAt(node.rect.center().x(), node.rect.center().y()), nullptr);
        EXPECT_EQ(element->focusChild(), nullptr);
        EXPECT_EQ(element->role(), QAccessible::NoRole);
        EXPECT_TRUE(element->state().invalid);
        for (const auto text : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                QAccessible::Help, QAccessible::Accelerator}) {
            EXPECT_EQ(element->text(text), QString()) << "text " << text;
        }
        if (QAccessibleActionInterface* actions = element->actionInterface()) {
            EXPECT_EQ(actions->actionNames(), QStringList());
            actions->doAction(QAccessibleActionInterface::pressAction());
        }
    }

    /// The classes of the elements asked about.
    [[nodiscard]] const std::set<std::string>& kinds() const { return kinds_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto it = watched_.find(watched);
        if (it != watched_.end()) {
            QAccessibleInterface* element = QAccessible::accessibleInterface(it->second);
            if (element != nullptr && !element->isValid()) {
                question(element, recorded_.at(it->second));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<QAccessible::Id, RecordedNode> recorded_;
    std::map<QObject*, QAccessible::Id> watched_;
    std::set<QAccessible::Id> questioned_;
    std::set<std::string> kinds_;
};

/// The first widget under `root` of class T, which need not declare itself
/// to Qt's meta-object system.
template <class T>
T* descendant(const QWidget* root) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(widget)) {
            return typed;
        }
    }
    return nullptr;
}

/// The root with the app's windows, started.
struct AccessibleWindows : ::testing::Test, AppHarness {
    void SetUp() override {
        writeConfig(configOf({physicalGroup(1, "Home"), physicalGroup(2, "Desk")}));
        auto ui = userInterface();
        presenter = std::make_shared<Views::WindowPresenter>(
            QString::fromStdString((home.path() / "window-frames.ini").string()));
        ui.windows = presenter;
        ui.groupsContent = Views::groupEditorContent;
        ui.settingsView = [](const std::shared_ptr<SettingsWindowModel>& model) -> QWidget* {
            return new Views::SettingsView(model);
        };
        services = AppServices::make(environment(), std::move(ui));
        start();
    }

    /// Runs the pool, the main queue and Qt's events until all are quiet.
    void pump() {
        for (int round = 0; round < 5; ++round) {
            settle();
            QApplication::processEvents();
        }
        settle();
    }

    QWidget* openEditor() {
        services->menuBar()->openGroups();
        QWidget* window = presenter->window(Identifier::groups);
        if (window != nullptr) {
            norvane::testing::showActive(window);
            pump();
        }
        return window;
    }

    std::shared_ptr<Views::WindowPresenter> presenter;
};

TEST_F(AccessibleWindows, AClosedWindowHasNoChildPastItsCountAndNoneOnceItIsGone) {
    struct Case {
        const char* name;
        std::function<QWidget*(AccessibleWindows&)> open;
        /// Whether a scroll bar shows while it is open, which then hides.
        bool scrolls;
    };
    const std::vector<Case> cases = {
        {"the editor", [](AccessibleWindows& t) { return t.openEditor(); }, true},
        // Its pages fit offscreen; on a desktop's fonts they may not.
        {"the settings window",
         [](AccessibleWindows& t) {
             t.services->menuBar()->openSettings();
             return t.presenter->window(Identifier::settings);
         },
         false},
        // A window-modal sheet over the editor, with a scroll area of its own.
        {"the editor's new group sheet",
         [](AccessibleWindows& t) -> QWidget* {
             QWidget* editor = t.openEditor();
             auto* view = editor != nullptr
                              ? editor->findChild<FeatureGroupDetail::Views::GroupDetailView*>()
                              : nullptr;
             if (view == nullptr) {
                 return nullptr;
             }
             norvane::testing::click(view->sidebar()->newGroupButton());
             t.pump();
             return view->sheet();
         },
         true},
    };

    std::vector<RecordedNode> everyNode;
    GoneElements gone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = c.open(*this);
        ASSERT_NE(window, nullptr);
        norvane::testing::showActive(window);
        pump();
        ASSERT_TRUE(window->isVisible());

        // Asked first: Qt's own interface reads past the end of its list, and
        // might find a null there by chance.
        for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
            // A list's interface lists its rows, not the scroll bars.
            if (qobject_cast<QAbstractItemView*>(area) != nullptr) {
                continue;
            }
            ASSERT_NE(
                dynamic_cast<ScrollAreaAccessible*>(QAccessible::queryAccessibleInterface(area)),
                nullptr)
                << area->metaObject()->className() << " \"" << area->accessibleName().toStdString()
                << "\" is answered by Qt's own interface";
        }

        std::vector<RecordedNode> nodes;
        std::set<QAccessible::Id> seen;
        recordTree(QAccessible::queryAccessibleInterface(window), nodes, seen);
        gone.watch(nodes);
        // Asked at once, as a reader in the middle of its walk asks: the
        // sheet, deleted on close, goes only on the loop's next turn.
        window->close();
        ASSERT_FALSE(window->isVisible());
        int shrank = 0;
        for (const RecordedNode& node : nodes) {
            QAccessibleInterface* now = QAccessible::accessibleInterface(node.id);
            if (now == nullptr) {
                continue;
            }
            if (!now->isValid()) {
                gone.question(now, node);
                continue;
            }
            const int count = now->childCount();
            shrank += count < node.childCount ? 1 : 0;
            for (int i = count; i <= std::max(count, node.childCount) + 1; ++i) {
                QAccessibleInterface* past = now->child(i);
                // Qt's menu button offers its menu as child 0 whatever its
                // count: a live menu, not a read past the end of a list.
                const auto* button = qobject_cast<QToolButton*>(now->object());
                if (i == 0 && past != nullptr && button != nullptr &&
                    past->object() == button->menu()) {
                    continue;
                }
                EXPECT_EQ(past, nullptr) << node.about << ": child " << i << " of " << count << ", "
                                         << node.childCount << " while it showed";
            }
        }
        if (c.scrolls) {
            EXPECT_GT(shrank, 0) << "no scroll bar hid with the window";
        }
        pump();
        everyNode.insert(everyNode.end(), nodes.begin(), nodes.end());
    }

    // Once the windows are gone, so is every interface that described them,
    // those with no object of their own (tabs, tiles) too.
    presenter->close(Identifier::groups);
    presenter->close(Identifier::settings);
    pump();
    for (const RecordedNode& node : everyNode) {
        EXPECT_EQ(QAccessible::accessibleInterface(node.id), nullptr) << node.about;
    }
    // The windows and the sheet's disclosure went with a layout to remove,
    // and were asked about as they went.
    for (const char* kind : {"Accessible", "DisclosureAccessible"}) {
        EXPECT_TRUE(gone.kinds().contains(kind)) << kind << " was never asked about as it went";
    }
}

// The elements of ours whose widgets have no layout to remove are asked
// about as such a widget goes while it shows, when Qt hides it in its
// destruction: a widget given a role, a scroll area, a tab bar and its tabs,
// the arrangement canvas.
TEST(AGoneWidget, HasAnElementThatAnswersNone) {
    using DesignSystem::Views::exposeSelectedTab;
    using DesignSystem::Views::setAccessibleRole;
    const struct {
        const char* name;
        std::function<QWidget*()> make;
        std::vector<std::string> kinds;
    } cases[] = {
        {"a widget given a role",
         [] {
             auto* widget = new QWidget;
             setAccessibleRole(widget, QAccessible::Window);
             new QPushButton(QStringLiteral("Inside"), widget);
             return widget;
         },
         {"Accessible"}},
        {"a scroll area",
         [] {
             auto* area = new QScrollArea;
             auto* content = new QWidget;
             content->setMinimumSize(600, 900);
             area->setWidget(content);
             area->resize(300, 200);
             return static_cast<QWidget*>(area);
         },
         {"ScrollAreaAccessible"}},
        {"a tab bar",
         [] {
             auto* bar = new QTabBar;
             exposeSelectedTab(bar);
             bar->addTab(QStringLiteral("General"));
             bar->addTab(QStringLiteral("Advanced"));
             return static_cast<QWidget*>(bar);
         },
         {"TabBarAccessible", "TabAccessible"}},
        {"the arrangement canvas",
         [] {
             using FeatureCanvas::CanvasDisplay;
             using Kind = DesignSystem::NVDisplayTile::Kind;
             const auto builtin = CoreTypes::DisplayRef::physical("builtin");
             const auto external = CoreTypes::DisplayRef::physical("external");
             auto* canvas = new FeatureCanvas::Views::ArrangementCanvas(
                 {CanvasDisplay(builtin, "Built-in", {3024, 1964}, {1512, 982}, Kind::builtin, 120,
                                false),
                  CanvasDisplay(external, "Studio", {1920, 1080}, {1920, 1080}, Kind::external, 60,
                                false)},
                 {[=] {
                      return FeatureCanvas::CanvasArrangement(
                          {{builtin, {0, 0}}, {external, {1512, 0}}}, builtin);
                  },
                  nullptr});
             canvas->resize(800, 600);
             return static_cast<QWidget*>(canvas);
         },
         {"ArrangementCanvasAccessible"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GoneElements gone;
        QWidget* widget = c.make();
        norvane::testing::showActive(widget);
        std::vector<RecordedNode> nodes;
        std::set<QAccessible::Id> seen;
        recordTree(QAccessible::queryAccessibleInterface(widget), nodes, seen);
        ASSERT_GT(nodes.front().childCount, 0);
        gone.watch(nodes);
        delete widget;
        for (const std::string& kind : c.kinds) {
            EXPECT_TRUE(gone.kinds().contains(kind)) << kind << " was never asked about";
        }
        for (const RecordedNode& node : nodes) {
            EXPECT_EQ(QAccessible::accessibleInterface(node.id), nullptr) << node.about;
        }
    }
}

// A screen reader that keeps what it read of a window (Orca does) reads a
// text again only when the app says it changed. Whatever the person does,
// nothing the reader keeps may go stale.
TEST_F(AccessibleWindows, AReaderThatKeepsWhatItReadIsToldOfEveryChange) {
    norvane::testing::ScreenReader reader;
    services->menuBar()->openSettings();
    QWidget* settings = presenter->window(Identifier::settings);
    ASSERT_NE(settings, nullptr);
    norvane::testing::showActive(settings);
    pump();
    auto* tabs = settings->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QWidget* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    auto* view = descendant<FeatureGroupDetail::Views::GroupDetailView>(editor);
    ASSERT_NE(view, nullptr);
    DesignSystem::Views::NVInlineEditor* groupName = view->pane()->header()->nameEditor();
    const auto rename = [&](const QString& name) {
        groupName->setEditing(true);
        groupName->field()->setText(name);
        norvane::testing::key(groupName->field(), Qt::Key_Return);
    };
    // The canvas the editor shows now.
    const auto canvas = [&] { return descendant<FeatureCanvas::Views::ArrangementCanvas>(editor); };

    const struct {
        const char* step;
        std::function<void()> act;
        /// A widget, and the name or description the reader must keep of it.
        QWidget* widget;
        QString name;
        QString description;
    } steps[] = {
        {"the settings window's Advanced tab chosen",
         [&] { norvane::testing::click(tabs, tabs->tabRect(1).center()); },
         tabs,
         QStringLiteral("Advanced"),
         {}},
        {"its General tab chosen by the keyboard",
         [&] { norvane::testing::key(tabs, Qt::Key_Left); },
         tabs,
         QStringLiteral("General"),
         {}},
        {"the group renamed Work",
         [&] { rename(QStringLiteral("Work")); },
         groupName->face(),
         {},
         QStringLiteral("Work")},
        {"renamed again",
         [&] { rename(QStringLiteral("Studio")); },
         groupName->face(),
         {},
         QStringLiteral("Studio")},
        {"another group chosen",
         [&] {
             QListView* list = view->sidebar()->list();
             norvane::testing::click(list->viewport(),
                                     list->visualRect(list->model()->index(1, 0)).center());
         },
         groupName->face(),
         {},
         QStringLiteral("Desk")},
        {"a tile nudged",
         [&] {
             auto* tiles = canvas();
             ASSERT_NE(tiles, nullptr);
             const auto order = tiles->tileOrder();
             ASSERT_GE(order.size(), 2U);
             norvane::testing::click(tiles, tiles->tileRect(order.back()).center().toPoint());
             norvane::testing::key(tiles, Qt::Key_Right);
         },
         nullptr,
         {},
         {}},
        {"the main display set on the canvas",
         [&] {
             auto* tiles = canvas();
             ASSERT_NE(tiles, nullptr);
             ASSERT_FALSE(tiles->tileOrder().empty());
             tiles->tileAccessible(tiles->tileOrder().back())
                 ->actionInterface()
                 ->doAction(QStringLiteral("Set as Main Display"));
         },
         nullptr,
         {},
         {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        reader.read(settings);
        reader.read(editor);
        reader.forget();
        s.act();
        pump();
        EXPECT_FALSE(reader.heard().empty());
        if (!s.name.isEmpty()) {
            EXPECT_EQ(reader.keptName(s.widget), s.name);
        }
        if (!s.description.isEmpty()) {
            EXPECT_EQ(reader.keptDescription(s.widget), s.description);
        }
        EXPECT_EQ(reader.stale(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace norvane::Composition
