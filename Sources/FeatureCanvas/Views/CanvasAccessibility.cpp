/*
 * Presents the canvas and its tiles to assistive technology. The factory gives the canvas an
 * element that lists tile elements ahead of the child widgets. A tile element holds just the
 * canvas and a display reference and looks its tile up again on each call, so it reports itself
 * invalid once the canvas or the tile is gone. Names, states and rectangles are read from the
 * canvas when asked for, while actions go the other way, into the tile view. The last announced
 * name and description are the one thing it remembers, so that changes can be told apart.
 */
#include "FeatureCanvas/Views/CanvasAccessibility.hpp"

#include <QtGui/QWindow>
#include <algorithm>
#include <mutex>
#include <tuple>

#include "DesignSystem/Views/NVAccessibility.hpp"
#include "FeatureCanvas/CanvasStrings.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "FeatureCanvas/Views/CanvasTileView.hpp"

namespace norvane::FeatureCanvas::Views {

namespace {

QString canvasText(CanvasStringKey key) {
    return QString::fromStdString(CanvasStrings::text(key));
}

using DesignSystem::Views::NVAccessibleWidget;

/// The canvas: its tiles first, in scene order, then its child widgets (the
/// empty state, the banner, the bar). Once the canvas is gone, or going, it
/// has neither.
class ArrangementCanvasAccessible final : public NVAccessibleWidget {
public:
    explicit ArrangementCanvasAccessible(ArrangementCanvas* canvas)
        : NVAccessibleWidget(canvas, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && isValid()) {
            return canvasText(CanvasStringKey::canvasLabel);
        }
        return NVAccessibleWidget::text(t);
    }

    // Validity is tested first because tileCount() dereferences the canvas.
    int childCount() const override {
        return isValid() ? tileCount() + NVAccessibleWidget::childCount() : 0;
    }

    // Indexes run through the tiles and then continue into the base class's children, shifted by
    // the tile count: with three tiles, index 2 is the last tile and index 4 is the base's child
    // 1. indexOfChild must keep the same offset.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || !isValid()) {
            return nullptr;
        }
        const auto order = canvas()->tileOrder();
        if (index < static_cast<int>(order.size())) {
            return canvas()->tileAccessible(order[static_cast<std::size_t>(index)]);
        }
        return NVAccessibleWidget::child(index - static_cast<int>(order.size()));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!isValid()) {
            return -1;
        }
        const auto order = canvas()->tileOrder();
        // A tile element is settled here, even when its display has left the scene and the answer
        // is -1; the base class is asked about other elements only.
        if (const auto* tile = dynamic_cast<const CanvasTileAccessible*>(child)) {
            const auto it = std::find(order.begin(), order.end(), tile->ref());
            return it == order.end() ? -1 : static_cast<int>(it - order.begin());
        }
        const int index = NVAccessibleWidget::indexOfChild(child);
        return index < 0 ? -1 : index + static_cast<int>(order.size());
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (!isValid()) {
            return nullptr;
        }
        // The banner and the bar lie over the tiles.
        if (QAccessibleInterface* overlay = QAccessibleWidget::childAt(x, y)) {
            if (!overlay->state().invisible) {
                return overlay;
            }
        }
        // Accessibility passes screen coordinates, whereas tileAt expects canvas-local ones.
        const auto ref = canvas()->tileAt(QPointF(canvas()->mapFromGlobal(QPoint(x, y))));
        return ref ? canvas()->tileAccessible(*ref) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        if (!isValid()) {
            return nullptr;
        }
        const auto focused = canvas()->focusedDisplay();
        // Focus on a tile is the canvas's own widget focus plus the display it names, so both are
        // needed before a tile is reported.
        if (canvas()->hasFocus() && focused) {
            return canvas()->tileAccessible(*focused);
        }
        return NVAccessibleWidget::focusChild();
    }

private:
    // The cast holds because the constructor accepts only an ArrangementCanvas. Call it after
    // isValid(), since widget() may be null by then.
    ArrangementCanvas* canvas() const { return static_cast<ArrangementCanvas*>(widget()); }
    int tileCount() const { return static_cast<int>(canvas()->tileOrder().size()); }
};

// Returning null for other objects lets Qt go on to its other factories. The canvas declares no
// Q_OBJECT, so its type is found by dynamic_cast and not by the class name.
QAccessibleInterface* canvasAccessibleFactory(const QString&, QObject* object) {
    if (auto* canvas = dynamic_cast<ArrangementCanvas*>(object)) {
        return new ArrangementCanvasAccessible(canvas);
    }
    return nullptr;
}

}  // namespace

// Must run before the canvas's element is first requested, because Qt caches one interface per
// object.
void installCanvasAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&canvasAccessibleFactory); });
}

CanvasTileAccessible::CanvasTileAccessible(ArrangementCanvas* canvas, CoreTypes::DisplayRef ref)
    : canvas_(canvas), ref_(std::move(ref)) {
    // The current texts become the baseline, so the first announcement reports only what changed
    // after construction. Without a tile at this point both start empty.
    toldName_ = text(QAccessible::Name);
    toldDescription_ = text(QAccessible::Description);
}

void CanvasTileAccessible::announceChangedTexts() {
    if (!isValid()) {
        return;
    }
    for (const auto& [kind, told, event] :
         {std::tuple{QAccessible::Name, &toldName_, QAccessible::NameChanged},
          std::tuple{QAccessible::Description, &toldDescription_,
                     QAccessible::DescriptionChanged}}) {
        QString now = text(kind);
        // The new text is stored before the event goes out, so a nested call made by a listener
        // finds nothing left to announce. If only the name changes, a single NameChanged is sent.
        if (now != *told) {
            *told = std::move(now);
            QAccessibleEvent changed(this, event);
            QAccessible::updateAccessibility(&changed);
        }
    }
}

bool CanvasTileAccessible::isValid() const {
    return canvas_ && canvas_->tileView(ref_);
}

// A tile has no native window, so the top-level one stands in; its handle is null until that
// window has been created.
QWindow* CanvasTileAccessible::window() const {
    return canvas_ ? canvas_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* CanvasTileAccessible::parent() const {
    return canvas_ ? QAccessible::queryAccessibleInterface(canvas_.data()) : nullptr;
}

QString CanvasTileAccessible::text(QAccessible::Text t) const {
    const CanvasTileView* tile = canvas_ ? canvas_->tileView(ref_) : nullptr;
    if (!tile) {
        return {};
    }
    switch (t) {
        case QAccessible::Name:
            return QString::fromStdString(tile->tile().display.name);
        case QAccessible::Description:
            return QString::fromStdString(CanvasStrings::spokenState(tile->tile()));
        case QAccessible::Help:
            return canvasText(CanvasStringKey::tileHint);
        default:
            return {};
    }
}

QRect CanvasTileAccessible::rect() const {
    return canvas_ ? canvas_->tileScreenRect(ref_) : QRect();
}

QAccessible::State CanvasTileAccessible::state() const {
    QAccessible::State state;
    const CanvasTileView* tile = canvas_ ? canvas_->tileView(ref_) : nullptr;
    if (!tile) {
        state.invalid = true;
        return state;
    }
    state.focusable = true;
    // This is the same test as in the canvas element's focusChild, so the two agree. An empty
    // focusedDisplay() never equals a reference.
    state.focused = canvas_->hasFocus() && canvas_->focusedDisplay() == ref_;
    state.selectable = true;
    state.selected = tile->isSelected();
    if (!canvas_->isVisible() || canvas_->tileScreenRect(ref_).isEmpty()) {
        state.invisible = true;
        state.offscreen = true;
    }
    return state;
}

void* CanvasTileAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface) {
        // The caller turns the void pointer straight back into an action interface, so it must
        // already point at that base class; returning plain `this` could give the wrong address.
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

// The second action is identified by its display text, which doAction compares again. A name
// fetched before that text changed would match nothing and be ignored.
QStringList CanvasTileAccessible::actionNames() const {
    return {pressAction(), canvasText(CanvasStringKey::setAsMain)};
}

QString CanvasTileAccessible::localizedActionName(const QString& name) const {
    if (name == pressAction()) {
        return QAccessibleActionInterface::localizedActionName(name);
    }
    // Already display text, unlike Qt's press action, which needs translating.
    return name;
}

void CanvasTileAccessible::doAction(const QString& name) {
    const CanvasTileView* tile = canvas_ ? canvas_->tileView(ref_) : nullptr;
    if (!tile) {
        return;
    }
    if (name == pressAction()) {
        tile->select();
    } else if (name == canvasText(CanvasStringKey::setAsMain)) {
        tile->setMain();
    }
}

}  // namespace norvane::FeatureCanvas::Views
