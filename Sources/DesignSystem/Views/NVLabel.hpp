#pragma once

#include <QtGui/QFont>
#include <QtWidgets/QLabel>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Tokens/NVColors.hpp"

namespace norvane::DesignSystem::Views {

/// The text in the current language, as Qt text.
QString qtText(const CoreTypes::LocalizableText& text);

/// A plain-text label in a colour token. The colour is taken from the
/// palette the label inherits, again whenever that palette changes, so the
/// label follows a switch between light and dark. A localizable text is
/// resolved again when the application's language changes.
class NVLabel : public QLabel {
public:
    NVLabel(CoreTypes::LocalizableText text, NVColors color, const QFont& font,
            QWidget* parent = nullptr);

    void setText(CoreTypes::LocalizableText text);
    void setColor(NVColors color);
    [[nodiscard]] NVColors color() const { return color_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();

    CoreTypes::LocalizableText text_;
    NVColors color_;
    bool applying_ = false;
};

}  // namespace norvane::DesignSystem::Views
