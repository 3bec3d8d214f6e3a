#pragma once

// Symbol names become icons of the desktop's theme (Adwaita's symbolic set),
// tinted with a token colour so that they read on light and dark windows. A
// name the theme lacks (group symbols come from data) gets a drawn stand-in.

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>
#include <string_view>

#include "DesignSystem/Tokens/NVColors.hpp"

class QPainter;

namespace norvane::DesignSystem::Views {

/// The theme icon name for a symbol; empty when the table has none.
QString themeIconName(std::string_view symbol);

/// How a symbol is shown: the theme's icon, one of our own drawings (for a
/// few the theme lacks), or the lettered stand-in for any other name.
enum class SymbolSource { theme, drawn, standIn };
SymbolSource symbolSource(std::string_view symbol);

/// The symbol drawn in `color`, `size` wide and high (device-independent
/// pixels) at `devicePixelRatio`.
QPixmap symbolPixmap(std::string_view symbol, const QColor& color, qreal size,
                     qreal devicePixelRatio);

/// Draws the symbol centred in `rect`, as large as fits, at the painter's
/// pixel ratio.
void paintSymbol(QPainter& painter, const QRectF& rect, std::string_view symbol,
                 const QColor& color);

/// An icon of the symbol in `color`, for buttons.
QIcon symbolIcon(std::string_view symbol, const QColor& color);

/// A square symbol that paints itself in a colour token of its palette.
/// Decorative: it is hidden from assistive technology.
class NVSymbolView : public QWidget {
public:
    NVSymbolView(std::string_view symbol, NVColors color, qreal size, QWidget* parent = nullptr);

    void setSymbol(std::string_view symbol);
    void setColor(NVColors color);
    [[nodiscard]] const std::string& symbol() const { return symbol_; }
    [[nodiscard]] NVColors color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    NVColors color_;
};

}  // namespace norvane::DesignSystem::Views
