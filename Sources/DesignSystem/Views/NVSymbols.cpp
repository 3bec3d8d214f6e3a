#include "DesignSystem/Views/NVSymbols.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"

namespace norvane::DesignSystem::Views {

namespace {

// The symbols and the Adwaita symbolic icons that stand for them. Names not
// listed are drawn here (a few shapes the theme lacks) or get the stand-in.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kThemeNames{{
    {NVIcons::display, "video-display-symbolic"},
    {NVIcons::displayVirtual, "video-joined-displays-symbolic"},
    {NVIcons::displayMain, "starred-symbolic"},
    {NVIcons::displayAsleep, "weather-clear-night-symbolic"},
    {NVIcons::displayDesktop, "computer-symbolic"},
    {NVIcons::displayTablet, "computer-apple-ipad-symbolic"},
    {NVIcons::mirror, "view-mirror-symbolic"},
    {NVIcons::arrangement, "view-grid-symbolic"},
    {NVIcons::groupActive, "emblem-default-symbolic"},
    {NVIcons::template_, "edit-copy-symbolic"},
    {NVIcons::add, "list-add-symbolic"},
    {NVIcons::remove, "list-remove-symbolic"},
    {NVIcons::delete_, "user-trash-symbolic"},
    {NVIcons::rename, "document-edit-symbolic"},
    {NVIcons::duplicate, "tab-new-symbolic"},
    {NVIcons::activate, "media-playback-start-symbolic"},
    {NVIcons::refresh, "view-refresh-symbolic"},
    {NVIcons::undo, "edit-undo-symbolic"},
    {NVIcons::redo, "edit-redo-symbolic"},
    {NVIcons::search, "system-search-symbolic"},
    {NVIcons::settings, "emblem-system-symbolic"},
    {NVIcons::export_, "send-to-symbolic"},
    {NVIcons::more, "view-more-horizontal-symbolic"},
    {NVIcons::dismiss, "window-close-symbolic"},
    {NVIcons::disclosure, "go-next-symbolic"},
    {NVIcons::warning, "dialog-warning-symbolic"},
    {NVIcons::error, "emblem-important-symbolic"},
    {NVIcons::info, "help-about-symbolic"},
    {NVIcons::brightness, "display-brightness-symbolic"},
    {NVIcons::resolution, "view-fullscreen-symbolic"},
    {NVIcons::refreshRate, "document-open-recent-symbolic"},
}};

// The theme's best-fit icon is a frame so close around its corner marks that
// at button size it fills in to a solid square; it is drawn here instead.
constexpr std::array<std::string_view, 6> kDrawn{NVIcons::displayBuiltin, NVIcons::aspectRatio,
                                                 NVIcons::dock,           NVIcons::group,
                                                 NVIcons::clearValue,     NVIcons::fitToWindow};

/// Symbols the theme has no fitting icon for, drawn on a 16-unit grid in
/// the theme's symbolic style (strokes of 1.5 units). False for others.
bool paintDrawnSymbol(QPainter& painter, const QRectF& box, std::string_view symbol,
                      const QColor& color) {
    const qreal unit = std::min(box.width(), box.height()) / 16.0;
    const QPointF origin(box.center().x() - 8 * unit, box.center().y() - 8 * unit);
    const auto r = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(origin.x() + x * unit, origin.y() + y * unit, w * unit, h * unit);
    };
    QPen pen(color, 1.5 * unit);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    bool drawn = true;
    if (symbol == NVIcons::displayBuiltin) {
        // A laptop: the lid, and the base wider than it.
        painter.drawPath(nvShape(r(2.75, 2.75, 10.5, 7.5), 1.5 * unit));
        painter.drawLine(QPointF(origin.x() + 0.75 * unit, origin.y() + 12.75 * unit),
                         QPointF(origin.x() + 15.25 * unit, origin.y() + 12.75 * unit));
    } else if (symbol == NVIcons::aspectRatio) {
        // A frame with two corner marks inside it.
        painter.drawPath(nvShape(r(0.75, 2.75, 14.5, 10.5), 2 * unit));
        QPainterPath marks;
        marks.moveTo(origin + QPointF(3.75, 7.25) * unit);
        marks.lineTo(origin + QPointF(3.75, 5.75) * unit);
        marks.lineTo(origin + QPointF(5.75, 5.75) * unit);
        marks.moveTo(origin + QPointF(12.25, 8.75) * unit);
        marks.lineTo(origin + QPointF(12.25, 10.25) * unit);
        marks.lineTo(origin + QPointF(10.25, 10.25) * unit);
        painter.drawPath(marks);
    } else if (symbol == NVIcons::dock) {
        // A screen with the dock along its bottom edge.
        painter.drawPath(nvShape(r(0.75, 1.75, 14.5, 12.5), 2 * unit));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(nvShape(r(3.5, 10, 9, 2), 1 * unit));
    } else if (symbol == NVIcons::group) {
        // Three screens side by side under a bracket.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const qreal x : {0.5, 5.75, 11.0}) {
            painter.drawPath(nvShape(r(x, 5, 4.5, 6), 1 * unit));
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath bracket;
        bracket.moveTo(origin + QPointF(1.5, 3.25) * unit);
        bracket.lineTo(origin + QPointF(1.5, 1.75) * unit);
        bracket.lineTo(origin + QPointF(14.5, 1.75) * unit);
        bracket.lineTo(origin + QPointF(14.5, 3.25) * unit);
        painter.drawPath(bracket);
    } else if (symbol == NVIcons::clearValue) {
        // A filled disc with a cross cut out of it.
        QPainterPath disc;
        disc.addEllipse(r(1, 1, 14, 14));
        QPainterPath cross;
        cross.moveTo(origin + QPointF(5.5, 5.5) * unit);
        cross.lineTo(origin + QPointF(10.5, 10.5) * unit);
        cross.moveTo(origin + QPointF(10.5, 5.5) * unit);
        cross.lineTo(origin + QPointF(5.5, 10.5) * unit);
        QPainterPathStroker stroker(pen);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(disc.subtracted(stroker.createStroke(cross)));
    } else if (symbol == NVIcons::fitToWindow) {
        // A small screen inside the four corners of the space it is fitted to.
        QPainterPath corners;
        for (const auto& [x, y, dx, dy] :
             {std::array<qreal, 4>{1.75, 1.75, 1, 1}, std::array<qreal, 4>{14.25, 1.75, -1, 1},
              std::array<qreal, 4>{1.75, 14.25, 1, -1},
              std::array<qreal, 4>{14.25, 14.25, -1, -1}}) {
            corners.moveTo(origin + QPointF(x, y + 3.5 * dy) * unit);
            corners.lineTo(origin + QPointF(x, y) * unit);
            corners.lineTo(origin + QPointF(x + 3.5 * dx, y) * unit);
        }
        painter.drawPath(corners);
        painter.drawPath(nvShape(r(4.75, 5.25, 6.5, 5.5), 1 * unit));
    } else {
        drawn = false;
    }
    painter.restore();
    return drawn;
}

/// Adwaita is what the table names; without a desktop theme set (offscreen,
/// a bare window manager) it is the one looked in, in the desktop's usual
/// icon folders, which such platforms do not list.
void ensureTheme() {
    static const bool once = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs =
            qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (dataDirs.isEmpty()) {
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        }
        for (const QString& dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons)) {
                paths << icons;
            }
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)once;
}

/// The theme's icon, or a null icon when the theme lacks it. (Scalable theme
/// icons list no sizes, so only the theme can tell whether one exists.)
QIcon themeIcon(std::string_view symbol) {
    const QString name = themeIconName(symbol);
    if (name.isEmpty()) {
        return {};
    }
    ensureTheme();
    return QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
}

/// The stand-in: a rounded square outline holding the symbol's first letter,
/// so that two unknown symbols still look different.
void paintStandIn(QPainter& painter, const QRectF& rect, std::string_view symbol,
                  const QColor& color) {
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal stroke = std::max(1.0, side / 12.0);
    QPen pen(color, stroke);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(nvInnerStrokeShape(
        box.adjusted(side * 0.06, side * 0.06, -side * 0.06, -side * 0.06), side * 0.2, stroke));
    const QString letter =
        symbol.empty() ? QString() : QString::fromUtf8(symbol.data(), 1).toUpper();
    if (!letter.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(side * 0.5))));
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, letter);
    }
}

}  // namespace

QString themeIconName(std::string_view symbol) {
    for (const auto& [name, theme] : kThemeNames) {
        if (name == symbol) {
            return QString::fromUtf8(theme.data(), static_cast<qsizetype>(theme.size()));
        }
    }
    return {};
}

SymbolSource symbolSource(std::string_view symbol) {
    if (!themeIcon(symbol).isNull()) {
        return SymbolSource::theme;
    }
    if (std::find(kDrawn.begin(), kDrawn.end(), symbol) != kDrawn.end()) {
        return SymbolSource::drawn;
    }
    return SymbolSource::standIn;
}

QPixmap symbolPixmap(std::string_view symbol, const QColor& color, qreal size,
                     qreal devicePixelRatio) {
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, pixels, pixels);
    const QIcon icon = themeIcon(symbol);
    if (!icon.isNull()) {
        // Symbolic icons are one dark colour on transparent: keep their shape
        // and paint it over in the token's colour.
        painter.drawPixmap(0, 0, icon.pixmap(QSize(pixels, pixels)));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(box, color);
    } else if (!paintDrawnSymbol(painter, box, symbol, color)) {
        paintStandIn(painter, box, symbol, color);
    }
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void paintSymbol(QPainter& painter, const QRectF& rect, std::string_view symbol,
                 const QColor& color) {
    const qreal side = std::min(rect.width(), rect.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbolPixmap(symbol, color, side, ratio);
    const QPointF topLeft(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.drawPixmap(topLeft, pixmap);
}

QIcon symbolIcon(std::string_view symbol, const QColor& color) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        for (const int size : {16, 22, 24, 32}) {
            icon.addPixmap(symbolPixmap(symbol, color, size, ratio));
        }
    }
    return icon;
}

NVSymbolView::NVSymbolView(std::string_view symbol, NVColors color, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color) {
    const int side = static_cast<int>(std::lround(size));
    setFixedSize(side, side);
    setAccessibleHidden(this);
}

void NVSymbolView::setSymbol(std::string_view symbol) {
    symbol_ = std::string(symbol);
    update();
}

void NVSymbolView::setColor(NVColors color) {
    color_ = color;
    update();
}

void NVSymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, rect(), symbol_, nvColor(color_, palette()));
}

}  // namespace norvane::DesignSystem::Views
