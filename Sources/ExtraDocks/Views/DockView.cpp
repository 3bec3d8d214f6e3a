/*
 * Draws a dock row and reacts to the pointer over it. The constructor creates the child widgets
 * once from the items, and place() sets their rectangles for the current width, at construction
 * and again after a resize. Tiles send clicks and hover changes back to the row, which calls the
 * open callback or moves its single hover label. The marks and the label let the mouse through, so
 * they do not steal presses or hovers from the tiles.
 */
#include "ExtraDocks/Views/DockView.hpp"

#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <algorithm>
#include <cmath>

#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "ExtraDocks/Views/NonActivatingDockPanel.hpp"

namespace norvane::ExtraDocks::Views {

using CoreTypes::Rect;
using DesignSystem::NVColors;
using DesignSystem::NVSurfaceStyle;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVSurface;
using DesignSystem::Views::nvColor;
using DesignSystem::Views::nvShape;

namespace {

constexpr qreal kSeparatorOpacity = 0.28;
constexpr qreal kDotOpacity = 0.85;
constexpr qreal kLabelRadius = 12;

// Position rounds down and size rounds to nearest, each on its own, so a size does not vary with
// where the rectangle lies: width 47.6 becomes 48 at x 10.6 and at x 11.2 alike.
QRect toQRect(const Rect& r) {
    return QRect(static_cast<int>(std::floor(r.origin.x)), static_cast<int>(std::floor(r.origin.y)),
                 static_cast<int>(std::round(r.size.width)),
                 static_cast<int>(std::round(r.size.height)));
}

// Scales the alpha the colour already has: 0.5 at opacity 0.28 gives 0.14.
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

/// A small piece of the row that only paints: the separator or a dot.
class DockMark : public QWidget {
public:
    DockMark(bool round, qreal opacity, QWidget* parent)
        : QWidget(parent), round_(round), opacity_(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = withOpacity(nvColor(NVColors::text, palette()), opacity_);
        if (round_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(rect()));
        } else {
            painter.fillRect(rect(), color);
        }
    }

private:
    bool round_;
    qreal opacity_;
};

// The stand-in for an icon the theme lacks: a rounded square in a colour of
// the tile's kind, with the name's first letter.
void paintStandIn(QPainter& painter, const QRectF& rect, const DockPresentationItem& item,
                  const QPalette& palette) {
    const NVColors fill = item.item.isApplication()                 ? NVColors::accent
                          : item.item.as<DockItem::Folder>() != nullptr ? NVColors::info
                                                                      : NVColors::textTertiary;
    // The 6% inset on each side leaves 88% of the tile. At 48 the square is 42.24 wide, with a
    // corner radius of about 9.3 and a letter 21 pixels high.
    const QRectF square = rect.adjusted(rect.width() * 0.06, rect.height() * 0.06,
                                        -rect.width() * 0.06, -rect.height() * 0.06);
    painter.fillPath(nvShape(square, square.width() * 0.22), nvColor(fill, palette));
    QFont font = painter.font();
    // The lower bound takes effect once the square is under 12 high, and keeps the pixel size
    // above zero, as QFont requires.
    font.setPixelSize(std::max(6, static_cast<int>(square.height() * 0.5)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(nvColor(NVColors::textOnAccent, palette));
    painter.drawText(square, Qt::AlignCenter, QString::fromStdString(item.name).left(1).toUpper());
}

}  // namespace

// MARK: Tile

DockTileButton::DockTileButton(DockView* view, DockPresentationItem item)
    : QAbstractButton(view), view_(view), item_(std::move(item)) {
    setAccessibleName(QString::fromStdString(item_.name));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { view_->openItem(item_.item); });
}

void DockTileButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = rect();
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(item_.icon));
    if (icon.isNull()) {
        paintStandIn(painter, frame, item_, palette());
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Works in device pixels to stay sharp on scaled screens: a 48 tile at ratio 2 asks for 96.
    // QIcon may return a smaller pixmap than requested, so it is scaled up to fill the tile.
    const QSize pixels = (frame.size() * ratio).toSize();
    QPixmap pixmap = icon.pixmap(pixels).scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    // The pixmap's size counts device pixels; dividing by the ratio gives the logical size needed
    // for centring. An icon that is not square stays smaller than the tile in one direction.
    const QSizeF drawn = QSizeF(pixmap.size()) / ratio;
    painter.drawPixmap(QPointF(frame.center().x() - drawn.width() / 2,
                               frame.center().y() - drawn.height() / 2),
                       pixmap);
}

void DockTileButton::mousePressEvent(QMouseEvent* event) {
    // QAbstractButton takes a left press whatever its modifiers, so a Meta press has to be turned
    // away before it gets there.
    if (NonActivatingDockPanel::isMenuPress(event)) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void DockTileButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    view_->hoverEntered(item_.id);
}

void DockTileButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    view_->hoverLeft(item_.id);
}

// MARK: Row

DockView::DockView(std::vector<DockPresentationItem> items, DockMetrics metrics, OpenAction open,
                   DockGlassEnvironment glassEnvironment, QWidget* parent)
    : QWidget(parent),
      items_(std::move(items)),
      metrics_(metrics),
      layout_(dockRowLayout(items_)),
      geometry_(metrics.tileSize),
      open_(std::move(open)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Siblings stack in creation order, so the glass comes first to lie behind the rest.
    glass_ = new DockGlass(geometry_.cornerRadius(), std::move(glassEnvironment), this);
    if (layout_.hasSeparator()) {
        separator_ = new DockMark(false, kSeparatorOpacity, this);
        separator_->setObjectName("separator");
    }
    // `tiles_` must follow drawing order, because place() gives tile i the i-th rectangle.
    for (const auto index : dockDrawOrder(items_)) {
        auto* tile = new DockTileButton(this, items_[index]);
        tiles_.push_back(tile);
        if (items_[index].isRunning) {
            auto* dot = new DockMark(true, kDotOpacity, this);
            dot->setObjectName("runningDot");
            dots_.push_back(dot);
            // Runs parallel to `dots_`: entry i is the tile that dot i belongs to.
            dotOwners_.push_back(tile);
        }
    }
    // A dot is created before the tiles that follow it and would lie below them; raising puts the
    // dots on top.
    for (auto* dot : dots_) {
        dot->raise();
    }

    label_ = new NVSurface(NVSurfaceStyle::floating, kLabelRadius, false, this);
    label_->setObjectName("hoverLabel");
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    labelText_ = new NVLabel(CoreTypes::LocalizableText::verbatim(""), NVColors::text, font, label_);
    auto* box = new QHBoxLayout(label_);
    box->setContentsMargins(10, 5, 10, 5);
    box->addWidget(labelText_);
    label_->hide();

    setMinimumHeight(static_cast<int>(geometry_.viewHeight()));
    place();
}

QWidget* DockView::hoverLabel() const {
    return label_;
}

void DockView::openItem(const DockItem& item) const {
    // The callback may be empty, as in the screenshot scenes, and calling an empty std::function
    // throws.
    if (open_) {
        open_(item);
    }
}

void DockView::hoverEntered(const std::string& id) {
    hoveredID_ = id;
    showHoverLabel();
}

void DockView::hoverLeft(const std::string& id) {
    // If tile B is entered before A's leave arrives, the stored id is already B, so A's leave
    // changes nothing.
    if (hoveredID_ == id) {
        hoveredID_.reset();
        showHoverLabel();
    }
}

void DockView::showHoverLabel() {
    const auto tile = std::find_if(tiles_.begin(), tiles_.end(),
                                   [&](auto* t) { return hoveredID_ == t->item().id; });
    if (tile == tiles_.end()) {
        label_->hide();
        return;
    }
    labelText_->setText(CoreTypes::LocalizableText::verbatim((*tile)->item().name));
    // Resized before it is moved, since centring needs the width of the new text.
    label_->adjustSize();
    const QRect tileRect = (*tile)->geometry();
    const int bottom = static_cast<int>(DockViewGeometry::labelBottom());
    // Centred on the tile, even when wider: a label of 80 over a tile of 48 at x 100 starts at 100
    // + (48 - 80) / 2 = 84. The bottom edge is fixed, so a taller label grows upwards.
    label_->move(tileRect.x() + (tileRect.width() - label_->width()) / 2, bottom - label_->height());
    label_->show();
    label_->raise();
}

void DockView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void DockView::place() {
    const double width = this->width();
    glass_->setGeometry(toQRect(geometry_.glassRect(width, layout_)));
    const auto rects = geometry_.tileRects(width, layout_);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setGeometry(toQRect(rects[i]));
    }
    for (std::size_t i = 0; i < dots_.size(); ++i) {
        const auto at = std::find(tiles_.begin(), tiles_.end(), dotOwners_[i]) - tiles_.begin();
        // Computed from the tile's exact rectangle rather than its widget geometry, so rounding
        // happens only once.
        dots_[i]->setGeometry(toQRect(geometry_.dotRect(rects[static_cast<std::size_t>(at)])));
    }
    if (separator_ != nullptr) {
        // The rectangle is optional. The separator widget exists only if the layout has a
        // separator, and the dereference relies on the geometry agreeing with that.
        separator_->setGeometry(toQRect(*geometry_.separatorRect(width, layout_)));
    }
    // The tiles may have moved, so a visible label has to follow its tile.
    if (hoveredID_) {
        showHoverLabel();
    }
}

}  // namespace norvane::ExtraDocks::Views
