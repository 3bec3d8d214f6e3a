#pragma once

// Rounded panels and the selection ring, as paint functions (for painted
// components) and as a container widget (for laid-out content).

#include <QtCore/QRectF>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include "DesignSystem/Surfaces/NVSurfaceStyle.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"

class QAbstractScrollArea;
class QPainter;

namespace norvane::DesignSystem::Views {

/// The surface's fill in `rect`, then its border when asked for and allowed
/// (an inner hairline, so the outer bounds stay put). `floating` is a
/// translucent fill of the window colour: there is no glass to draw here.
void paintSurface(QPainter& painter, const QRectF& rect, NVSurfaceStyle style, qreal radius,
                  bool bordered, const QPalette& palette);

/// The border alone, for drawing it over content.
void paintSurfaceBorder(QPainter& painter, const QRectF& rect, NVSurfaceStyle style, qreal radius,
                        bool bordered, const QPalette& palette);

/// The selection fill (`selected`, 0 to 1 while it fades) in the active or
/// inactive selection colour.
void paintSelectionFill(QPainter& painter, const QRectF& rect, qreal radius, qreal selected,
                        bool windowActive, const QPalette& palette);

/// The focus ring (`focused`, 0 to 1 while it fades): an inner stroke of the
/// selection width in the accent colour.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, qreal focused,
                    const QPalette& palette);

/// A container that draws a surface behind its layout. The layout's margins
/// are the caller's; `nvCard` sets the card's padding.
class NVSurface : public QWidget {
public:
    NVSurface(NVSurfaceStyle style, qreal radius, bool bordered, QWidget* parent = nullptr);

    [[nodiscard]] NVSurfaceStyle style() const { return style_; }
    [[nodiscard]] qreal radius() const { return radius_; }
    [[nodiscard]] bool bordered() const { return bordered_; }
    /// Whether a border is drawn: asked for, and not on a floating surface.
    [[nodiscard]] bool drawsBorder() const { return bordered_ && allowsBorder(style_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NVSurfaceStyle style_;
    qreal radius_;
    bool bordered_;
};

/// A bordered card around `content`, padded by the card padding on every edge.
NVSurface* nvCard(QWidget* content, qreal radius, QWidget* parent = nullptr);

/// Keeps the fields and switches of a card legible: on a dark palette the
/// card's surface is as dark as a field, so its controls take the window
/// colour instead. Follows palette changes.
void liftControlsOnCard(QWidget* content);

/// The selection fill and focus ring of a selectable item that paints
/// itself: the host paints the fill under its content and the ring over it.
/// Each fades in and out with the quick motion token (at once while motion
/// is reduced), repainting the host as it goes.
class NVSelectionRing {
public:
    NVSelectionRing(QWidget* host, qreal radius);

    /// `animated` false jumps to the new state (for the state an item is
    /// made with).
    void setSelected(bool selected, bool animated = true);
    void setFocused(bool focused, bool animated = true);
    [[nodiscard]] bool isSelected() const { return selected_; }
    [[nodiscard]] bool isFocused() const { return focused_; }
    /// How far each has faded in, 0 to 1.
    [[nodiscard]] qreal selectedLevel() const { return selectedLevel_.value(); }
    [[nodiscard]] qreal focusedLevel() const { return focusedLevel_.value(); }

    /// The fill in the active or inactive selection colour, as the host's
    /// window is active or not.
    void paintFill(QPainter& painter, const QRectF& rect) const;
    void paintRing(QPainter& painter, const QRectF& rect) const;

private:
    QWidget* host_;
    qreal radius_;
    bool selected_ = false;
    bool focused_ = false;
    NVAnimatedValue selectedLevel_{0};
    NVAnimatedValue focusedLevel_{0};
};

/// The hard top scroll edge. Qt has none to select, so the scroll area is
/// left as it is.
void nvHardScrollEdge(QAbstractScrollArea* area);

}  // namespace norvane::DesignSystem::Views
