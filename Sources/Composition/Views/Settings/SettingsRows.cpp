/*
 * Builds the widgets a settings tab is composed of and keeps their layout consistent. A page
 * stacks sections in a scroll area; a section owns a card of rows and lays the whole card out
 * again whenever its rows or their visibility change, so the hairlines always match what is shown.
 * Visibility goes through the section, which records it in its own set. Switches read and write
 * the model through a binding: a click writes, and `refresh` only reads.
 */
#include "Composition/Views/Settings/SettingsRows.hpp"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <algorithm>
#include <utility>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::Composition::Views {

using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVTypography;
using DesignSystem::Views::qtText;

namespace {

// Dynamic property through which `helpTextOf` finds the label that `helpText` placed.
constexpr const char* kHelpLabel = "norvaneHelpLabel";

/// The line between two rows of a card.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(qRound(NVMetrics::hairline));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Looked up at each paint, so the line takes its colour from the palette in force at that
        // moment.
        painter.fillRect(rect(), DesignSystem::Views::nvColor(NVColors::separator, palette()));
    }
};

/// A page's content. A wrapped label asks for its height at its narrowest,
/// which summed over the page is far taller than the page at its real
/// width; the scroll area sizes the content by its height for the width
/// instead, so only the width is a minimum here.
class PageContent final : public QWidget {
public:
    [[nodiscard]] QSize minimumSizeHint() const override {
        return {QWidget::minimumSizeHint().width(), 0};
    }
};

}  // namespace

// MARK: Page

SettingsPage::SettingsPage()
    : area(new QScrollArea), content(new PageContent), column(new QVBoxLayout(content)) {
    // The layout is constructed on `content`, so the struct must go on declaring `content` before
    // `column`.
    const int padding = qRound(NVSpacing::lg);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(qRound(NVSpacing::lg));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content takes the page's width, and the height its wrapped text
    // needs at that width.
    area->setWidgetResizable(true);
    // The scroll area takes ownership of the content here. The area itself has no parent yet;
    // whoever builds the page has to place it in a layout.
    area->setWidget(content);
}

void SettingsPage::addSections(const std::vector<SettingsSection*>& sections) const {
    for (SettingsSection* section : sections) {
        column->addWidget(section);
    }
    // Takes up the spare height, which keeps the sections at the top. Meant for one call per page:
    // sections added by a second call would land below this stretch.
    column->addStretch(1);
}

// MARK: Section

SettingsSection::SettingsSection(std::optional<LocalizableText> header, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(qRound(NVSpacing::headerGap));
    if (header) {
        auto* title = new DesignSystem::Views::NVSectionHeader(std::move(*header));
        // Stays null when there is no header, which is what `headerLabel()` then returns.
        headerLabel_ = title->titleLabel();
        outer->addWidget(title);
    }
    auto* rows = new QWidget;
    // The rows' layout sits on the inner widget, inside the card, so the header is never touched
    // by a relayout.
    column_ = new QVBoxLayout(rows);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(qRound(NVSpacing::sm));
    outer->addWidget(DesignSystem::Views::nvCard(rows, NVRadius::card));
    DesignSystem::Views::liftControlsOnCard(rows);
    // Never taller than its size hint: the spare height of a page goes to the stretch at its end,
    // not into the cards.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Without rows there is nothing to draw; `relayout` shows the section once it has a visible
    // row.
    setVisible(false);
}

void SettingsSection::addRow(QWidget* row) {
    rows_.push_back(row);
    relayout();
}

void SettingsSection::setRowVisible(QWidget* row, bool visible) {
    // True when nothing would change: hiding a row already in the set (true == true), or showing
    // one that is not in it (false == false). Callers can thus repeat the call at every refresh
    // without a relayout.
    if (hidden_.contains(row) == !visible) {
        return;
    }
    if (visible) {
        hidden_.erase(row);
    } else {
        hidden_.insert(row);
    }
    relayout();
}

// Rows present in both lists stay the same widgets and keep their hidden state; only their
// position may change.
void SettingsSection::setRows(const std::vector<QWidget*>& rows) {
    for (QWidget* old : rows_) {
        if (std::find(rows.begin(), rows.end(), old) == rows.end()) {
            column_->removeWidget(old);
            // The set is keyed by address, so a deleted row must leave it: a later row allocated
            // at the same address would start out hidden.
            hidden_.erase(old);
            // Deleted at once, not when the event loop next runs, so pointers to the row are dead
            // when this returns.
            delete old;
        }
    }
    rows_ = rows;
    relayout();
}

// Rebuilds the card from `rows_` and `hidden_`. With rows A, B and C and B hidden, the column
// becomes A, B, line, C: B takes no room, and the line appears only when C, the second shown row,
// is reached.
void SettingsSection::relayout() {
    for (QWidget* line : hairlines_) {
        column_->removeWidget(line);
        delete line;
    }
    hairlines_.clear();
    for (QWidget* row : rows_) {
        // Only takes the row out of the layout; the widget lives on and is added again below in
        // its new place. A row not yet in the layout is left as it is.
        column_->removeWidget(row);
    }
    // Kept apart from the widgets' own visibility, which a row not yet
    // placed in the card does not tell.
    bool any = false;
    for (QWidget* row : rows_) {
        const bool shown = !hidden_.contains(row);
        if (shown) {
            if (any) {
                auto* line = new Hairline(column_->parentWidget());
                hairlines_.push_back(line);
                column_->addWidget(line);
            }
            any = true;
        }
        // Placed before it is shown: adding gives the row its parent, and a widget made visible
        // without one would open as a window of its own.
        column_->addWidget(row);
        row->setVisible(shown);
    }
    setVisible(any);
}

// MARK: Row

SettingsRow::SettingsRow(const LocalizableText& title, QWidget* control, QWidget* parent)
    : QWidget(parent),
      title_(new NVLabel(title, NVColors::text, NVTypography::body())),
      control_(control) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(qRound(NVSpacing::md));
    title_->setWordWrap(true);
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch gives the title all the width the control leaves, and a long title wraps within
    // it.
    line->addWidget(title_, 1, Qt::AlignVCenter);
    // A null control is allowed and gives a row with a title only.
    if (control_ != nullptr) {
        line->addWidget(control_, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    // A minimum, not a fixed height, so a title wrapped over several lines can make the row
    // taller.
    setMinimumHeight(qRound(NVMetrics::controlHeight));
}

QString SettingsRow::title() const {
    return title_->text();
}

// MARK: Help text

NVLabel* makeHelpLabel(const LocalizableText& text) {
    auto* label = new NVLabel(text, NVColors::textSecondary, NVTypography::caption());
    // Keeps Qt from guessing the format, so text that looks like markup is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The layout asks the label for its height at the width it gets, and the vertical policy
    // treats the hint as a floor, so the label can grow but is not squeezed.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QWidget* helpText(QWidget* row, const LocalizableText& text) {
    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(NVSpacing::xxs));
    column->addWidget(row);
    auto* label = makeHelpLabel(text);
    column->addWidget(label);
    // Set on the stack, not on `row`, so `helpTextOf` and `setRowVisible` both need the widget
    // returned here.
    stack->setProperty(kHelpLabel, QVariant::fromValue(static_cast<QObject*>(label)));
    return stack;
}

NVLabel* helpTextOf(const QWidget* row) {
    // A missing property reads as an invalid variant, which converts to a null pointer.
    return static_cast<NVLabel*>(row->property(kHelpLabel).value<QObject*>());
}

// MARK: Switch

SettingsSwitch::SettingsSwitch(SettingsWindowModel::Binding<bool> binding, QWidget* parent)
    : QCheckBox(parent), binding_(std::move(binding)) {
    // A click, never a toggle: setting the shown value must not write it.
    connect(this, &QCheckBox::clicked, this, [this](bool on) { binding_.set(on); });
    refresh();
}

void SettingsSwitch::refresh() {
    // `setChecked` does not emit `clicked`, so showing a value never comes back as a write.
    setChecked(binding_.get());
}

QWidget* switchRow(const LocalizableText& title, SettingsWindowModel::Binding<bool> binding,
                   const std::optional<LocalizableText>& help,
                   std::vector<SettingsSwitch*>& switches) {
    auto* control = new SettingsSwitch(std::move(binding));
    // The check box has no text of its own, as the title is a separate label, so it is given its
    // name here.
    control->setAccessibleName(qtText(title));
    // Recorded for either kind of row, so that the tab can refresh its switches in one loop. The
    // pointer does not own the switch.
    switches.push_back(control);
    auto* row = new SettingsRow(title, control);
    if (!help) {
        return row;
    }
    control->setAccessibleDescription(qtText(*help));
    return helpText(row, *help);
}

}  // namespace norvane::Composition::Views
