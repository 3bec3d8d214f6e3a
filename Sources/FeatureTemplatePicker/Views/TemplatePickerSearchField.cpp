/*
 * Shows the picker's search text and offers a button to clear it, while the owner keeps the text
 * itself. An edit or a click on the button goes out through the callbacks, and the owner answers
 * with setText(), which shows the text without reporting it back. Both an edit and setText() run
 * followText(), which compares the field with offersClear_ and fades the button in or out. A small
 * notice, an icon beside a wrapping message, is built here as well.
 */
#include "FeatureTemplatePicker/Views/TemplatePickerSearchField.hpp"

#include <QtCore/QEvent>
#include <QtCore/QSignalBlocker>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <cmath>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::FeatureTemplatePicker::Views {

using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::NVSurfaceStyle;
using DesignSystem::NVTransition;
namespace DSV = DesignSystem::Views;

namespace {

constexpr int kClearButtonSide = 20;
constexpr int kClearGlyph = 14;

}  // namespace

TemplatePickerSearchField::TemplatePickerSearchField(Callbacks callbacks, QWidget* parent)
    : NVSurface(NVSurfaceStyle::card, NVRadius::control, true, parent),
      callbacks_(std::move(callbacks)) {
    setFixedHeight(qRound(NVMetrics::controlHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    const int inset = qRound(NVSpacing::sm);
    row->setContentsMargins(inset, 0, qRound(NVSpacing::xs), 0);
    row->setSpacing(qRound(NVSpacing::sm));

    row->addWidget(
        new DSV::NVSymbolView(NVIcons::search, NVColors::glyphSecondary, NVMetrics::inlineIcon));

    field_ = new QLineEdit;
    field_->setFrame(false);
    field_->setFont(DSV::NVTypography::body());
    field_->setPlaceholderText(
        DSV::qtText(LocalizableText("Search by name, resolution or aspect ratio")));
    field_->setAccessibleName(DSV::qtText(DesignSystem::NVStrings::search()));
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    // textEdited comes only from the user's editing, not from setText(), so an owner that answers
    // an edit by setting the text starts no loop.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        followText();
        if (callbacks_.onEdit) {
            callbacks_.onEdit(text.toStdString());
        }
    });

    clear_ = new QToolButton;
    clear_->setAutoRaise(true);
    // A click leaves the focus, and with it the typing position, in the field.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setFixedSize(kClearButtonSide, kClearButtonSide);
    clear_->setIconSize(QSize(kClearGlyph, kClearGlyph));
    clear_->setAccessibleName(DSV::qtText(LocalizableText("Clear Search")));
    clear_->setToolTip(clear_->accessibleName());
    // Matches offersClear_, which starts false; followText() acts only on a change.
    clear_->hide();
    tintClearButton();
    row->addWidget(clear_);
    connect(clear_, &QToolButton::clicked, this, [this] {
        // A copy: the owner's clear may replace this field's callbacks.
        const auto onClear = callbacks_.onClear;
        if (onClear) {
            onClear();
        }
    });
}

void TemplatePickerSearchField::setText(const std::string& text) {
    const QString wanted = QString::fromStdString(text);
    if (field_->text() != wanted) {
        // Keeps textChanged from reaching listeners for a change the owner made itself. The
        // blocker ends with this block, before followText() runs.
        const QSignalBlocker blocker(field_);
        field_->setText(wanted);
    }
    followText();
}

std::string TemplatePickerSearchField::text() const {
    return field_->text().toStdString();
}

void TemplatePickerSearchField::setFocused(bool focused) {
    if (focused) {
        field_->setFocus(Qt::OtherFocusReason);
    } else if (field_->hasFocus()) {
        // Clears the focus only while the field has it, so a call with false leaves another
        // widget's focus alone.
        field_->clearFocus();
    }
}

bool TemplatePickerSearchField::isFocused() const {
    return field_->hasFocus();
}

void TemplatePickerSearchField::followText() {
    const bool offer = !field_->text().isEmpty();
    // Only a change between empty and not empty goes further. Typing "a" and then "b" offers the
    // button once, at the "a"; deleting both withdraws it once.
    if (offer == offersClear_) {
        return;
    }
    // Set before the transition starts, because its callback reads it.
    offersClear_ = offer;
    // Out of reach at once; the fade is only for the eye.
    clear_->setEnabled(offer);
    if (!isVisible()) {
        clear_->setVisible(offer);  // nothing on screen to fade
        return;
    }
    // The callback reads the member and not the local offer, so it goes by the text as it is when
    // the fade ends.
    DSV::nvTransition(clear_, NVTransition::opacity(), offer, [this] {
        // A fade-out that ends after the text came back must not hide the
        // button it no longer concerns.
        if (offersClear_) {
            clear_->show();
        }
    });
}

bool TemplatePickerSearchField::eventFilter(QObject* watched, QEvent* event) {
    // The event is only watched: the base class's answer is returned, so the field still handles
    // its own focus change.
    if (watched == field_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        if (callbacks_.onFocusChanged) {
            callbacks_.onFocusChanged(event->type() == QEvent::FocusIn);
        }
    }
    return NVSurface::eventFilter(watched, event);
}

void TemplatePickerSearchField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // The icon is made with a colour taken from the palette, so it has to be made again when
        // the palette changes.
        tintClearButton();
    }
    NVSurface::changeEvent(event);
}

void TemplatePickerSearchField::tintClearButton() {
    clear_->setIcon(
        DSV::symbolIcon(NVIcons::dismiss, DSV::nvColor(NVColors::glyphSecondary, palette())));
}

TemplatePickerNotice::TemplatePickerNotice(LocalizableText message, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    const int inset = qRound(NVSpacing::sm);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(qRound(NVSpacing::xs + NVSpacing::xxs));
    const QFont font = DSV::NVTypography::subtitle();
    const QFontMetricsF metrics(font);
    icon_ =
        new DSV::NVSymbolView(NVIcons::info, NVColors::textSecondary, std::round(metrics.ascent()));
    // Level with the first line of the message.
    auto* iconColumn = new QVBoxLayout;
    // The top margin is half the difference between line height and icon side: a height of 17 and
    // an ascent of 13.4 give (17 - 13) / 2 = 2. The lower bound keeps it from going negative.
    iconColumn->setContentsMargins(
        0, std::max(0, qRound((metrics.height() - std::round(metrics.ascent())) / 2)), 0, 0);
    iconColumn->addWidget(icon_);
    // Keeps the icon at the top when the message wraps and the row grows.
    iconColumn->addStretch();
    row->addLayout(iconColumn);
    label_ = new DSV::NVLabel(std::move(message), NVColors::textSecondary, font);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
}

void TemplatePickerNotice::setMessage(LocalizableText message) {
    label_->setText(std::move(message));
}

}  // namespace norvane::FeatureTemplatePicker::Views
