/*
 * Assembles the settings tabs and keeps them in step with one shared model. Clicks and tab changes
 * are written to the model; the view observes it and answers a notification by refreshing the
 * selected tab and both pages from it. Widgets are built once, in the constructors, and later
 * refreshes change only their values and visibility, apart from the problem rows, which come and
 * go. Construction order matters: a tab's rows must exist before its first refresh, and both tabs
 * before the view listens for tab changes.
 */
#include "Composition/Views/Settings/SettingsView.hpp"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <utility>

#include "Automation/Views/HotkeyRecorderView.hpp"
#include "Composition/Views/Settings/AdvancedSettingsTab.hpp"
#include "Composition/Views/Settings/SettingsProblemsSection.hpp"
#include "Composition/Views/Settings/SettingsRows.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"

namespace norvane::Composition::Views {

using CoreTypes::AppSettings;
using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVTypography;
using DesignSystem::Views::qtText;

namespace {

// These must match the order of the `addTab` calls in `SettingsView`, as both the tab choice and
// the icons go by index.
constexpr int kGeneralIndex = 0;
constexpr int kAdvancedIndex = 1;

}  // namespace

// MARK: General tab

GeneralSettingsTab::GeneralSettingsTab(std::shared_ptr<SettingsWindowModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // Only a holder of pointers: it goes away with the constructor, while the widgets live on
    // under this tab's layout.
    SettingsPage page;
    area_ = page.area;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);

    // Created without a parent; `addSections` below puts it into the page, which then owns it.
    behaviour_ = new SettingsSection;
    // `switchRow` also appends the switch to `switches_`, which is how `refresh` reaches it later.
    behaviour_->addRow(switchRow(
        LocalizableText("Open at login"), model_->binding(&AppSettings::launchAtLogin),
        LocalizableText("Your groups and shortcuts are ready before you sit down."), switches_));
    behaviour_->addRow(switchRow(LocalizableText("Show group name in the menu bar"),
                                 model_->binding(&AppSettings::showMenuBarLabel), std::nullopt,
                                 switches_));
    behaviour_->addRow(switchRow(
        LocalizableText("Confirm before switching groups"),
        model_->binding(&AppSettings::confirmBeforeSwitch),
        LocalizableText("Worth turning on when you drive this Mac remotely: a wrong switch "
                        "costs you the session."),
        switches_));

    keys_ = new SettingsSection;
    keys_->addRow(
        switchRow(LocalizableText("Brightness keys control the display under the pointer"),
                  model_->binding(&AppSettings::interceptBrightnessKeys),
                  LocalizableText("Needs accessibility permission, which macOS asks for in "
                                  "System Settings."),
                  switches_));
    const LocalizableText sleepTitle("Sleep all displays");
    // Not one of `switches_`, so `refresh` has to update it separately.
    recorder_ = new Automation::Views::HotkeyRecorderView(model_->sleepDisplaysHotkeyBinding());
    recorder_->recordButton()->setAccessibleName(qtText(sleepTitle));
    keys_->addRow(helpText(new SettingsRow(sleepTitle, recorder_),
                           LocalizableText("Works in any app, on any screen. Any key wakes them, "
                                           "and your arrangement is untouched.")));

    about_ = new SettingsSection;
    // Without a version the row is left out altogether, and the card starts with the update rows.
    if (const auto& version = model_->version()) {
        auto* value = new NVLabel(LocalizableText::verbatim(*version), NVColors::textSecondary,
                                  NVTypography::body());
        about_->addRow(new SettingsRow(LocalizableText("Version"), value));
    }
    // Holds the widget that stacks the row and its help text, so hiding it hides both.
    automaticChecksRow_ = switchRow(
        LocalizableText("Check for updates automatically"),
        model_->binding(&AppSettings::automaticUpdateChecks),
        LocalizableText("Asks the site once a day whether a newer version exists. Nothing is "
                        "downloaded or installed without you asking for it."),
        switches_);
    about_->addRow(automaticChecksRow_);
    checkForUpdates_ = new QPushButton(qtText(LocalizableText("Check for Updates\u2026")));
    connect(checkForUpdates_, &QPushButton::clicked, this, [this] { model_->checkForUpdates(); });
    // The button gets a row of its own with a stretch after it, so it keeps its natural width at
    // the leading edge instead of filling the card.
    checkForUpdatesRow_ = new QWidget;
    auto* buttonLine = new QHBoxLayout(checkForUpdatesRow_);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    buttonLine->addWidget(checkForUpdates_);
    buttonLine->addStretch(1);
    about_->addRow(checkForUpdatesRow_);

    problems_ = new SettingsProblemsSection;
    // `sections()` returns the member pointers as they are, so all four must have been created by
    // now.
    page.addSections(sections());
    // Fills in what construction leaves open: the visibility of the update rows, the problems and
    // the description of the record button.
    refresh();
}

// This order is also the order on the page.
std::vector<SettingsSection*> GeneralSettingsTab::sections() const {
    return {behaviour_, keys_, about_, problems_};
}

void GeneralSettingsTab::refresh() {
    for (SettingsSwitch* control : switches_) {
        control->refresh();
    }
    // Has to come before the description below, which is copied from the button's text.
    recorder_->refresh();
    // Assistive technology hears the row's title as the button's name, and
    // the shortcut the button shows as its description.
    recorder_->recordButton()->setAccessibleDescription(recorder_->recordButton()->text());
    const bool updates = model_->canCheckForUpdates();
    // Both update rows appear and vanish together. When there is no version row either, hiding
    // them leaves no shown row, and the whole section disappears.
    about_->setRowVisible(automaticChecksRow_, updates);
    about_->setRowVisible(checkForUpdatesRow_, updates);
    problems_->refresh(model_->problems());
}

// MARK: Frame

SettingsView::SettingsView(std::shared_ptr<SettingsWindowModel> model, QWidget* parent)
    : QTabWidget(parent), model_(std::move(model)) {
    setDocumentMode(true);
    DesignSystem::Views::exposeSelectedTab(tabBar());
    general_ = new GeneralSettingsTab(model_);
    addTab(general_, qtText(LocalizableText("General")));

    advanced_ = new AdvancedSettingsTab(model_);
    addTab(advanced_, qtText(LocalizableText("Advanced")));
    // Needs both tabs in place, since icons are set by tab index.
    tintIcons();

    // Connected only after the tabs are added: adding the first one to an empty tab widget makes
    // it current and emits `currentChanged(0)`, which would overwrite a stored choice of the
    // Advanced tab with General.
    tabChoice_ = connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        const SettingsTab tab =
            index == kAdvancedIndex ? SettingsTab::advanced : SettingsTab::general;
        // Only a real change reaches the model, so nobody hears of a no-op.
        if (model_->selectedTab.get() != tab) {
            // When the model itself switches to Advanced, `refresh` sets index 1, this handler
            // runs, finds the model already at that tab and stops, so the two cannot chase each
            // other.
            model_->selectedTab.set(tab);
        }
    });
    observation_ = model_->observe([this] { refresh(); });
    // Brings the view to the model's present state, including the tab, without waiting for a
    // change.
    refresh();
}

SettingsView::~SettingsView() {
    // The tab widget's own teardown removes its pages, which changes the
    // current tab after this object's members are gone.
    disconnect(tabChoice_);
    // The model is shared and may outlive this view; its observer captures `this` and must not be
    // called after the view is gone.
    observation_.disconnect();
}

void SettingsView::refresh() {
    // Anything but Advanced shows General. Setting the index already shown emits nothing.
    setCurrentIndex(model_->selectedTab.get() == SettingsTab::advanced ? kAdvancedIndex
                                                                       : kGeneralIndex);
    general_->refresh();
    advanced_->refresh();
}

QScrollArea* SettingsView::advancedArea() const {
    return advanced_->scrollArea();
}

SettingsProblemsSection* SettingsView::advancedProblems() const {
    return advanced_->problems();
}

// The icons are made for a given colour, so a change of palette, such as from light to dark, needs
// new ones. The event still goes on to the base class.
void SettingsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        tintIcons();
    }
    QTabWidget::changeEvent(event);
}

void SettingsView::tintIcons() {
    // Taken from this widget's own palette, so it has to be read again on each call and not kept.
    const QColor color = DesignSystem::Views::nvColor(NVColors::textSecondary, palette());
    setTabIcon(kGeneralIndex, DesignSystem::Views::symbolIcon(NVIcons::settings, color));
    setTabIcon(kAdvancedIndex, DesignSystem::Views::symbolIcon(NVIcons::displayVirtual, color));
}

}  // namespace norvane::Composition::Views
