#include "DesignSystem/Views/NVAccessibility.hpp"

#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>
#include <mutex>

namespace norvane::DesignSystem::Views {

namespace {

constexpr const char* kRole = "nvAccessibleRole";
constexpr const char* kHidden = "nvAccessibleHidden";
constexpr const char* kSelected = "nvAccessibleSelected";

class Accessible final : public QAccessibleWidget {
public:
    explicit Accessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        const QVariant role = widget()->property(kRole);
        return role.isValid() ? static_cast<QAccessible::Role>(role.toInt())
                              : QAccessibleWidget::role();
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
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

/// Makes assistive technology ask our interface about `widget`. Qt's own
/// factory claims the classes it knows (a label, a button) before ours is
/// asked, so for those the interface is replaced by hand.
void claim(QWidget* widget) {
    installFactory();
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
    if (dynamic_cast<Accessible*>(current) != nullptr) {
        return;
    }
    if (current != nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }
    QAccessible::registerAccessibleInterface(new Accessible(widget));
}

}  // namespace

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

}  // namespace norvane::DesignSystem::Views
