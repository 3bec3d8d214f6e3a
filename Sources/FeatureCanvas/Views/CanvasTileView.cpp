/*
 * Keeps the state of one display tile and paints it into a host widget, as the tile is no widget
 * itself. Updates, hovering and moves change that state, at once or through animations, and report
 * the stale rectangles through the damage callback. The host then calls paint(), which takes its
 * geometry from face(); the star's hit test uses the same geometry, so both agree. Pointer events
 * pass through a gesture object that tells clicks from drags, and the results leave through the
 * owner's callbacks. Those may destroy the tile, so they are copied before they run.
 */
#include "FeatureCanvas/Views/CanvasTileView.hpp"

#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "DesignSystem/Components/NVDisplayTile.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::FeatureCanvas::Views {

namespace DS = DesignSystem::Views;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVMotion;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;

namespace {

constexpr qreal kStripHeight = 4;
constexpr qreal kCaptionPadding = NVSpacing::xs;
constexpr qreal kCaptionSpacing = NVSpacing::xxs;
constexpr qreal kRowSpacing = NVSpacing::xs;
constexpr qreal kRowSymbol = NVMetrics::inlineIcon;
constexpr qreal kStarSymbol = NVMetrics::inlineIcon;
constexpr qreal kStarPadding = NVSpacing::xs;
constexpr qreal kStarInset = NVSpacing::xxs;
/// The largest side a face is laid out for: text layout works in fixed
/// point, and no tile is drawn larger than the canvas and a little beyond.
constexpr qreal kFaceLimit = 100000;

/// A tinted symbol, drawn once per colour, size and pixel ratio: a tile
/// paints up to three on every frame of a drag.
QPixmap tileSymbolPixmap(std::string_view symbol, const QColor& color, qreal side, qreal ratio) {
    // The key holds everything the pixmap depends on, so a new palette or screen scale gets its
    // own entry. The cache may drop entries at any time; a miss just draws the symbol again.
    const QString key = QStringLiteral("canvas-tile:%1:%2:%3:%4")
                            .arg(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())))
                            .arg(color.rgba())
                            .arg(side)
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = DS::symbolPixmap(symbol, color, side, ratio);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void paintTileSymbol(QPainter& painter, const QRectF& rect, std::string_view symbol,
                     const QColor& color) {
    // An empty rectangle is how face() leaves a symbol out, so paint() can pass the moon without
    // asking whether the display is asleep.
    if (rect.isEmpty()) {
        return;
    }
    const qreal side = std::min(rect.width(), rect.height());
    // The pixmap is made for the device's pixel ratio to stay sharp on dense screens.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(QPointF(rect.center().x() - side / 2, rect.center().y() - side / 2),
                       tileSymbolPixmap(symbol, color, side, ratio));
}

// Tests the edges rather than the width and height, since a finite position plus a finite size can
// still overflow to infinity.
bool isFinite(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom());
}

// Mixes opposite corners, so place and size change together. A left edge going from 0 to 100 is at
// 25 when t is 0.25.
QRectF between(const QRectF& from, const QRectF& to, qreal t) {
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return QRectF(QPointF(mix(from.left(), to.left()), mix(from.top(), to.top())),
                  QPointF(mix(from.right(), to.right()), mix(from.bottom(), to.bottom())));
}

}  // namespace

CanvasTileView::CanvasTileView(CanvasTile tile, QSizeF size, bool isSelected, Callbacks callbacks,
                               QWidget* host, std::function<void(const QRectF&)> damage)
    : tile_(std::move(tile)),
      size_(size),
      isSelected_(isSelected),
      callbacks_(std::move(callbacks)),
      host_(host),
      damage_(std::move(damage)) {
    // The fades start at their end values, so a tile created as selected appears that way without
    // an animation.
    emphasis_.value = isEmphasized() ? 1 : 0;
    selection_.value = isSelected_ ? 1 : 0;
}

CanvasTileView::~CanvasTileView() {
    // The animations belong to the canvas and call back into this tile.
    stop(emphasis_.running);
    stop(selection_.running);
    stop(moving_);
}

// Takes new content but does not move the tile; that is left to moveTo(). The old emphasis and
// selection are read before the members are overwritten, because emphasisChanged() needs both to
// tell what changed.
void CanvasTileView::update(CanvasTile tile, QSizeF size, bool isSelected) {
    const bool wasEmphasized = isEmphasized();
    const bool wasSelected = isSelected_;
    const bool redraw = tile != tile_ || size != size_;
    tile_ = std::move(tile);
    size_ = size;
    isSelected_ = isSelected;
    if (redraw) {
        damage_(drawn_);
    }
    emphasisChanged(wasEmphasized, wasSelected);
}

// Goes by the current state, not by the fade, so a star that is still fading out no longer takes
// clicks.
bool CanvasTileView::offersStar() const {
    return !tile_.isMain && isEmphasized();
}

// MARK: Face

CanvasTileView::Face CanvasTileView::face(QSizeF size) const {
    // Lays the tile out in its own coordinates, with the origin at its top left corner, and paints
    // nothing. Rectangles that do not apply, such as the moon of a display that is awake, stay
    // empty.
    Face f;
    f.size = size;
    // Infinity and NaN become 0, a negative side becomes 0 and 250000 becomes 100000, so the text
    // layout below gets usable numbers.
    const auto bounded = [](qreal v) {
        return std::isfinite(v) ? std::clamp(v, 0.0, kFaceLimit) : 0.0;
    };
    const qreal w = bounded(size.width());
    const qreal h = bounded(size.height());
    const CanvasDisplay& display = tile_.display;
    f.fill = display.isAsleep ? NVColors::displayFillDormant : NVColors::displayFill;
    if (tile_.isMain) {
        f.strip = QRectF(0, 0, w, kStripHeight);
    }

    // The caption: icon, name and moon on one line, the detail below it,
    // centred on the tile; what does not fit is elided.
    const qreal contentWidth = std::max(0.0, w - 2 * kCaptionPadding);
    const QFontMetricsF nameMetrics(DS::NVTypography::itemTitle());
    const QFontMetricsF detailMetrics(DS::NVTypography::numeric());
    const qreal moonWidth = display.isAsleep ? kRowSpacing + kRowSymbol : 0;
    // The symbols and gaps are taken off before the name is elided, so a long name cannot push the
    // moon out. If a symbol took 16 and a gap 4, a content width of 100 would leave 80 for the
    // name, or 60 with the moon.
    const qreal nameRoom = std::max(0.0, contentWidth - kRowSymbol - kRowSpacing - moonWidth);
    f.name = nameMetrics.elidedText(QString::fromStdString(display.name), Qt::ElideRight, nameRoom);
    // Elided text can still measure wider than a very small room, so its width is capped as well.
    const qreal nameWidth = std::min(nameRoom, nameMetrics.horizontalAdvance(f.name));
    const qreal rowHeight = std::max(kRowSymbol, nameMetrics.height());
    const qreal rowWidth = kRowSymbol + kRowSpacing + nameWidth + moonWidth;
    f.detail = detailMetrics.elidedText(QString::fromStdString(display.detail()), Qt::ElideRight,
                                        contentWidth);
    const qreal detailHeight = detailMetrics.height();
    // The detail's height counts even while the detail is invisible, so the name does not jump
    // when it fades in. On a short tile this goes negative: a height of 20 with a caption of 36
    // gives -8, and paint() clips the overflow.
    const qreal top = (h - (rowHeight + kCaptionSpacing + detailHeight)) / 2;
    const qreal left = (w - rowWidth) / 2;
    const qreal symbolTop = top + (rowHeight - kRowSymbol) / 2;

    f.icon = DesignSystem::NVDisplayTile::symbol(display.kind);
    f.iconRect = QRectF(left, symbolTop, kRowSymbol, kRowSymbol);
    f.nameRect = QRectF(f.iconRect.right() + kRowSpacing, top, nameWidth, rowHeight);
    if (display.isAsleep) {
        f.moon = QRectF(f.nameRect.right() + kRowSpacing, symbolTop, kRowSymbol, kRowSymbol);
    }
    f.detailRect =
        QRectF(kCaptionPadding, top + rowHeight + kCaptionSpacing, contentWidth, detailHeight);
    f.detailOpacity = emphasis_.value;

    // The star fades with the detail; it is never on the main display.
    if (!tile_.isMain && emphasis_.value > 0) {
        // The star's square includes padding on all sides, which makes the area that takes clicks
        // larger than the symbol. It is anchored to the bottom right corner.
        const qreal button = kStarSymbol + 2 * kStarPadding;
        f.star = QRectF(w - kStarInset - button, h - kStarInset - button, button, button);
        f.starIcon = f.star.adjusted(kStarPadding, kStarPadding, -kStarPadding, -kStarPadding);
        f.starOpacity = emphasis_.value;
    }
    f.selection = selection_.value;
    return f;
}

// The layout follows the size of the given rectangle, so a tile that is changing size is laid out
// afresh on each frame. The painter's state is restored at the end.
void CanvasTileView::paint(QPainter& painter, const QRectF& rect, const QPalette& palette) const {
    const Face f = face(rect.size());
    const QRectF bounds(QPointF(), rect.size());
    painter.save();
    painter.translate(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QPainterPath shape = DS::nvShape(bounds, NVRadius::card);
    painter.fillPath(shape, DS::nvColor(f.fill, palette));
    if (!f.strip.isEmpty()) {
        QPainterPath strip;
        strip.addRect(f.strip);
        // Intersecting with the tile's shape makes the strip follow the corners instead of
        // sticking out of them.
        painter.fillPath(shape.intersected(strip),
                         DS::nvColor(NVColors::displayStrokeMain, palette));
    }

    // The clip holds a caption that is too large inside the tile. The matching restore lifts it
    // before the border and star are drawn.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    const QColor glyph = DS::nvColor(NVColors::glyphSecondary, palette);
    paintTileSymbol(painter, f.iconRect, f.icon, glyph);
    painter.setFont(DS::NVTypography::itemTitle());
    painter.setPen(DS::nvColor(NVColors::text, palette));
    painter.drawText(f.nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, f.name);
    paintTileSymbol(painter, f.moon, NVIcons::displayAsleep, glyph);
    if (f.detailOpacity > 0) {
        painter.setOpacity(f.detailOpacity);
        painter.setFont(DS::NVTypography::numeric());
        painter.setPen(DS::nvColor(NVColors::textSecondary, palette));
        painter.drawText(f.detailRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                         f.detail);
        painter.setOpacity(1);
    }
    painter.restore();

    // The border lies inside the edge; while the selection changes the two
    // borders cross-fade.
    const auto stroke = [&](NVColors color, qreal width, qreal opacity) {
        // At rest one of the two borders has opacity 0 and is skipped. With the selection at 0.25,
        // the plain border is drawn at 0.75 and the accent one at 0.25.
        if (opacity <= 0) {
            return;
        }
        QPen pen(DS::nvColor(color, palette), width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setOpacity(opacity);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(DS::nvInnerStrokeShape(bounds, NVRadius::card, width));
    };
    stroke(NVColors::displayStroke, NVMetrics::hairline, 1 - f.selection);
    stroke(NVColors::accent, NVMetrics::selectionStroke, f.selection);

    if (f.starOpacity > 0) {
        // Replaces whatever opacity the border strokes left on the painter.
        painter.setOpacity(f.starOpacity);
        paintTileSymbol(painter, f.starIcon, NVIcons::displayMain,
                        DS::nvColor(NVColors::textTertiary, palette));
    }
    painter.restore();
}

// MARK: Where it is drawn

void CanvasTileView::moveTo(const QRectF& target, std::optional<DesignSystem::NVAnimation> motion) {
    // The check for a running move matters: a tile passing through the target on its way elsewhere
    // must still be stopped there.
    if (placed_ && target == drawn_ && !moving_) {
        return;
    }
    stop(moving_);
    // Read after the old move has stopped, so a move that is interrupted continues from the place
    // it had reached.
    const QRectF from = drawn_;
    // Between places that cannot be drawn there is nothing to show moving.
    if (!placed_ || !motion || !isFinite(from) || !isFinite(target)) {
        drawn_ = target;
        if (placed_) {
            damage_(from);
        }
        damage_(drawn_);
        placed_ = true;
        return;
    }
    moving_ = DS::nvAnimation(host_, *motion, 0, 1, [this, from, target](qreal t) {
        const QRectF before = drawn_;
        // The last step takes the target itself, so rounding in the mix cannot leave the tile
        // slightly off.
        drawn_ = t >= 1 ? target : between(from, target, t);
        // The old place needs repainting to clear the tile from it, the new one to show it.
        damage_(before);
        damage_(drawn_);
    });
}

// MARK: Pointer

void CanvasTileView::setHovering(bool hovering) {
    if (hovering == isHovering_) {
        return;
    }
    const bool wasEmphasized = isEmphasized();
    isHovering_ = hovering;
    // Hovering does not alter the selection, so the current value is passed as the old one and at
    // most the emphasis fades.
    emphasisChanged(wasEmphasized, isSelected_);
}

// Takes a point relative to the tile's top left corner. Once placed, the tile is measured as
// drawn, which keeps the test right in the middle of a move. Before the star starts to fade in its
// rectangle is empty and contains no point.
bool CanvasTileView::starContains(QPointF local) const {
    return offersStar() && face(placed_ ? drawn_.size() : size_).star.contains(local);
}

// Global points are used because the tile itself may move under the pointer during a drag, which
// would shift local ones.
void CanvasTileView::press(QPointF global) {
    gesture_.press({global.x(), global.y()});
}

void CanvasTileView::move(QPointF global) {
    const auto step = gesture_.move({global.x(), global.y()});
    // Copied first: a callback may rebuild the canvas's tiles.
    const Callbacks callbacks = callbacks_;
    // The beginning is reported before the translation, so when one step carries both, the owner
    // hears of the drag first.
    if (step.began && callbacks.onDragBegan) {
        callbacks.onDragBegan();
    }
    if (step.translation && callbacks.onDragChanged) {
        callbacks.onDragChanged(*step.translation);
    }
}

// Ends the gesture as a drag or as a click, which selects the tile. With any other ending no
// callback runs.
void CanvasTileView::release() {
    const auto ending = gesture_.release();
    if (ending == CanvasTileGesture::Ending::drag) {
        // The tile may be gone once the copy has run, so nothing of it is used afterwards.
        const auto ended = callbacks_.onDragEnded;
        if (ended) {
            ended();
        }
    } else if (ending == CanvasTileGesture::Ending::click) {
        select();
    }
}

// Unlike release(), this drops the gesture without running a callback.
void CanvasTileView::cancelPress() {
    gesture_.cancel();
}

// MARK: Actions

void CanvasTileView::select() const {
    const auto action = callbacks_.onSelect;
    if (action) {
        action();
    }
}

// Does not consult offersStar(), so it can also be used where no star is showing.
void CanvasTileView::setMain() const {
    const auto action = callbacks_.onSetMain;
    if (action) {
        action();
    }
}

// MARK: Private

void CanvasTileView::emphasisChanged(bool wasEmphasized, bool wasSelected) {
    // Compares the state before a change with the state now, so callers must make the change
    // first. Where neither value differs, no fade starts and nothing is redrawn.
    const bool emphasisMoved = isEmphasized() != wasEmphasized;
    if (emphasisMoved) {
        fade(emphasis_, isEmphasized() ? 1 : 0, true);
    }
    if (isSelected_ != wasSelected) {
        // Only a change that comes with the hover-or-selected change fades;
        // selecting a tile under the pointer swaps the border at once.
        fade(selection_, isSelected_ ? 1 : 0, emphasisMoved);
    }
}

// The animation keeps a reference to the fade, so this must be a member of the tile and not a
// local. It starts from the value reached: if hovering ends at 0.4, the fade runs from 0.4 back to
// 0.
void CanvasTileView::fade(Fade& fade, qreal target, bool animated) {
    // Needed for the immediate case too, as a running animation would otherwise overwrite the
    // value set below.
    stop(fade.running);
    if (!animated) {
        fade.value = target;
        damage_(drawn_);
        return;
    }
    fade.running =
        DS::nvAnimation(host_, NVMotion::quick(), fade.value, target, [this, &fade](qreal value) {
            fade.value = value;
            damage_(drawn_);
        });
}

// The pointer is a QPointer, which turns null if the animation has already been deleted, so
// stopping twice does no harm. Clearing it also tells moveTo() that no move is running.
void CanvasTileView::stop(QPointer<QVariantAnimation>& running) {
    if (running) {
        running->stop();
    }
    running = nullptr;
}

}  // namespace norvane::FeatureCanvas::Views
