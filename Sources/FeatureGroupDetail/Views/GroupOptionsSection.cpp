/*
 * Shows and edits a group's symbol, hotkey and two switches in one card. Input goes from the
 * controls to the model, and the draft observer then runs `apply()`, which copies the draft back
 * into them, so the draft is what they follow. The symbol menu and the switches are made once and
 * updated; the hotkey control comes from a factory and is replaced when the hotkey differs from
 * the one it was built for. Without a draft the section shows a default symbol, both switches off
 * and no hotkey.
 */
#include "FeatureGroupDetail/Views/GroupOptionsSection.hpp"

#include <QtCore/QEvent>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyle>
#include <utility>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Model/KeyComboFormatter.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::KeyCombo;
using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using namespace DesignSystem::Views;

namespace {

// The key glyphs go in verbatim, as they are not text to translate. When the formatter gives none,
// the "no hotkey" wording stands in.
LocalizableText hotkeyText(const std::optional<KeyCombo>& combo) {
    if (auto glyphs = KeyComboFormatter::string(combo)) {
        return LocalizableText::verbatim(std::move(*glyphs));
    }
    return GroupDetailStrings::noHotkey();
}

}  // namespace

HotkeyLabel::HotkeyLabel(std::optional<KeyCombo> combo, QWidget* parent)
    : NVLabel(hotkeyText(combo), NVColors::textSecondary, NVTypography::mono(), parent) {}

// Reads the binding once and does not write to it, so the label is a snapshot. It keeps up because
// the section builds a new control when the hotkey changes. A binding without a getter reads as no
// hotkey.
QWidget* readOnlyHotkey(Binding<std::optional<KeyCombo>> binding) {
    return new HotkeyLabel(binding.get ? binding.get() : std::nullopt);
}

GroupOptionsSection::GroupOptionsSection(std::shared_ptr<GroupDetailViewModel> model,
                                         const GroupDetailEnvironment& environment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), recorder_(environment.hotkeyRecorder) {
    // Settled before `apply()` runs below, since that calls the factory.
    if (!recorder_) {
        recorder_ = readOnlyHotkey;
    }
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(qRound(NVSpacing::md));

    auto* grid = controlGrid();
    auto* menu = new PopUpMenu(GroupDetailStrings::symbolLabel(), [this](int index) {
        // Turns away -1, which Qt uses for "no entry".
        if (index >= 0 && index < symbolMenu_->count()) {
            model_->setSymbol(symbolMenu_->itemData(index).toString().toStdString());
        }
    });
    symbolMenu_ = menu;
    for (const auto symbol : GroupDetailViewModel::groupSymbols) {
        const QString name =
            QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
        // The entry has no visible text, so its name is stored as item data, where the menu's
        // callback and `apply()` look for it. The same name is given to screen readers and the
        // tooltip. `applySymbolIcons()` fills in the empty icon later.
        symbolMenu_->addItem(QIcon(), QString(), name);
        symbolMenu_->setItemData(symbolMenu_->count() - 1, name, Qt::AccessibleTextRole);
        symbolMenu_->setItemData(symbolMenu_->count() - 1, name, Qt::ToolTipRole);
    }
    addGridRow(grid, gridLabel(GroupDetailStrings::symbolLabel()), symbolMenu_);

    // A lasting holder in the grid, so that the hotkey control inside can be replaced without
    // touching the row.
    auto* slot = new QWidget;
    hotkeySlot_ = new QHBoxLayout(slot);
    hotkeySlot_->setContentsMargins(0, 0, 0, 0);
    addGridRow(grid, gridLabel(GroupDetailStrings::hotkeyLabel()), slot);
    slot->setAccessibleName(qtText(GroupDetailStrings::hotkeyLabel()));
    stack->addLayout(grid);

    stack->addWidget(new Divider);
    stack->addWidget(makeToggle(GroupDetailStrings::activateOnLaunch(),
                                GroupDetailStrings::activateOnLaunchDetail(), launchToggle_));
    stack->addWidget(makeToggle(GroupDetailStrings::includePhysical(),
                                GroupDetailStrings::includePhysicalDetail(), physicalToggle_));
    // `clicked` and not `toggled`: Qt does not emit it for `setChecked()`, so `apply()` can set
    // the boxes without writing back to the model. The boxes exist by now because `makeToggle()`
    // stored them through its reference parameter.
    connect(launchToggle_, &QCheckBox::clicked, this,
            [this](bool on) { model_->setActivateOnLaunch(on); });
    connect(physicalToggle_, &QCheckBox::clicked, this,
            [this](bool on) { model_->setIncludePhysicalDisplays(on); });

    sectionCard(GroupDetailStrings::optionsTitle(), NVIcons::settings, content, this);
    // Keeps the card from growing taller than its content asks for.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    applySymbolIcons();

    draftWatch_ = model_->draft.observe([this](const auto&) { apply(); });
    apply();
}

QWidget* GroupOptionsSection::makeToggle(const LocalizableText& title,
                                         const LocalizableText& detail, QCheckBox*& toggle) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(NVSpacing::xxs));
    toggle = new QCheckBox(qtText(title));
    toggle->setAccessibleDescription(qtText(detail));
    auto* caption = new NVLabel(detail, NVColors::textSecondary, NVTypography::caption());
    caption->setWordWrap(true);
    // The caption reads with the box, as its description.
    setAccessibleHidden(caption);
    // Under the title, not under the box.
    const QStyle* style = toggle->style();
    // The indent is the indicator's width plus the gap before the label. With 16 and 6 pixels, for
    // example, the caption starts 22 pixels in.
    caption->setContentsMargins(
        style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, toggle) +
            style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, toggle),
        0, 0, 0);
    column->addWidget(toggle);
    column->addWidget(caption);
    return box;
}

void GroupOptionsSection::apply() {
    const auto& draft = model_->draft();
    {
        // Setting the index from code would otherwise signal a change as if the user had chosen
        // it. A symbol that is not in the menu gives -1 from `findData()`, which leaves no entry
        // selected.
        const QSignalBlocker quiet(symbolMenu_);
        const std::string symbol = draft ? draft->symbol : std::string(NVIcons::display);
        symbolMenu_->setCurrentIndex(
            symbolMenu_->findData(QString::fromStdString(symbol), Qt::UserRole, Qt::MatchExactly));
    }
    launchToggle_->setChecked(draft && draft->activateOnLaunch);
    physicalToggle_->setChecked(draft && draft->includePhysicalDisplays);
    const std::optional<KeyCombo> hotkey = draft ? draft->hotkey : std::nullopt;
    // The outer optional says whether a control was built at all, the inner one for which hotkey.
    // On the first run it is empty, so a control is built even for no hotkey; on the next run with
    // no hotkey the two are equal and the control stays. Edits to other options thus leave a
    // recorder in use undisturbed.
    if (!builtFor_ || *builtFor_ != hotkey) {
        // Stored before building, because the fallback label in `buildHotkeyControl()` reads it.
        builtFor_ = hotkey;
        buildHotkeyControl();
    }
}

void GroupOptionsSection::buildHotkeyControl() {
    // The control may keep the binding, so it holds the model weakly and does not prolong its
    // life. Once the model is gone, reads give no hotkey and writes do nothing.
    std::weak_ptr<GroupDetailViewModel> weak = model_;
    Binding<std::optional<KeyCombo>> binding{
        [weak]() -> std::optional<KeyCombo> {
            const auto model = weak.lock();
            return model && model->draft() ? model->draft()->hotkey : std::nullopt;
        },
        [weak](std::optional<KeyCombo> combo) {
            if (const auto model = weak.lock()) {
                model->setHotkey(combo);
            }
        }};
    QWidget* made = recorder_(std::move(binding));
    // A factory may return null; a label then takes its place, so `made` can be used below without
    // a check.
    if (made == nullptr) {
        made = new HotkeyLabel(builtFor_.value_or(std::nullopt));
    }
    // The new control is in place and showing before the old one goes, so
    // that focus in the old one passes to it.
    QWidget* old = std::exchange(hotkeyControl_, made);
    hotkeySlot_->addWidget(made);
    made->show();
    if (old != nullptr) {
        // Later: the old control may be the one writing this change.
        hotkeySlot_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Qt puts a newly made widget at the end of the Tab order, which would place this control
    // after the switches that stand below it.
    orderTabsByLayout(this);
}

// Each entry's stored name selects its icon. The ink is fixed when the icon is drawn, so this runs
// once the menu is filled and again when the palette changes.
void GroupOptionsSection::applySymbolIcons() {
    const QColor ink = nvColor(NVColors::text, palette());
    for (int i = 0; i < symbolMenu_->count(); ++i) {
        symbolMenu_->setItemIcon(
            i, symbolIcon(symbolMenu_->itemData(i).toString().toStdString(), ink));
    }
}

void GroupOptionsSection::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applySymbolIcons();
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::FeatureGroupDetail::Views
