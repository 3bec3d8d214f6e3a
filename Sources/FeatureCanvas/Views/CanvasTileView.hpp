#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <string_view>

#include "DesignSystem/Tokens/NVColors.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "FeatureCanvas/Engine/CanvasScene.hpp"
#include "FeatureCanvas/Engine/CanvasTileGesture.hpp"

class QPainter;
class QPalette;
class QVariantAnimation;
class QWidget;

namespace norvane::FeatureCanvas::Views {

/// One display of the arrangement canvas, painted by the canvas as a rounded
/// tile: kind icon, name and moon, the detail line and the set-main star
/// while hovered or selected, the main display's strip and the selection
/// border. The canvas keeps one per display and hands it the pointer; it
/// turns presses, drags and actions into its callbacks and never changes
/// the arrangement itself.
class CanvasTileView {
public:
    struct Callbacks {
        std::function<void()> onSelect;
        std::function<void()> onSetMain;
        /// The pointer's whole movement since the press, in view points.
        std::function<void(CoreTypes::Size)> onDragChanged;
        std::function<void()> onDragBegan;
        std::function<void()> onDragEnded;
    };

    /// Where each part of the tile is drawn, relative to its top-left corner.
    struct Face {
        QSizeF size;
        DesignSystem::NVColors fill = DesignSystem::NVColors::displayFill;
        /// The main display's strip along the top edge; empty otherwise.
        QRectF strip;
        std::string_view icon;
        QRectF iconRect;
        /// The name as it fits on its one line.
        QString name;
        QRectF nameRect;
        /// The asleep mark after the name; empty while awake.
        QRectF moon;
        QString detail;
        QRectF detailRect;
        /// 0 (still taking its space) to 1 while hovered or selected.
        qreal detailOpacity = 0;
        /// The star's button and its symbol; empty when not offered.
        QRectF star;
        QRectF starIcon;
        qreal starOpacity = 0;
        /// 0: a 1-point border in the display stroke; 1: a 2-point accent
        /// border; between them while it changes.
        qreal selection = 0;
    };

    /// `host` is the canvas: animations belong to it, and `damage` repaints
    /// a rectangle of it.
    CanvasTileView(CanvasTile tile, QSizeF size, bool isSelected, Callbacks callbacks,
                   QWidget* host, std::function<void(const QRectF&)> damage);
    ~CanvasTileView();
    CanvasTileView(const CanvasTileView&) = delete;
    CanvasTileView& operator=(const CanvasTileView&) = delete;

    /// The canvas's new value for the same display; hover and drag stay.
    void update(CanvasTile tile, QSizeF size, bool isSelected);

    [[nodiscard]] const CanvasTile& tile() const { return tile_; }
    [[nodiscard]] QSizeF size() const { return size_; }
    [[nodiscard]] bool isSelected() const { return isSelected_; }
    [[nodiscard]] bool isHovering() const { return isHovering_; }
    [[nodiscard]] bool isDragging() const { return gesture_.isDragging(); }
    /// The star is offered: not main, and hovered or selected.
    [[nodiscard]] bool offersStar() const;

    [[nodiscard]] Face face(QSizeF size) const;
    [[nodiscard]] Face face() const { return face(size_); }
    /// Draws the tile into `rect` of the canvas.
    void paint(QPainter& painter, const QRectF& rect, const QPalette& palette) const;

    // MARK: Where it is drawn

    [[nodiscard]] QRectF drawnRect() const { return drawn_; }
    /// Moves the drawn rectangle to `target`, along `motion` or at once.
    void moveTo(const QRectF& target, std::optional<DesignSystem::NVAnimation> motion);

    // MARK: Pointer, in the canvas's hands. Points are local to the tile
    // unless named global.

    void setHovering(bool hovering);
    [[nodiscard]] bool starContains(QPointF local) const;
    void press(QPointF global);
    void move(QPointF global);
    void release();
    /// Forgets a press without ending anything.
    void cancelPress();

    // MARK: Actions (click, menu, star, accessibility)

    void select() const;
    void setMain() const;

private:
    struct Fade {
        qreal value = 0;
        QPointer<QVariantAnimation> running;
    };

    [[nodiscard]] bool isEmphasized() const { return isHovering_ || isSelected_; }
    void fade(Fade& fade, qreal target, bool animated);
    void emphasisChanged(bool wasEmphasized, bool wasSelected);
    void stop(QPointer<QVariantAnimation>& running);

    CanvasTile tile_;
    QSizeF size_;
    bool isSelected_ = false;
    bool isHovering_ = false;
    Callbacks callbacks_;
    QWidget* host_;
    std::function<void(const QRectF&)> damage_;
    CanvasTileGesture gesture_;

    Fade emphasis_;
    Fade selection_;
    QRectF drawn_;
    bool placed_ = false;
    QPointer<QVariantAnimation> moving_;
};

}  // namespace norvane::FeatureCanvas::Views
