#include "DesignSystem/Views/NVAccessibility.hpp"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QWidget>
#include <mutex>
#include <vector>

namespace norvane::DesignSystem::Views {

namespace {

constexpr const char* kRole = "nvAccessibleRole";
constexpr const char* kHidden = "nvAccessibleHidden";
constexpr const char* kSelected = "nvAccessibleSelected";

class Accessible final : public NVAccessibleWidget {
public:
    explicit Accessible(QWidget* widget) : NVAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        const QVariant role = isValid() ? widget()->property(kRole) : QVariant();
        return role.isValid() ? static_cast<QAccessible::Role>(role.toInt())
                              : NVAccessibleWidget::role();
    }

    QAccessible::State state() const override {
        QAccessible::State state = NVAccessibleWidget::state();
        if (state.invalid) {
            return state;
        }
        if (widget()->property(kHidden).toBool()) {
            state.invisible = true;
        }
        if (widget()->property(kSelected).toBool()) {
            state.selectable = true;
            state.selected = true;
        }
        return state;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->property(kRole).isValid()) {
        return new Accessible(widget);
    }
    return nullptr;
}

void installFactory() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&factory); });
}

/// Makes assistive technology ask an `Interface` about `widget`. Qt's own
/// factory claims the classes it knows (a label, a button, a tab bar)
/// before ours is asked, so for those the interface is replaced by hand.
template <class Interface, class Widget>
void replaceInterface(Widget* widget) {
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
    if (dynamic_cast<Interface*>(current) != nullptr) {
        return;
    }
    if (current != nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }
    QAccessible::registerAccessibleInterface(new Interface(widget));
}

void claim(QWidget* widget) {
    installFactory();
    replaceInterface<Accessible>(widget);
}

/// A tab's text as it is read: "&&" is an ampersand, a lone '&' marks the
/// mnemonic and is dropped.
QString withoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            ++i;
            if (i == text.size()) {
                break;
            }
        }
        out.append(text[i]);
    }
    return out;
}

/// One tab of a bar. A tab is no widget of its own, so it has no object and
/// reads everything from the bar by its index.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar* bar, QAccessible::Id barElement, int index)
        : bar_(bar), barElement_(barElement), index_(index) {}

    [[nodiscard]] int index() const { return index_; }
    /// The bar as an object only: while it is being destroyed it is no
    /// longer a tab bar.
    [[nodiscard]] const QObject* barObject() const { return bar_.data(); }
    /// Called as the bar's interface goes, which it does while the bar is
    /// being destroyed: the bar is no longer one to read, though Qt clears
    /// the pointer to it only later.
    void detach() { bar_.clear(); }

    /// Only while the bar's element says the bar is there: Qt's pointer to a
    /// bar still holds while the bar is destroyed.
    bool isValid() const override {
        const QAccessibleInterface* up = parent();
        return up != nullptr && up->isValid() && index_ < bar()->count();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* up = parent();
        return up != nullptr ? up->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return bar_.isNull() ? nullptr : QAccessible::accessibleInterface(barElement_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) {
            return {};
        }
        switch (kind) {
            case QAccessible::Name: {
                const QString name = bar()->accessibleTabName(index_);
                return name.isEmpty() ? withoutMnemonic(bar()->tabText(index_)) : name;
            }
            case QAccessible::Description:
                return bar()->tabToolTip(index_);
            case QAccessible::Help:
                return bar()->tabWhatsThis(index_);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = bar()->tabRect(index_);
        return {bar()->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::Role role() const override {
        return isValid() ? QAccessible::PageTab : QAccessible::NoRole;
    }

    QAccessible::State state() const override {
        if (!isValid()) {
            QAccessible::State gone;
            gone.invalid = true;
            return gone;
        }
        QAccessible::State state = parent()->state();
        const bool current = index_ == bar()->currentIndex();
        state.selectable = true;
        state.selected = current;
        // As Qt's own tab bar reports it, which focus tracking may rely on.
        state.focused = current;
        state.disabled = state.disabled || !bar()->isTabEnabled(index_);
        state.invisible = state.invisible || !bar()->isTabVisible(index_);
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            bar()->setCurrentIndex(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    /// Read only once the bar's element said the bar is there.
    [[nodiscard]] QTabBar* bar() const { return static_cast<QTabBar*>(bar_.data()); }

    QPointer<QObject> bar_;
    QAccessible::Id barElement_;
    int index_;
};

/// A tab bar whose tabs say which of them is selected, and announce it when
/// the current tab changes, so that clients which keep states stay right.
class TabBarAccessible final : public NVAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar* bar)
        : NVAccessibleWidget(bar, QAccessible::PageTabList), current_(bar->currentIndex()) {
        watch_ = QObject::connect(bar, &QTabBar::currentChanged, bar,
                                  [this](int index) { announce(index); });
    }
    ~TabBarAccessible() override {
        QObject::disconnect(watch_);
        for (const QAccessible::Id id : tabs_) {
            if (id == 0) {
                continue;
            }
            // Qt may describe the tab as it deletes it (its accessibility
            // log does), so it must already say it is gone.
            if (auto* tab = dynamic_cast<TabAccessible*>(QAccessible::accessibleInterface(id))) {
                tab->detach();
            }
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    TabBarAccessible(const TabBarAccessible&) = delete;
    TabBarAccessible& operator=(const TabBarAccessible&) = delete;

    int childCount() const override { return isValid() ? bar()->count() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        const auto at = static_cast<std::size_t>(index);
        if (tabs_.size() <= at) {
            tabs_.resize(at + 1, 0);
        }
        if (tabs_[at] == 0) {
            auto* self = const_cast<TabBarAccessible*>(this);
            tabs_[at] = QAccessible::registerAccessibleInterface(
                new TabAccessible(bar(), QAccessible::uniqueId(self), index));
        }
        return QAccessible::accessibleInterface(tabs_[at]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!isValid()) {
            return -1;
        }
        const auto* tab = dynamic_cast<const TabAccessible*>(child);
        return tab != nullptr && tab->barObject() == object() && tab->isValid() ? tab->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return isValid() ? child(bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)))) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return isValid() ? child(bar()->currentIndex()) : nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        // The bar is read as the page it shows, as Qt's own bar is.
        if (kind == QAccessible::Name && isValid()) {
            QAccessibleInterface* current = child(bar()->currentIndex());
            return current != nullptr ? current->text(kind) : QString();
        }
        return NVAccessibleWidget::text(kind);
    }

private:
    [[nodiscard]] QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    void announce(int index) {
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.selected = true;
            for (const int tab : {current_, index}) {
                if (QAccessibleInterface* target = child(tab)) {
                    QAccessibleStateChangeEvent event(target, changed);
                    QAccessible::updateAccessibility(&event);
                }
            }
            // The bar is named after the page it shows.
            QAccessibleEvent renamed(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
        current_ = index;
    }

    mutable std::vector<QAccessible::Id> tabs_;
    int current_;
    QMetaObject::Connection watch_;
};

QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    // The classes Qt's own factory answers with its scroll area's interface.
    // Qt walks up an object's classes and asks every factory at each, so a
    // list or a text view has its own interface before the walk gets here.
    if (className != QLatin1String("QAbstractScrollArea") &&
        className != QLatin1String("QScrollArea")) {
        return nullptr;
    }
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area != nullptr ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

int NVAccessibleWidget::childCount() const {
    return isValid() ? QAccessibleWidget::childCount() : 0;
}

QAccessibleInterface* NVAccessibleWidget::child(int index) const {
    // This class's count, which is what Qt's base lists, whatever a
    // subclass counts besides.
    return index >= 0 && index < NVAccessibleWidget::childCount() ? QAccessibleWidget::child(index)
                                                                  : nullptr;
}

int NVAccessibleWidget::indexOfChild(const QAccessibleInterface* child) const {
    return isValid() ? QAccessibleWidget::indexOfChild(child) : -1;
}

QAccessibleInterface* NVAccessibleWidget::childAt(int x, int y) const {
    return isValid() ? QAccessibleWidget::childAt(x, y) : nullptr;
}

QAccessibleInterface* NVAccessibleWidget::focusChild() const {
    return isValid() ? QAccessibleWidget::focusChild() : nullptr;
}

QAccessible::Role NVAccessibleWidget::role() const {
    return isValid() ? QAccessibleWidget::role() : QAccessible::NoRole;
}

QAccessible::State NVAccessibleWidget::state() const {
    if (isValid()) {
        return QAccessibleWidget::state();
    }
    QAccessible::State gone;
    gone.invalid = true;
    return gone;
}

QString NVAccessibleWidget::text(QAccessible::Text t) const {
    return isValid() ? QAccessibleWidget::text(t) : QString();
}

QStringList NVAccessibleWidget::actionNames() const {
    return isValid() ? QAccessibleWidget::actionNames() : QStringList();
}

void NVAccessibleWidget::doAction(const QString& name) {
    if (isValid()) {
        QAccessibleWidget::doAction(name);
    }
}

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea* area)
    : NVAccessibleWidget(area, QAccessible::Client) {}

bool ScrollAreaAccessible::isValid() const {
    if (!NVAccessibleWidget::isValid()) {
        return false;
    }
    const auto* area = qobject_cast<const QAbstractScrollArea*>(object());
    return area != nullptr && area->viewport() != nullptr;
}

QWidgetList ScrollAreaAccessible::parts() const {
    QWidgetList shown;
    if (!isValid()) {
        return shown;
    }
    const auto* area = static_cast<const QAbstractScrollArea*>(object());
    shown.append(area->viewport());
    for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr) {
            shown.append(bar->parentWidget());
        }
    }
    if (QWidget* corner = area->cornerWidget(); corner != nullptr && corner->isVisible()) {
        shown.append(corner);
    }
    return shown;
}

int ScrollAreaAccessible::childCount() const {
    return static_cast<int>(parts().size());
}

QAccessibleInterface* ScrollAreaAccessible::child(int index) const {
    const QWidgetList shown = parts();
    return index >= 0 && index < shown.size()
               ? QAccessible::queryAccessibleInterface(shown.at(index))
               : nullptr;
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr) {
        return -1;
    }
    return static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ScrollAreaAccessible::childAt(int x, int y) const {
    if (!isValid() || !widget()->isVisible()) {
        return nullptr;
    }
    for (QWidget* part : parts()) {
        if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y)) {
            return QAccessible::queryAccessibleInterface(part);
        }
    }
    return nullptr;
}

void installScrollAreaAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&scrollAreaFactory); });
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRole, static_cast<int>(role));
    claim(widget);
}

void setAccessibleHidden(QWidget* widget, bool hidden) {
    if (!widget->property(kRole).isValid()) {
        widget->setProperty(kRole, static_cast<int>(QAccessible::NoRole));
    }
    widget->setProperty(kHidden, hidden);
    claim(widget);
}

void setAccessibleSelected(QWidget* widget, bool selected) {
    widget->setProperty(kSelected, selected);
}

void exposeSelectedTab(QTabBar* bar) {
    replaceInterface<TabBarAccessible>(bar);
}

}  // namespace norvane::DesignSystem::Views
