/*
 * Builds the card for choosing the extra dock mode and keeps its controls in step with the draft.
 * Control goes round in one direction: a click calls a setter on the model, and a change of the
 * draft or the topology runs `apply`, which reads everything back into the radios, toggles and
 * checkbox. `shownOptions_` and `displayToggles_` are parallel, index for index, and
 * `rebuildDisplayToggles` alone replaces them, so the loops over toggles may use one index for
 * both. `applyTexts` and `apply` need the controls to exist, which is why the constructor calls
 * them last.
 */
#include "FeatureGroupDetail/Views/ExtraDocksSection.hpp"

#include <QtCore/QEvent>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>
#include <utility>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::ExtraDockMode;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVSpacing;
using namespace DesignSystem::Views;

namespace {

// Gives the radios their order on the card. Each mode needs an entry: without one it would have no
// button, and `modeButton` would hand `apply` a null pointer.
constexpr std::array<ExtraDockMode, 3> kModes{ExtraDockMode::off, ExtraDockMode::allDisplays,
                                              ExtraDockMode::perDisplay};

CoreTypes::LocalizableText modeTitle(ExtraDockMode mode) {
    switch (mode) {
        case ExtraDockMode::off:
            return GroupDetailStrings::extraDocksOff();
        case ExtraDockMode::allDisplays:
            return GroupDetailStrings::extraDocksAll();
        case ExtraDockMode::perDisplay:
            return GroupDetailStrings::extraDocksPerDisplay();
    }
    return GroupDetailStrings::extraDocksOff();
}

}  // namespace

QString displayLabel(const ExtraDockDisplayOption& option) {
    QStringList qualifiers;
    if (option.position) {
        switch (*option.position) {
            case ExtraDockDisplayPosition::left:
                qualifiers << qtText(GroupDetailStrings::positionLeft());
                break;
            case ExtraDockDisplayPosition::center:
                qualifiers << qtText(GroupDetailStrings::positionCenter());
                break;
            case ExtraDockDisplayPosition::right:
                qualifiers << qtText(GroupDetailStrings::positionRight());
                break;
        }
    }
    if (!option.isConnected) {
        qualifiers << qtText(GroupDetailStrings::notConnectedSuffix());
    }
    const QString name = QString::fromStdString(option.name);
    if (qualifiers.isEmpty()) {
        return name;
    }
    return name + QStringLiteral(" (") + qualifiers.join(QStringLiteral(", ")) +
           QStringLiteral(")");
}

ExtraDocksSection::ExtraDocksSection(std::shared_ptr<GroupDetailViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(qRound(NVSpacing::md));

    modeGroup_ = new QWidget;
    setAccessibleRole(modeGroup_, QAccessible::Grouping);
    auto* radios = new QVBoxLayout(modeGroup_);
    radios->setContentsMargins(0, 0, 0, 0);
    radios->setSpacing(qRound(NVSpacing::sm));
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    for (const ExtraDockMode mode : kModes) {
        auto* button = new QRadioButton;
        // The mode's own value serves as the button id, so that `idClicked` can be cast straight
        // back to a mode. No mode may have the value -1, for which QButtonGroup picks an id
        // itself.
        modes_->addButton(button, static_cast<int>(mode));
        radios->addWidget(button);
    }
    // `idClicked`, like `clicked` below, comes from a click and not from `setChecked`, so `apply`
    // can set the controls without writing back into the draft.
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int mode) { model_->setExtraDockMode(static_cast<ExtraDockMode>(mode)); });
    stack->addWidget(modeGroup_);

    displayChoices_ = new QWidget;
    displayList_ = new QVBoxLayout(displayChoices_);
    displayList_->setContentsMargins(qRound(NVSpacing::lg), 0, 0, 0);
    displayList_->setSpacing(qRound(NVSpacing::sm));
    stack->addWidget(displayChoices_);

    stack->addWidget(new Divider);
    hideToggle_ = new QCheckBox;
    connect(hideToggle_, &QCheckBox::clicked, this,
            [this](bool on) { model_->setExtraDockHiddenOnNativeDisplay(on); });
    stack->addWidget(hideToggle_);

    sectionCard(GroupDetailStrings::extraDocksTitle(), NVIcons::dock, content, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    applyTexts();

    draftWatch_ = model_->draft.observe([this](const auto&) { apply(); });
    topologyWatch_ = model_->topology.observe([this](const auto&) { apply(); });
    apply();
}

QRadioButton* ExtraDocksSection::modeButton(ExtraDockMode mode) const {
    return static_cast<QRadioButton*>(modes_->button(static_cast<int>(mode)));
}

void ExtraDocksSection::apply() {
    const auto& draft = model_->draft();
    const auto mode = draft ? draft->extraDockSettings.mode : ExtraDockMode::off;
    modeButton(mode)->setChecked(true);
    // Tab stops at the chosen mode only; the arrow keys move among them, as
    // they leave it once a person has moved.
    for (const ExtraDockMode each : kModes) {
        QRadioButton* button = modeButton(each);
        button->setFocusPolicy(each == mode ? Qt::StrongFocus
                                            : Qt::FocusPolicy(Qt::StrongFocus & ~Qt::TabFocus));
    }

    const bool perDisplay = draft && mode == ExtraDockMode::perDisplay;
    // Outside per display the list is empty, so leaving that mode also clears the toggles: with
    // three shown, an empty list differs from `shownOptions_` and the rebuild makes none.
    const auto options =
        perDisplay ? model_->extraDockDisplayOptions() : std::vector<ExtraDockDisplayOption>{};
    // Rebuilds only on a real difference; otherwise a plain change of check mark would replace the
    // very toggle just clicked.
    if (options != shownOptions_) {
        rebuildDisplayToggles(options);
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
        const QSignalBlocker quiet(displayToggles_[i]);
        // `options` has entries only when `perDisplay` is true, which takes a draft, so `draft`
        // can be read here unchecked.
        displayToggles_[i]->setChecked(
            draft->extraDockSettings.enabledDisplays.contains(options[i].id));
    }
    displayChoices_->setVisible(perDisplay);

    hideToggle_->setChecked(draft ? draft->extraDockSettings.hideOnNativeDockDisplay : true);
    // A draft set to Off greys the toggle, but the line above still shows its stored choice.
    hideToggle_->setEnabled(!(draft && mode == ExtraDockMode::off));
}

void ExtraDocksSection::rebuildDisplayToggles(const std::vector<ExtraDockDisplayOption>& options) {
    // The new toggles are in place and showing before the old ones go, so
    // that focus in an old one passes to them.
    const std::vector<QCheckBox*> old = std::exchange(displayToggles_, {});
    shownOptions_ = options;
    for (const auto& option : options) {
        auto* toggle = new QCheckBox(nvMenuText(displayLabel(option)));
        // Captures the display's id and not its index, so a click names the right display whatever
        // its place in the list.
        connect(toggle, &QCheckBox::clicked, this,
                [this, ref = option.id](bool on) { model_->setExtraDockEnabled(on, ref); });
        displayList_->addWidget(toggle);
        toggle->show();
        displayToggles_.push_back(toggle);
    }
    for (QCheckBox* toggle : old) {
        // Later: the toggle may be the sender of the change.
        displayList_->removeWidget(toggle);
        // Deletion waits for the event loop; until then the toggle would stay on screen, outside
        // the layout.
        toggle->hide();
        toggle->deleteLater();
    }
    applyColors();
    // New widgets join the end of the window's tab chain, so without this Tab would reach the
    // toggles only after the hide toggle.
    orderTabsByLayout(this);
}

void ExtraDocksSection::applyTexts() {
    for (const ExtraDockMode mode : kModes) {
        modeButton(mode)->setText(qtText(modeTitle(mode)));
    }
    modeGroup_->setAccessibleName(qtText(GroupDetailStrings::extraDocksTitle()));
    hideToggle_->setText(qtText(GroupDetailStrings::hideOnNativeDockDisplay()));
    for (std::size_t i = 0; i < displayToggles_.size(); ++i) {
        displayToggles_[i]->setText(nvMenuText(displayLabel(shownOptions_[i])));
    }
}

void ExtraDocksSection::applyColors() {
    // A display that is not connected reads in the secondary colour.
    for (std::size_t i = 0; i < displayToggles_.size(); ++i) {
        QCheckBox* toggle = displayToggles_[i];
        QPalette colors;  // sets nothing: everything is inherited
        if (!shownOptions_[i].isConnected) {
            const QColor secondary = nvColor(NVColors::textSecondary, palette());
            // The disabled group is left out and stays inherited.
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                colors.setColor(group, QPalette::WindowText, secondary);
            }
        }
        toggle->setPalette(colors);
    }
}

void ExtraDocksSection::changeEvent(QEvent* event) {
    // The secondary colour is worked out from this card's palette, so it must be set again when
    // that changes. Setting a toggle's palette sends the event to the toggle, not here, so this
    // does not loop.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    } else if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::FeatureGroupDetail::Views
