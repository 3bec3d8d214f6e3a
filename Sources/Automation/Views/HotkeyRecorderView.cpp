/*
 * Lays out a record button and a remove button and keeps them in step with a recorder model.
 * Clicks are passed to the model rather than changing the widgets directly. The model's
 * notification then calls refresh(), which reads title, visibility and enabled state back from it.
 * Hiding or destroying the view tells the model it has disappeared.
 */
#include "Automation/Views/HotkeyRecorderView.hpp"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <algorithm>
#include <utility>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::Automation::Views {

using DesignSystem::NVColors;
using DesignSystem::NVIcons;
namespace DS = DesignSystem::Views;
using DesignSystem::NVSpacing;

HotkeyRecorderView::HotkeyRecorderView(HotkeyBinding binding, QWidget* parent)
    : QWidget(parent),
      monitor_(std::make_shared<ApplicationKeyDownMonitor>()),
      model_(std::move(binding), monitor_) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);

    record_ = new QPushButton(this);
    record_->setFont(DS::NVTypography::numeric());
    record_->setToolTip(QString::fromStdString(HotkeyRecorderModel::buttonToolTip().resolved()));
    connect(record_, &QPushButton::clicked, this, [this] { model_.toggleRecording(); });
    row->addWidget(record_, 0, Qt::AlignVCenter);

    remove_ = new QToolButton(this);
    remove_->setAutoRaise(true);
    remove_->setFocusPolicy(Qt::TabFocus);
    remove_->setAccessibleName(
        QString::fromStdString(HotkeyRecorderModel::removeAccessibleName().resolved()));
    // The hidden button keeps its space in the row, so the record button does not shift when a
    // shortcut is set or removed.
    QSizePolicy keepsPlace = remove_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    remove_->setSizePolicy(keepsPlace);
    tintRemoveIcon();
    connect(remove_, &QToolButton::clicked, this, [this] { model_.remove(); });
    row->addWidget(remove_, 0, Qt::AlignVCenter);

    // Observing starts once both buttons exist, because refresh() uses them unchecked. The direct
    // call fills in the first title and button state without waiting for a change.
    observation_ = model_.observe([this] { refresh(); });
    refresh();
}

// The observer goes first, so a change made by disappear() no longer calls refresh() on a view
// being torn down.
HotkeyRecorderView::~HotkeyRecorderView() {
    observation_.disconnect();
    model_.disappear();
}

void HotkeyRecorderView::refresh() {
    record_->setText(QString::fromStdString(model_.buttonTitle()));
    // The style's own margin is tight; the title gets room on both sides.
    const int padded = QFontMetrics(record_->font()).horizontalAdvance(record_->text()) +
                       2 * qRound(NVSpacing::md);
    // The width follows the current title but does not drop below 88, so a short title leaves the
    // button at that minimum.
    record_->setMinimumWidth(std::max(kMinimumButtonWidth, padded));
    remove_->setVisible(model_.isRemoveVisible());
    remove_->setEnabled(model_.isRemoveEnabled());
}

// Qt also sends this event when a parent is hidden, so switching away from an enclosing page
// counts as leaving.
void HotkeyRecorderView::hideEvent(QHideEvent* event) {
    model_.disappear();
    QWidget::hideEvent(event);
}

void HotkeyRecorderView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        tintRemoveIcon();
    }
    QWidget::changeEvent(event);
}

// The icon is made with a colour taken from the palette at this moment, so it has to be made again
// on each palette change.
void HotkeyRecorderView::tintRemoveIcon() {
    remove_->setIcon(
        DS::symbolIcon(NVIcons::clearValue, DS::nvColor(NVColors::textSecondary, palette())));
}

}  // namespace norvane::Automation::Views
