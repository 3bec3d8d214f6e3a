/*
 * Shows the custom draft as a foldable form and sends what the user changes back to the view
 * model. Data runs in a circle: a control's signal calls edit, which replaces the model's draft,
 * and the observer then calls refresh, which writes the draft into the controls. refresh must not
 * set off further edits, so it blocks signals or relies on ones that only a user's action emits.
 * The controls hold no state of their own that counts; the draft does, apart from whether the form
 * is open, which the disclosure button keeps. The small button classes paint themselves in the
 * design system's colours and describe themselves to assistive technology.
 */
#include "FeatureTemplatePicker/Views/CustomTemplateForm.hpp"

#include <QtCore/QSignalBlocker>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureTemplatePicker/TemplateFormat.hpp"

namespace norvane::FeatureTemplatePicker::Views {

using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVMotion;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
namespace DSV = DesignSystem::Views;

namespace {

// Marks the button for disclosureFactory. The button class declares no meta-object of its own, so
// the factory could not recognise it by class name.
constexpr const char* kDisclosure = "norvaneDisclosure";
constexpr qreal kChevron = 12;
// The gap between the rotation control's card and its segments. The segments' height and corner
// radius are reduced to match, so a change here carries through to all three.
constexpr int kSegmentInset = 2;

/// The section's header as a button that opens and closes it, its chevron
/// at the trailing edge so that the header lines up with the others.
class DisclosureButton final : public QAbstractButton {
public:
    explicit DisclosureButton(QWidget* header) {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setProperty(kDisclosure, true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        const int inset = qRound(NVSpacing::sm);
        row->setContentsMargins(inset, qRound(NVSpacing::xs), inset, qRound(NVSpacing::xs));
        row->setSpacing(qRound(NVSpacing::sm));
        // Without this the header would take the clicks that land on it, and the button beneath
        // would miss them.
        header->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The header's labels draw in the window's text role (their colour
        // tokens), not in the button text role a button hands down.
        header->setBackgroundRole(QPalette::Window);
        row->addWidget(header, 1);
        // Keeps room for the chevron, which is painted by paintEvent and is not a widget the
        // layout knows about.
        row->addSpacing(qRound(kChevron));
        connect(this, &QAbstractButton::toggled, this, [this](bool open) {
            turn_.animateTo(this, NVMotion::standard(), open ? 1.0 : 0.0);
            // The event names the state that changed, not its new value, so the flag is set when
            // closing too. A screen reader then asks state() whether the section is open.
            QAccessible::State changed;
            changed.expanded = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Level with the header's title line.
        const QFontMetricsF title(DSV::NVTypography::sectionTitle());
        // The chevron's centre, half its width in from the trailing inset. Moving the origin here
        // lets the symbol turn about its own middle.
        const QPointF centre(width() - NVSpacing::sm - kChevron / 2,
                             NVSpacing::xs + title.height() / 2);
        painter.translate(centre);
        // The animated value runs from 0 when closed to 1 when open, so the chevron ends a quarter
        // turn round and stands at 45 degrees halfway.
        painter.rotate(90 * turn_.value());
        DSV::paintSymbol(painter, QRectF(-kChevron / 2, -kChevron / 2, kChevron, kChevron),
                         NVIcons::disclosure, DSV::nvColor(NVColors::glyphSecondary, palette()));
        // The focus ring is given in the widget's own coordinates, so the shift and rotation must
        // be undone first.
        painter.resetTransform();
        if (hasFocus()) {
            DSV::paintFocusRing(painter, rect(), NVRadius::control, 1.0, palette());
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        // The focus ring is part of paintEvent, so gaining or losing focus needs a repaint.
        update();
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        update();
        QAbstractButton::focusOutEvent(event);
    }

private:
    DSV::NVAnimatedValue turn_{0};
};

/// Tells assistive technology that the button opens and closes a section,
/// and lets it press the button.
class DisclosureAccessible final : public DSV::NVAccessibleWidget {
public:
    explicit DisclosureAccessible(QAbstractButton* button)
        : DSV::NVAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = DSV::NVAccessibleWidget::state();
        // An interface can outlive its widget. An invalid state is passed on before button() is
        // used, which would be null by then.
        if (state.invalid) {
            return state;
        }
        state.expandable = true;
        state.expanded = button()->isChecked();
        return state;
    }
    // The press action comes first, ahead of whatever the base class offers.
    QStringList actionNames() const override {
        if (!isValid()) {
            return {};
        }
        return QStringList{pressAction()} + DSV::NVAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (!isValid()) {
            return;
        }
        if (name == pressAction()) {
            if (button()->isEnabled()) {
                // Goes through click so that the button toggles just as it does for the mouse, and
                // the form opens through the same signal.
                button()->click();
            }
            return;
        }
        DSV::NVAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the factory creates this interface for a QAbstractButton and nothing
    // else. Call it only while the interface is valid.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Qt asks this for every kind of object that needs an interface. A null answer passes the object
// on to the other factories, so ordinary buttons keep their usual behaviour; a returned interface
// then belongs to Qt.
QAccessibleInterface* disclosureFactory(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button != nullptr && button->property(kDisclosure).toBool()) {
        return new DisclosureAccessible(button);
    }
    return nullptr;
}

/// The form's one action, filled with the accent colour. It is never a
/// dialog's default button: Return in a field must not press it.
class ProminentButton final : public QPushButton {
public:
    explicit ProminentButton(const QString& title) : QPushButton(title) {
        // A push button inside a dialog is auto-default unless told otherwise, so both flags are
        // cleared.
        setAutoDefault(false);
        setDefault(false);
        setMinimumHeight(qRound(NVMetrics::controlHeight));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!isEnabled()) {
            QPushButton::paintEvent(event);  // the style's own disabled button
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = DSV::nvColor(NVColors::accent, palette());
        // Pressed is tested first, because the pointer is normally over the button while it is
        // held down.
        if (isDown()) {
            fill = fill.darker(115);
        } else if (underMouse()) {
            fill = fill.lighter(108);
        }
        painter.fillPath(DSV::nvShape(rect(), NVRadius::control), fill);
        const QColor label = DSV::nvColor(NVColors::textOnAccent, palette());
        painter.setPen(label);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            // The accent ring would vanish on the accent fill.
            QColor ring = label;
            ring.setAlphaF(0.7);
            painter.setPen(QPen(ring, NVMetrics::selectionStroke));
            // The ring sits 2 pixels inside the fill, and its radius is 2 smaller so that the two
            // corners stay parallel.
            painter.drawPath(DSV::nvInnerStrokeShape(
                rect().adjusted(2, 2, -2, -2), NVRadius::control - 2, NVMetrics::selectionStroke));
        }
    }
    // Measured from the text and the design metrics because paintEvent draws without the style's
    // margins.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2 * qRound(NVSpacing::md),
                     qRound(NVMetrics::controlHeight));
    }
};

/// One segment of the rotation control: its value, filled with the accent
/// while chosen.
class Segment final : public QAbstractButton {
public:
    explicit Segment(const QString& title) {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);  // repaints as the pointer comes and goes
        setFont(DSV::NVTypography::body());
    }

    // The lower bound on the width lets short values such as 0° take as much room as longer ones.
    // The height leaves out the card's inset above and below, so card and segments together come
    // to the control height.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(std::max(metrics.horizontalAdvance(text()) + 2 * qRound(NVSpacing::md),
                              qRound(NVMetrics::numberFieldWidth * 0.75)),
                     qRound(NVMetrics::controlHeight) - 2 * kSegmentInset);
    }

protected:
    // A segment paints the divider on its left edge, and only when neither it nor the one before
    // is chosen and it is not pressed or hovered. With 90° chosen and no pointer over the control,
    // the single divider is the one between 180° and 270°.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const qreal radius = NVRadius::control - kSegmentInset;
        if (isChecked()) {
            painter.fillPath(DSV::nvShape(bounds, radius),
                             DSV::nvColor(NVColors::accent, palette()));
        } else if (isDown() || underMouse()) {
            painter.fillPath(DSV::nvShape(bounds, radius),
                             DSV::nvColor(NVColors::surfaceRecessed, palette()));
        } else if (const auto* before = previous(); before != nullptr && !before->isChecked()) {
            // A divider between two segments that are not chosen.
            const qreal inset = bounds.height() / 4;
            painter.fillRect(QRectF(0, inset, NVMetrics::hairline, bounds.height() - 2 * inset),
                             DSV::nvColor(NVColors::separator, palette()));
        }
        NVColors tone = isChecked() ? NVColors::textOnAccent : NVColors::text;
        // Comes last, so a disabled segment is dimmed even when it is the chosen one.
        if (!isEnabled()) {
            tone = NVColors::textTertiary;
        }
        painter.setPen(DSV::nvColor(tone, palette()));
        painter.drawText(bounds, Qt::AlignCenter, text());
        if (hasFocus()) {
            DSV::paintFocusRing(painter, bounds, radius, 1.0, palette());
        }
    }
    void nextCheckState() override {
        setChecked(true);  // choosing a chosen segment keeps it chosen
    }
    // A divider belongs to the segment after it, so a segment that repainted itself alone would
    // leave its neighbour's divider out of date.
    void checkStateSet() override {
        if (parentWidget() != nullptr) {
            parentWidget()->update();  // the dividers beside it change
        }
    }

private:
    // Relies on the group listing its buttons in the order they were added, which is also their
    // order on screen. The first segment, or one without a group, has nothing before it.
    const QAbstractButton* previous() const {
        if (group() == nullptr) {
            return nullptr;
        }
        const auto buttons = group()->buttons();
        const auto at = buttons.indexOf(const_cast<Segment*>(this));
        return at > 0 ? buttons[at - 1] : nullptr;
    }
};

// Created without a parent: the caller must put the field in a layout that is installed on a
// widget, which then owns it.
QLineEdit* numberField(const LocalizableText& name, const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setFixedWidth(qRound(NVMetrics::numberFieldWidth));
    field->setAccessibleName(DSV::qtText(name));
    field->setPlaceholderText(placeholder);
    return field;
}

DSV::NVLabel* caption(LocalizableText text) {
    return new DSV::NVLabel(std::move(text), NVColors::textSecondary, DSV::NVTypography::caption());
}

/// A few controls side by side, centred on one line. A layout, not a
/// widget: the controls stay siblings of the row's label, which names them.
QHBoxLayout* line(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(NVSpacing::sm));
    for (auto* widget : widgets) {
        row->addWidget(widget, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width so that the controls stay together at the leading edge.
    row->addStretch();
    return row;
}

}  // namespace

// Finds the key for the resolution menu's current entry, with no range check and no trimming,
// unlike CustomTemplateDraft::dimension. Text that is not a whole number gives 0, which matches no
// entry, so "2560" selects that width if it is offered while an empty text or "25x" selects
// nothing.
std::int64_t CustomTemplateForm::menuWidth(const std::string& widthText) {
    std::string_view digits = widthText;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return 0;
    }
    // The text cannot be empty here, since at least one digit was found in it.
    return widthText.front() == '-' ? -value : value;
}

CustomTemplateForm::CustomTemplateForm(std::shared_ptr<TemplatePickerViewModel> viewModel,
                                       std::function<void()> action, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), action_(std::move(action)) {
    // The factory is installed for the whole process and not for one form, so it is done once
    // however many forms are created.
    static std::once_flag factory;
    std::call_once(factory, [] { QAccessible::installFactory(&disclosureFactory); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header =
        new DSV::NVSectionHeader(LocalizableText("Custom"),
                                 LocalizableText("Describe a display the catalogue doesn't have."),
                                 std::string(NVIcons::add));
    disclosure_ = new DisclosureButton(header);
    disclosure_->setAccessibleName(DSV::qtText(LocalizableText("Custom")));
    column->addWidget(disclosure_);
    // The button is the one place that says whether the form is open. Mouse, keyboard, assistive
    // technology and setExpanded all arrive here through its toggled signal.
    connect(disclosure_, &QAbstractButton::toggled, this, [this](bool open) { setExpanded(open); });

    fields_ = new QWidget;
    // Must come before the draft is observed, because refresh writes to controls that are created
    // there.
    buildFields();
    // Hidden explicitly to match the unchecked button. Otherwise the fields would appear together
    // with the form.
    fields_->hide();
    column->addWidget(fields_);

    draftConnection_ = viewModel_->customDraft.observe(
        [this](const CustomTemplateDraft& draft) { refresh(draft); });
    // Fills the controls from the draft the model already holds, which may carry earlier edits.
    refresh(viewModel_->customDraft());
}

void CustomTemplateForm::buildFields() {
    fields_->setFont(DSV::NVTypography::body());
    auto* content = new QVBoxLayout(fields_);
    const int inset = qRound(NVSpacing::sm);
    content->setContentsMargins(inset, inset, 0, 0);
    content->setSpacing(qRound(NVSpacing::md));

    form_ = new QFormLayout;
    form_->setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    form_->setFormAlignment(Qt::AlignLeading | Qt::AlignTop);
    form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form_->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form_->setHorizontalSpacing(qRound(NVSpacing::md));
    form_->setVerticalSpacing(qRound(NVSpacing::sm));
    // Each label is its control's buddy: on Linux a menu is announced by
    // the label that names it, whatever its own name says.
    const auto label = [](const char* text, QWidget* control) {
        auto* named =
            new DSV::NVLabel(LocalizableText(text), NVColors::text, DSV::NVTypography::body());
        named->setBuddy(control);
        return named;
    };

    name_ = new QLineEdit;
    name_->setPlaceholderText(DSV::qtText(LocalizableText("Optional")));
    name_->setAccessibleName(DSV::qtText(LocalizableText("Name")));
    form_->addRow(label("Name", name_), name_);
    // textEdited reports typing but not setText, so writing the draft back into a field does not
    // start another edit. The size and refresh rate fields depend on the same thing.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit([&](CustomTemplateDraft& d) { d.name = text.toStdString(); });
    });

    shape_ = new QComboBox;
    shape_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    shape_->setAccessibleName(DSV::qtText(LocalizableText("Shape")));
    shape_->addItem(DSV::qtText(LocalizableText("Custom")));
    for (const auto& shape : DisplayShape::common()) {
        shape_->addItem(QString::fromStdString(shape.label()));
    }
    form_->addRow(label("Shape", shape_), shape_);
    // Entry 0 is "Custom", so an entry's shape sits one place earlier in the table: entry 5 is
    // 16:9, at index 4. The activated signal comes from a user's pick and not from
    // setCurrentIndex.
    connect(shape_, &QComboBox::activated, this, [this](int index) {
        const auto& shapes = DisplayShape::common();
        chooseShape(index > 0 && index <= static_cast<int>(shapes.size())
                        ? std::optional(shapes[static_cast<std::size_t>(index - 1)])
                        : std::nullopt);
    });

    resolution_ = new QComboBox;
    resolution_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    resolution_->setAccessibleName(DSV::qtText(LocalizableText("Resolution")));
    form_->addRow(label("Resolution", resolution_), resolution_);
    connect(resolution_, &QComboBox::activated, this, [this](int index) {
        // The entry carries its width as data, stored by fillResolutions, so the label never has
        // to be parsed. setWidth then derives the height from the shape.
        const auto width = resolution_->itemData(index).toLongLong();
        edit([width](CustomTemplateDraft& d) { d.setWidth(width); });
    });

    width_ = numberField(LocalizableText("Width"), DSV::qtText(LocalizableText("Width")));
    height_ = numberField(LocalizableText("Height"), DSV::qtText(LocalizableText("Height")));
    auto* times = new DSV::NVLabel(LocalizableText::verbatim("\u00D7"), NVColors::textSecondary,
                                   DSV::NVTypography::body());
    form_->addRow(label("Size", width_),
                  line({width_, times, height_, caption(LocalizableText("pixels"))}));
    connect(width_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit([&](CustomTemplateDraft& d) { d.pixelWidthText = text.toStdString(); });
    });
    connect(height_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit([&](CustomTemplateDraft& d) { d.pixelHeightText = text.toStdString(); });
    });

    diagonal_ = new QComboBox;
    diagonal_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    diagonal_->setAccessibleName(DSV::qtText(LocalizableText("Screen Size")));
    // The exact number is kept as the entry's data. refresh finds the entry by that value, not by
    // the rounded label.
    for (const double inches : DisplayDiagonal::common()) {
        diagonal_->addItem(QString::fromStdString(TemplateFormat::inches(inches)), inches);
    }
    density_ = caption(LocalizableText::verbatim({}));
    auto* sizeColumn = new QVBoxLayout;
    sizeColumn->setContentsMargins(0, 0, 0, 0);
    sizeColumn->setSpacing(qRound(NVSpacing::xxs));
    sizeColumn->addWidget(diagonal_, 0, Qt::AlignLeading);
    sizeColumn->addWidget(density_);
    auto* sizeLabel = label("Screen Size", diagonal_);
    form_->addRow(sizeLabel, sizeColumn);
    // As high as the menu, so that it stays level with the menu when the
    // caption shows under it.
    sizeLabel->setFixedHeight(diagonal_->sizeHint().height());
    connect(diagonal_, &QComboBox::activated, this, [this](int index) {
        const double inches = diagonal_->itemData(index).toDouble();
        edit([inches](CustomTemplateDraft& d) { d.diagonalInches = inches; });
    });

    refresh_ = numberField(LocalizableText("Refresh Rate"), {});
    form_->addRow(label("Refresh Rate", refresh_),
                  line({refresh_, caption(LocalizableText::verbatim("Hz"))}));
    connect(refresh_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit([&](CustomTemplateDraft& d) { d.refreshRateText = text.toStdString(); });
    });

    hiDPI_ = new QCheckBox(DSV::qtText(LocalizableText("HiDPI (Retina)")));
    // Adds a row with nothing in the label column, which lines the check box up with the fields
    // above it.
    form_->setWidget(form_->rowCount(), QFormLayout::FieldRole, hiDPI_);
    // Unlike the signals used for the menus and text fields, toggled is also emitted when the code
    // sets the box, so refresh has to block it.
    connect(hiDPI_, &QCheckBox::toggled, this,
            [this](bool on) { edit([on](CustomTemplateDraft& d) { d.hiDPI = on; }); });

    auto* segments =
        new DSV::NVSurface(DesignSystem::NVSurfaceStyle::card, NVRadius::control, true);
    segments->setAccessibleName(DSV::qtText(LocalizableText("Rotation")));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(kSegmentInset, kSegmentInset, kSegmentInset, kSegmentInset);
    segmentRow->setSpacing(0);
    rotation_ = new QButtonGroup(segments);
    rotation_->setExclusive(true);
    for (const int degrees : CustomTemplateDraft::allowedRotations) {
        auto* segment = new Segment(QString::number(degrees) + QStringLiteral("\u00B0"));
        // The button's id is the angle itself, so a click reports degrees directly and refresh can
        // look a segment up by the draft's rotation.
        rotation_->addButton(segment, degrees);
        segmentRow->addWidget(segment);
    }
    // The form lets expanding fields grow; a fixed policy keeps the card as wide as its segments.
    segments->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // idClicked follows a click and not setChecked, so refresh can choose a segment without
    // blocking the group.
    connect(rotation_, &QButtonGroup::idClicked, this, [this](int degrees) {
        edit([degrees](CustomTemplateDraft& d) { d.rotation = degrees; });
    });
    DSV::setAccessibleRole(segments, QAccessible::Grouping);
    auto* rotationLabel = label("Rotation", segments);
    rotationLabel->setFixedHeight(segments->sizeHint().height());  // level with the segments
    form_->addRow(rotationLabel, segments);

    content->addLayout(form_);

    errorLine_ = new QWidget;
    auto* errorRow = new QHBoxLayout(errorLine_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(qRound(NVSpacing::xs));
    const QFontMetricsF captionMetrics(DSV::NVTypography::caption());
    errorRow->addWidget(new DSV::NVSymbolView(NVIcons::warning, NVColors::warning,
                                              std::round(captionMetrics.ascent())));
    errorLabel_ = new DSV::NVLabel(LocalizableText::verbatim({}), NVColors::warning,
                                   DSV::NVTypography::caption());
    errorLabel_->setWordWrap(true);
    errorRow->addWidget(errorLabel_, 1);
    content->addWidget(errorLine_);

    add_ = new ProminentButton(DSV::qtText(LocalizableText("Add Custom Display")));
    content->addWidget(add_, 0, Qt::AlignLeading);
    connect(add_, &QPushButton::clicked, this, [this] {
        // A copy: the action may delete this form.
        const auto action = action_;
        if (action) {
            action();
        }
    });
}

// Works on a copy and hands the whole draft back, so observers see the finished change and never a
// half-edited draft. The change runs before this returns, which is why callers may capture local
// variables by reference.
void CustomTemplateForm::edit(const std::function<void(CustomTemplateDraft&)>& change) {
    auto draft = viewModel_->customDraft();
    change(draft);
    viewModel_->setCustomDraft(std::move(draft));
}

// Picking a shape also picks a size: the first offered width of at least 2560, or the largest if
// none is that wide. For 16:9 that gives 2560 by 1440, whatever width was typed before. Picking
// "Custom" drops the shape and keeps the size texts.
void CustomTemplateForm::chooseShape(std::optional<DisplayShape> shape) {
    // The shape first, then the width: two changes, as a menu pick makes them.
    edit([&](CustomTemplateDraft& d) { d.setShape(shape); });
    if (!shape) {
        return;
    }
    const auto widths = shape->offeredWidths();
    if (widths.empty()) {
        return;
    }
    const auto wide = std::find_if(widths.begin(), widths.end(), [](int w) { return w > 2559; });
    const int width = wide != widths.end() ? *wide : widths.back();
    edit([width](CustomTemplateDraft& d) { d.setWidth(width); });
}

// refresh calls this for each change to the draft, even a typed letter, so the menu is rebuilt
// only when the shape differs. resolutionsFilled_ tells the first call apart, as an empty
// offeredFor_ would otherwise look like a menu already filled for no shape.
void CustomTemplateForm::fillResolutions(const std::optional<DisplayShape>& shape) {
    if (resolutionsFilled_ && offeredFor_ == shape) {
        return;
    }
    // Clearing and filling move the menu's current entry. Signals stay blocked meanwhile, and
    // refresh selects the right entry afterwards.
    const QSignalBlocker blocker(resolution_);
    resolution_->clear();
    if (shape) {
        for (const int width : shape->offeredWidths()) {
            resolution_->addItem(
                QString::fromStdString(pixelSizeText(width, shape->heightForWidth(width))),
                static_cast<qlonglong>(width));
        }
    }
    offeredFor_ = shape;
    resolutionsFilled_ = true;
}

// Writes the draft into the controls and is the only place that decides what is shown, enabled or
// hidden. It runs while the user is typing, so it must leave a control that already agrees
// undisturbed.
void CustomTemplateForm::refresh(const CustomTemplateDraft& draft) {
    const auto setText = [](QLineEdit* field, const std::string& text) {
        const QString wanted = QString::fromStdString(text);
        // Setting a field's text moves its cursor to the end. Skipping equal text keeps the cursor
        // in place when the user's own edit comes back round.
        if (field->text() != wanted) {
            const QSignalBlocker blocker(field);
            field->setText(wanted);
        }
    };
    setText(name_, draft.name);
    setText(width_, draft.pixelWidthText);
    setText(height_, draft.pixelHeightText);
    setText(refresh_, draft.refreshRateText);

    const auto& shapes = DisplayShape::common();
    // No shape, and a shape that is not in the table, both end up as "Custom", entry 0.
    const auto shapeAt =
        draft.shape() ? std::find(shapes.begin(), shapes.end(), *draft.shape()) : shapes.end();
    {
        const QSignalBlocker blocker(shape_);
        shape_->setCurrentIndex(
            shapeAt == shapes.end() ? 0 : static_cast<int>(shapeAt - shapes.begin()) + 1);
    }
    // The entries must match the draft's shape before one of them is selected below.
    fillResolutions(draft.shape());
    form_->setRowVisible(resolution_, draft.shape().has_value());
    {
        const QSignalBlocker blocker(resolution_);
        // findData gives -1 when the typed width is not offered, and index -1 leaves the menu with
        // nothing selected. The diagonal menu behaves the same way for an unlisted value.
        resolution_->setCurrentIndex(
            resolution_->findData(static_cast<qlonglong>(menuWidth(draft.pixelWidthText))));
    }
    {
        const QSignalBlocker blocker(diagonal_);
        diagonal_->setCurrentIndex(diagonal_->findData(draft.diagonalInches));
    }
    // The caption is hidden while the size does not read, so a density from an earlier size does
    // not linger. A value of 163.18 is shown as 163.
    const auto ppi = draft.pixelsPerInch();
    if (ppi) {
        density_->setText(LocalizableText("%lld pixels per inch",
                                          {static_cast<std::int64_t>(std::llround(*ppi))}));
    }
    density_->setVisible(ppi.has_value());
    {
        const QSignalBlocker blocker(hiDPI_);
        hiDPI_->setChecked(draft.hiDPI);
    }
    if (auto* segment = rotation_->button(draft.rotation)) {
        segment->setChecked(true);
    } else if (auto* checked = rotation_->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so the rule is lifted
        // for a moment to show a rotation that has no segment.
        rotation_->setExclusive(false);
        checked->setChecked(false);
        rotation_->setExclusive(true);
    }

    const auto error = draft.validationError();
    // An untouched form already fails validation because its size is empty. The message waits
    // until something is typed in either size field, while the add button is disabled from the
    // start.
    const bool typedASize = !draft.pixelWidthText.empty() || !draft.pixelHeightText.empty();
    if (error && typedASize) {
        errorLabel_->setText(TemplatePickerStrings::message(*error));
    }
    errorLine_->setVisible(error && typedASize);
    add_->setEnabled(!error);
}

bool CustomTemplateForm::isExpanded() const {
    return disclosure_->isChecked();
}

// Runs in two passes when the state changes: the first checks the button, whose signal calls back
// with the states equal, and the second moves the fields. Called with the state it already has, it
// goes straight to the second part.
void CustomTemplateForm::setExpanded(bool expanded) {
    if (disclosure_->isChecked() != expanded) {
        disclosure_->setChecked(expanded);  // comes back here through toggled
        return;
    }
    if (opening_) {
        // An animation stopped partway does not report that it finished, so the old direction's
        // closing step cannot hide or show the fields against the new one.
        opening_->stop();
    }
    // Starts from the height on screen, so reversing halfway carries on from there: fields at 120
    // pixels close from 120 and not from their full height.
    const int from = fields_->isVisible() ? fields_->height() : 0;
    const int to = expanded ? fields_->sizeHint().height() : 0;
    // The limit is set before the fields are shown, or they could appear at full height for a
    // moment.
    fields_->setMaximumHeight(from);
    fields_->show();
    const auto finish = [this, expanded] {
        // The limit is lifted at the end so that open fields can still grow, for instance when the
        // error line appears.
        fields_->setMaximumHeight(QWIDGETSIZE_MAX);
        fields_->setVisible(expanded);
    };
    opening_ = DSV::nvAnimation(this, NVMotion::standard(), from, to, [this](qreal height) {
        fields_->setMaximumHeight(qRound(height));
    });
    if (opening_) {
        connect(opening_, &QAbstractAnimation::finished, this, finish);
    } else {
        // With no animation to wait for, the final state is applied at once.
        finish();
    }
}

}  // namespace norvane::FeatureTemplatePicker::Views
