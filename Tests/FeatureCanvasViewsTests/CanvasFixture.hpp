#pragma once

// A canvas in a window as the editor holds it, over an owner that stores
// what the canvas writes and tells it about every change.

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "DesignSystem/Tokens/NVMotion.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace canvas_test {

using norvane::CoreTypes::DisplayRef;
using norvane::CoreTypes::Point;
using norvane::CoreTypes::Size;
using norvane::FeatureCanvas::CanvasArrangement;
using norvane::FeatureCanvas::CanvasArrangementBinding;
using norvane::FeatureCanvas::CanvasDisplay;
using norvane::FeatureCanvas::Views::ArrangementCanvas;
using Kind = norvane::DesignSystem::NVDisplayTile::Kind;

inline const DisplayRef builtinRef = DisplayRef::physical("builtin");
inline const DisplayRef externalRef = DisplayRef::physical("external");

inline CanvasDisplay builtinDisplay() {
    return {builtinRef, "Built-in Retina Display", {3024, 1964}, {1512, 982}, Kind::builtin, 120,
            false};
}

inline CanvasDisplay externalDisplay() {
    return {externalRef, "Studio Display", {1920, 1080}, {1920, 1080}, Kind::external, 60, false};
}

/// The built-in panel, main, at (0, 0) and the external monitor beside it.
inline std::vector<CanvasDisplay> defaultDisplays() {
    return {builtinDisplay(), externalDisplay()};
}

inline CanvasArrangement defaultArrangement() {
    return CanvasArrangement({{builtinRef, {0, 0}}, {externalRef, {1512, 0}}}, builtinRef);
}

/// Keeps the arrangement; counts and stores each write.
struct Owner {
    CanvasArrangement value;
    std::vector<CanvasArrangement> writes;
    /// Stores the origins and then the main display, telling after each.
    bool split = false;
    /// Keeps its own value whatever is written.
    bool keeps = false;
    std::function<void()> notify;

    CanvasArrangementBinding binding() {
        return {[this] { return value; },
                [this](CanvasArrangement written) {
                    writes.push_back(written);
                    if (keeps) {
                        return;
                    }
                    if (!split) {
                        value = std::move(written);
                        tell();
                        return;
                    }
                    value.origins = written.origins;
                    tell();
                    if (written.mainDisplay) {
                        value.mainDisplay = written.mainDisplay;
                        tell();
                    }
                }};
    }
    void tell() const {
        if (notify) {
            notify();
        }
    }
};

/// Records the keys that reach it because nothing below took them.
class KeyWindow : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

/// A window with a field, the canvas (800 × 600) and a second field, in that
/// focus order; shown and active.
struct Fixture {
    Owner owner;
    KeyWindow window;
    QLineEdit* before = nullptr;
    ArrangementCanvas* canvas = nullptr;
    QLineEdit* after = nullptr;

    explicit Fixture(std::vector<CanvasDisplay> displays = defaultDisplays(),
                     CanvasArrangement arrangement = defaultArrangement()) {
        owner.value = std::move(arrangement);
        window.resize(800, 660);
        before = new QLineEdit(&window);
        before->setGeometry(0, 620, 390, 30);
        canvas = new ArrangementCanvas(std::move(displays), owner.binding(), &window);
        canvas->setGeometry(0, 0, 800, 600);
        after = new QLineEdit(&window);
        after->setGeometry(400, 620, 390, 30);
        owner.notify = [this] { canvas->arrangementChanged(); };
        norvane::testing::showActive(&window);
    }

    [[nodiscard]] QPoint centre(const DisplayRef& ref) const {
        return canvas->tileRect(ref).center().toPoint();
    }
    [[nodiscard]] Point origin(const DisplayRef& ref) const {
        return canvas->model().scene().tile(ref)->origin;
    }

    void press(QPoint at) const {
        norvane::testing::mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
    }
    void moveTo(QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) const {
        norvane::testing::mouse(canvas, QEvent::MouseMove, at, Qt::NoButton, buttons,
                                Qt::NoModifier);
    }
    void release(QPoint at) const {
        norvane::testing::mouse(canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
    }
    /// Presses on the tile's centre, moves by each offset in turn (from the
    /// press), and releases unless asked not to.
    void drag(const DisplayRef& ref, const std::vector<QPoint>& offsets, bool letGo = true) const {
        const QPoint start = centre(ref);
        press(start);
        for (const QPoint& offset : offsets) {
            moveTo(start + offset);
        }
        if (letGo) {
            release(start + (offsets.empty() ? QPoint() : offsets.back()));
        }
    }
    /// A key typed into whatever has focus.
    bool type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QWidget* target = QApplication::focusWidget();
        return norvane::testing::key(target ? target : canvas, key, modifiers);
    }

    [[nodiscard]] QImage image() const { return canvas->grab().toImage(); }
};

/// Turns motion on for the life of the scope; the tests otherwise run with
/// motion reduced, so that every change lands at once.
class MotionOn {
public:
    MotionOn() { norvane::DesignSystem::NVMotion::setReduceMotion(false); }
    ~MotionOn() { norvane::DesignSystem::NVMotion::setReduceMotion(true); }
    MotionOn(const MotionOn&) = delete;
    MotionOn& operator=(const MotionOn&) = delete;
};

}  // namespace canvas_test
