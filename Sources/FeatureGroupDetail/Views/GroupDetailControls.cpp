/*
 * Supplies the controls and helpers that these views are put together from. The input controls
 * share one contract: what a person does goes out through a callback given at construction, and
 * what the model holds comes in through a separate method, such as `setChoices`, `setChosen` or
 * `showValue`, that does not set off the callback. The keyboard helpers rest on one walk through
 * nested layouts, `widgetsByLayout`, so tab order and the search for a new focus follow the same
 * sequence.
 */
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <charconv>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::FeatureGroupDetail::Views {

using DesignSystem::NVColors;
using DesignSystem::NVMetrics;
using DesignSystem::NVSpacing;
using DesignSystem::Views::nvColor;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVTypography;
using DesignSystem::Views::qtText;

// Reads the whole text as a decimal number, with spaces and tabs trimmed and one leading plus
// allowed: " +42 " gives 42. Empty text, anything left over ("12a") and a value outside 64 bits
// give none.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes a minus only
        // Without this "+-5" would lose its plus and read as -5.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

NVLabel* gridLabel(const CoreTypes::LocalizableText& text,
                   const std::optional<CoreTypes::LocalizableText>& help) {
    auto* label = new NVLabel(text, NVColors::textSecondary, NVTypography::subtitle());
    if (help) {
        label->setToolTip(qtText(*help));
    }
    return label;
}

QGridLayout* controlGrid() {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(qRound(NVSpacing::md));
    grid->setVerticalSpacing(qRound(NVSpacing::sm));
    // Both columns keep their natural width; what is left stays empty.
    grid->setColumnStretch(2, 1);
    return grid;
}

void addGridRow(QGridLayout* grid, QWidget* label, QWidget* control) {
    // An empty QGridLayout already counts one row, so the row count alone would leave row 0 blank.
    // The first call uses row 0; after it the grid has two items and one row, so the second uses
    // row 1.
    const int row = grid->count() == 0 ? 0 : grid->rowCount();
    if (auto* text = qobject_cast<QLabel*>(label)) {
        text->setBuddy(control);  // the label names the control for assistive technology
    }
    grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
}

QCheckBox* makeSwitch(const CoreTypes::LocalizableText& name) {
    auto* toggle = new QCheckBox;
    toggle->setAccessibleName(qtText(name));
    return toggle;
}

// MARK: Elided label

QSize ElidedLabel::minimumSizeHint() const {
    const QSize natural = NVLabel::minimumSizeHint();
    // Lets a layout squeeze the label to about four characters: with an average of 7 pixels, a 180
    // pixel text may shrink to 28, while a 20 pixel one keeps 20.
    return {std::min(natural.width(), 4 * fontMetrics().averageCharWidth()), natural.height()};
}

// Shortens only what is painted; `text()` stays whole. The cut is worked out at each paint, so a
// new width needs no other step.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

// MARK: Divider

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(qRound(NVMetrics::hairline));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DesignSystem::Views::nvColor(NVColors::separator, palette()));
}

// MARK: Pop-up menu

PopUpMenu::PopUpMenu(const CoreTypes::LocalizableText& name, std::function<void(int)> onChoose,
                     QWidget* parent)
    : QComboBox(parent) {
    setAccessibleName(qtText(name));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);  // not wheel focus: the wheel belongs to the pane
    connect(this, &QComboBox::activated, this,
            [onChoose = std::move(onChoose)](int index) { onChoose(index); });
}

QStringList PopUpMenu::texts() const {
    QStringList list;
    for (int i = 0; i < count(); ++i) {
        list << itemText(i);
    }
    return list;
}

// Refills only when the texts differ. Adding to an empty combo box selects the first entry by
// itself, so the index is set afterwards in either case; -1 leaves nothing selected.
void PopUpMenu::setChoices(const QStringList& texts, std::optional<int> current) {
    const QSignalBlocker quiet(this);
    if (texts != this->texts()) {
        clear();
        addItems(texts);
    }
    setCurrentIndex(current.value_or(-1));
}

namespace {

/// True when the wheel is not the widget's to take, as it has no focus; it
/// then goes on to what holds the widget, a pane that scrolls.
bool passWheelOn(const QWidget* widget, QWheelEvent* event) {
    if (widget->hasFocus()) {
        return false;
    }
    event->ignore();
    return true;
}

}  // namespace

void PopUpMenu::wheelEvent(QWheelEvent* event) {
    if (!passWheelOn(this, event)) {
        QComboBox::wheelEvent(event);
    }
}

// MARK: Segments

namespace {
// Dynamic property that holds the choice apart from the checked state, which Qt flips on a click
// before the handler runs.
constexpr const char* kChosen = "norvaneChosen";
}

Segments::Segments(const CoreTypes::LocalizableText& name, const QStringList& texts,
                   std::function<void(int)> onChoose, QWidget* parent)
    : QWidget(parent) {
    setAccessibleName(qtText(name));
    DesignSystem::Views::setAccessibleRole(this, QAccessible::Grouping);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(false);  // choosing is ours: a click only reports
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QToolButton;
        button->setText(texts[i]);
        button->setAccessibleName(texts[i]);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group_->addButton(button, i);
        row->addWidget(button);
    }
    connect(group_, &QButtonGroup::idClicked, this,
            [this, onChoose = std::move(onChoose)](int index) {
                // The model decides; until it has, the old choice stays.
                const auto before = chosen();
                // With segment 0 chosen and 2 clicked, both are checked by now; this unchecks 2
                // again. It must come before `onChoose`, which may call `setChosen(2)` itself and
                // would have that undone by a later restore.
                setChosen(before);
                onChoose(index);
            });
    applyColors();
}

int Segments::count() const {
    return static_cast<int>(group_->buttons().size());
}

QToolButton* Segments::segment(int index) const {
    return static_cast<QToolButton*>(group_->button(index));
}

std::optional<int> Segments::chosen() const {
    for (int i = 0; i < count(); ++i) {
        if (segment(i)->property(kChosen).toBool()) {
            return i;
        }
    }
    return std::nullopt;
}

void Segments::setChosen(std::optional<int> index) {
    for (int i = 0; i < count(); ++i) {
        const QSignalBlocker quiet(segment(i));
        segment(i)->setChecked(index == i);
        segment(i)->setProperty(kChosen, index == i);
    }
    applyColors();
}

void Segments::applyColors() {
    for (int i = 0; i < count(); ++i) {
        auto* button = segment(i);
        QPalette colors;  // sets nothing: everything is inherited
        if (button->property(kChosen).toBool()) {
            colors.setColor(QPalette::Button, nvColor(NVColors::accent, palette()));
            colors.setColor(QPalette::ButtonText, nvColor(NVColors::textOnAccent, palette()));
        }
        button->setPalette(colors);
    }
}

void Segments::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

// MARK: Number field

NumberField::NumberField(const CoreTypes::LocalizableText& name,
                         std::function<void(QString)> onCommit, QWidget* parent)
    : QLineEdit(parent) {
    setAccessibleName(qtText(name));
    setFixedWidth(qRound(NVMetrics::sizeFieldWidth));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this,
            [this, onCommit = std::move(onCommit)] { onCommit(text()); });
}

// With "25" typed over 1920, a model update leaves "25" alone. A commit does not clear the
// modified mark, so the field ignores further values here until `resetTo` is called.
void NumberField::showValue(std::int64_t value) {
    if (isModified()) {
        return;  // typed and not yet committed: Return or leaving the field will
    }
    resetTo(value);
}

void NumberField::resetTo(std::int64_t value) {
    const QString shown = QString::number(value);  // digits only, never grouped
    if (text() != shown) {
        setText(shown);
    }
    // `setText` clears the mark itself; this covers text typed away and back to the same digits.
    setModified(false);
}

// MARK: Slider

ReleaseSlider::ReleaseSlider(std::function<void(int, int)> onRelease, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), onRelease_(std::move(onRelease)) {
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(10);
    setFocusPolicy(Qt::StrongFocus);
    // Three sources move the value. `showValue` is silent, a held mouse waits for the release, and
    // a key or wheel step reports at once: from 40, one arrow key calls `onRelease_(40, 41)`.
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        if (!showing_ && !held_) {
            finish(value);
        }
    });
}

void ReleaseSlider::showValue(int value) {
    showing_ = true;
    setValue(value);
    showing_ = false;
    // Read back because `setValue` clamps to the range: 130 is stored as 100.
    settled_ = this->value();
}

void ReleaseSlider::finish(int value) {
    const int before = settled_;
    // Updated before the callback, so a `showValue` made inside it is not overwritten.
    settled_ = value;
    onRelease_(before, value);
}

void ReleaseSlider::mousePressEvent(QMouseEvent* event) {
    held_ = true;
    QSlider::mousePressEvent(event);
}

void ReleaseSlider::mouseReleaseEvent(QMouseEvent* event) {
    // The base class settles the final value first. A drag from 40 to 70 then reports once, as
    // (40, 70); a press that moves nothing reports (40, 40).
    QSlider::mouseReleaseEvent(event);
    if (held_) {
        held_ = false;
        finish(value());
    }
}

void ReleaseSlider::wheelEvent(QWheelEvent* event) {
    if (!passWheelOn(this, event)) {
        QSlider::wheelEvent(event);
    }
}

// MARK: Sections

QWidget* sectionCard(const CoreTypes::LocalizableText& title, std::string_view icon,
                     QWidget* content, QWidget* host) {
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(NVSpacing::sm));
    column->addWidget(
        new DesignSystem::Views::NVSectionHeader(title, std::nullopt, std::string(icon)));
    auto* card = DesignSystem::Views::nvCard(content, DesignSystem::NVRadius::card);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(card);
    DesignSystem::Views::liftControlsOnCard(content);
    return card;
}

// MARK: Menus

void clearMenu(QMenu* menu) {
    // `actions()` returns a copy of the list, so removing from the menu does not disturb the loop.
    // Deletion is put off because the clearing may come from one of these actions while it is
    // being triggered.
    for (QAction* action : menu->actions()) {
        menu->removeAction(action);
        action->deleteLater();
    }
}

QAction* addMenuEntry(QMenu* menu, const CoreTypes::LocalizableText& title, std::string_view symbol,
                      std::function<void()> run, NVColors tint) {
    auto* action =
        new QAction(DesignSystem::Views::symbolIcon(
                        symbol, DesignSystem::Views::nvColor(tint, menu->palette())),
                    DesignSystem::Views::nvMenuText(DesignSystem::Views::qtText(title)), menu);
    QObject::connect(action, &QAction::triggered, menu, std::move(run));
    menu->addAction(action);
    return action;
}

// MARK: Keyboard order

namespace {

void collect(QLayout* layout, QList<QWidget*>& out);

void collect(QWidget* widget, QList<QWidget*>& out) {
    // A widget comes before what it holds, so the contents of a box follow it without a gap;
    // `moveFocusNear` relies on this.
    out << widget;
    // Only through layouts: a control's own inner widgets are its business.
    if (widget->layout() != nullptr) {
        collect(widget->layout(), out);
    }
}

void collect(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            collect(widget, out);
        } else if (QLayout* inner = item->layout()) {
            collect(inner, out);
        }
    }
}

bool takesTab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

}  // namespace

// `root` itself is not in the list. A root laid out as A, a box with B and C, then D gives A, box,
// B, C, D.
QList<QWidget*> widgetsByLayout(QWidget* root) {
    QList<QWidget*> order;
    if (root->layout() != nullptr) {
        collect(root->layout(), order);
    }
    return order;
}

QList<QWidget*> tabStopsByLayout(QWidget* root) {
    QList<QWidget*> stops = widgetsByLayout(root);
    // Hidden and disabled widgets stay in, so that the order already holds when they come into
    // use.
    stops.removeIf([](const QWidget* widget) { return !takesTab(widget); });
    return stops;
}

void orderTabsByLayout(QWidget* root) {
    const QList<QWidget*> order = tabStopsByLayout(root);
    // Overlapping pairs chain the stops: A to B, then B to C.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

bool takesTabNow(const QWidget* widget) {
    return takesTab(widget) && widget->isVisible() && widget->isEnabled();
}

// Finds a new holder for the focus when `leaving` goes away, and returns false, with the focus
// untouched, when `leaving` is under no widget of the layout.
bool moveFocusNear(QWidget* root, QWidget* leaving) {
    const QList<QWidget*> order = widgetsByLayout(root);
    // Where it stands: itself, or the innermost box that still holds it
    // once it has been taken out of its layout.
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        // `isAncestorOf` is also true for the widget itself. The last match wins, and as boxes
        // come before their contents that is the innermost one.
        if (order[i]->isAncestorOf(leaving)) {
            at = i;
        }
    }
    if (at < 0) {
        return false;
    }
    QWidget* section = leaving;
    while (section->parentWidget() != nullptr && section->parentWidget() != root) {
        section = section->parentWidget();
    }
    const auto usable = [leaving](const QWidget* widget) {
        return takesTabNow(widget) && !leaving->isAncestorOf(widget);
    };
    const auto focus = [](QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        return true;
    };
    // While the section still stands, the focus stays in it: the next usable widget after
    // `leaving`, and failing that the section itself. Its contents are contiguous in `order`, so
    // the first widget outside ends the search.
    if (section != leaving && section->isVisible() && section->isEnabled()) {
        for (qsizetype i = at + 1; i < order.size() && section->isAncestorOf(order[i]); ++i) {
            if (usable(order[i])) {
                return focus(order[i]);
            }
        }
        return focus(section);
    }
    // With the section gone, the nearest usable widget after it is tried, then the nearest before,
    // then `root`. In A, leaving, B (disabled), C the choice is C, and with C hidden too it is A.
    for (qsizetype i = at + 1; i < order.size(); ++i) {
        if (usable(order[i])) {
            return focus(order[i]);
        }
    }
    for (qsizetype i = at - 1; i >= 0; --i) {
        if (usable(order[i])) {
            return focus(order[i]);
        }
    }
    return focus(root);
}

}  // namespace norvane::FeatureGroupDetail::Views
