/*
 * A text label that keeps its localizable text and colour token, not just the results. changeEvent
 * can therefore resolve them again: the text on a language change, the colour on a palette or
 * parent change.
 */
#include "DesignSystem/Views/NVLabel.hpp"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>

#include "DesignSystem/Views/NVPalette.hpp"

namespace norvane::DesignSystem::Views {

// The result is a plain string that no longer follows the language; callers that keep it must
// convert again.
QString qtText(const CoreTypes::LocalizableText& text) {
    return QString::fromStdString(text.resolved());
}

NVLabel::NVLabel(CoreTypes::LocalizableText text, NVColors color, const QFont& font,
                 QWidget* parent)
    : QLabel(parent), text_(std::move(text)), color_(color) {
    // Markup in a text is shown literally instead of being interpreted.
    setTextFormat(Qt::PlainText);
    setFont(font);
    QLabel::setText(qtText(text_));
    applyColor();
}

void NVLabel::setText(CoreTypes::LocalizableText text) {
    text_ = std::move(text);
    QLabel::setText(qtText(text_));
}

void NVLabel::setColor(NVColors color) {
    color_ = color;
    applyColor();
}

void NVLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::PaletteChange:
        // A label made without a parent starts from the application's palette; joining a parent
        // may change the colour.
        case QEvent::ParentChange:
            applyColor();
            break;
        case QEvent::LanguageChange:
            QLabel::setText(qtText(text_));
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

void NVLabel::applyColor() {
    // setPalette below sends a PaletteChange, which leads back here through changeEvent; the flag
    // ends that recursion.
    if (applying_) {
        return;
    }
    applying_ = true;
    // The token is resolved from the palette this label would inherit; only
    // the text role is set on the label itself, so the rest keeps following.
    const QPalette inherited =
        parentWidget() ? parentWidget()->palette() : QGuiApplication::palette();
    const QColor color = nvColor(color_, inherited);
    if (palette().color(QPalette::WindowText) != color) {
        QPalette mine = palette();
        mine.setColor(QPalette::WindowText, color);
        setPalette(mine);
    }
    applying_ = false;
}

}  // namespace norvane::DesignSystem::Views
