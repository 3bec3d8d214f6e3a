/*
 * Builds the editor's right column once and then keeps it in step with the view model through four
 * observers. A draft change picks which page of the stack shows and then runs the row pass; a
 * topology change runs the row pass alone; the engine state enables or disables the capture
 * button; an alert swaps the banner. The banner's place depends on the page on show, so the page
 * is settled first and a live banner moves along when the page flips. The buttons call the model
 * or the picker callback and leave the widgets to the observers.
 */
#include "FeatureGroupDetail/Views/GroupDetailPane.hpp"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <algorithm>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"
#include "FeatureGroupDetail/Views/DisplayRowView.hpp"
#include "FeatureGroupDetail/Views/ExtraDocksSection.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"
#include "FeatureGroupDetail/Views/GroupOptionsSection.hpp"

namespace norvane::FeatureGroupDetail::Views {

using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVSpacing;
using DesignSystem::NVTransition;
using namespace DesignSystem::Views;

namespace {

// A null `host` gives a layout without an owner. The two banner slots are made that way, and
// `addLayout()` then hands each to the layout around it.
QVBoxLayout* column(QWidget* host, double spacing, int margin = 0) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(qRound(spacing));
    return layout;
}

/// The banner's way in and out: from the top with a fade (a fade alone
/// while motion is reduced, which the transition itself sees to).
NVTransition bannerTransition() {
    return NVTransition::move(NVTransition::Edge::top).fading();
}

}  // namespace

GroupDetailPane::GroupDetailPane(std::shared_ptr<GroupDetailViewModel> model,
                                 const GroupDetailEnvironment& environment,
                                 std::function<void(TemplatePickerPurpose)> openPicker,
                                 QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openPicker_(std::move(openPicker)) {
    // Branch A: only the alert (when there is one) over "No group selected".
    noSelection_ = new QWidget;
    auto* branchA = column(noSelection_, NVSpacing::sectionGap, qRound(NVSpacing::windowPadding));
    noSelectionBanner_ = column(nullptr, 0);
    branchA->addLayout(noSelectionBanner_);
    noSelectionState_ =
        new NVEmptyState(GroupDetailStrings::noSelectionTitle(),
                         GroupDetailStrings::noSelectionMessage(), std::string(NVIcons::group));
    // The stretch gives the empty state all the height that the banner slot above it leaves over.
    branchA->addWidget(noSelectionState_, 1);

    // Branch B: the scrolling column.
    scroll_ = new QScrollArea;
    // The content follows the viewport's width, which it needs because no horizontal bar could
    // bring anything wider into view.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(makeContent(environment));
    nvHardScrollEdge(scroll_);

    stack_ = new QStackedWidget;
    stack_->addWidget(noSelection_);
    stack_->addWidget(scroll_);
    auto* outer = column(this, 0);
    outer->addWidget(stack_);

    // One menu serves all the cards. It is filled anew in `menuForCard()` for each request.
    cardMenu_ = new NVMenu(this);

    // Registered only now because the callbacks use the widgets made above without checking them
    // for null.
    draftWatch_ = model_->draft.observe([this](const auto&) { applyDraft(); });
    topologyWatch_ = model_->topology.observe([this](const auto&) { applyRows(); });
    engineWatch_ = model_->engineState.observe([this](const auto&) { applyBusy(); });
    alertWatch_ = model_->alert.observe([this](const auto&) { applyAlert(true); });
    applyIcons();
    // The draft comes before the alert, so that a banner for an alert already present goes into
    // the slot of the right page. It also runs the row pass, which is why that has no call of its
    // own here. The alert is applied without motion, as it is not news to a pane just being made.
    applyDraft();
    applyBusy();
    applyAlert(false);
}

// Fills the members for the sections as it goes. The widgets are made without a parent; adding
// them to a layout installed on `content` gives them one.
QWidget* GroupDetailPane::makeContent(const GroupDetailEnvironment& environment) {
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = column(content, NVSpacing::sectionGap, qRound(NVSpacing::windowPadding));

    header_ = new GroupDetailHeader(model_);
    layout->addWidget(header_);
    contentBanner_ = column(nullptr, 0);
    layout->addLayout(contentBanner_);
    layout->addWidget(makeArrangementSection(environment));
    layout->addWidget(makeDisplaysSection());
    options_ = new GroupOptionsSection(model_, environment);
    layout->addWidget(options_);
    extraDocks_ = new ExtraDocksSection(model_);
    layout->addWidget(extraDocks_);
    // Takes the spare height, so that the sections stay together at the top of a tall window.
    layout->addStretch(1);
    return content;
}

QWidget* GroupDetailPane::makeArrangementSection(const GroupDetailEnvironment& environment) {
    auto* section = new QWidget;
    auto* layout = column(section, NVSpacing::sm);

    captureButton_ = new QPushButton(qtText(GroupDetailStrings::captureLayout()));
    captureButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(captureButton_, &QPushButton::clicked, this,
            [this] { model_->captureCurrentLayout(); });
    layout->addWidget(new NVSectionHeader(GroupDetailStrings::arrangementTitle(),
                                          GroupDetailStrings::arrangementSubtitle(),
                                          std::string(NVIcons::arrangement), captureButton_));

    seam_ = new ArrangementCanvasSeam(model_, environment);
    layout->addWidget(seam_);

    // Its visibility is set by `applyRowsOnce()`, from the number of rows.
    note_ = new NVLabel(GroupDetailStrings::nothingToArrange(), NVColors::textSecondary,
                        NVTypography::caption());
    note_->setWordWrap(true);
    layout->addWidget(note_);
    return section;
}

QWidget* GroupDetailPane::makeDisplaysSection() {
    auto* section = new QWidget;
    auto* layout = column(section, NVSpacing::sm);

    addDisplayButton_ = new QPushButton(qtText(GroupDetailStrings::addDisplay()));
    addDisplayButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(addDisplayButton_, &QPushButton::clicked, this,
            [this] { openPicker_(TemplatePickerPurpose::addToGroup); });
    layout->addWidget(new NVSectionHeader(GroupDetailStrings::displaysTitle(), std::nullopt,
                                          std::string(NVIcons::display), addDisplayButton_));

    // A second button for the same action, since this one belongs to the empty state and goes out
    // of sight with it. Both pass `addToGroup`, so a pick extends the selected group instead of
    // creating one.
    noDisplaysButton_ = new QPushButton(qtText(GroupDetailStrings::addDisplay()));
    connect(noDisplaysButton_, &QPushButton::clicked, this,
            [this] { openPicker_(TemplatePickerPurpose::addToGroup); });
    noDisplays_ = new NVEmptyState(GroupDetailStrings::noDisplaysTitle(),
                                   GroupDetailStrings::noDisplaysMessage(),
                                   std::string(NVIcons::displayVirtual), noDisplaysButton_);
    layout->addWidget(noDisplays_);

    // The cards have a box of their own so that they can be hidden together, and so that a card's
    // place in this layout matches its index in `cards_`.
    cardsBox_ = new QWidget;
    cardsLayout_ = column(cardsBox_, NVSpacing::sm);
    layout->addWidget(cardsBox_);
    return section;
}

void GroupDetailPane::applyDraft() {
    const bool hasDraft = model_->draft().has_value();
    QWidget* branch = hasDraft ? static_cast<QWidget*>(scroll_) : noSelection_;
    if (stack_->currentWidget() != branch) {
        // The switch comes first because `bannerSlot()` looks at the current page: asked any
        // earlier, it would name the slot being left.
        stack_->setCurrentWidget(branch);
        if (banner_ != nullptr) {
            // The alert stays in view, over whichever branch shows.
            bannerSlot()->addWidget(banner_);
        }
    }
    // Needed even when the page stays the same, as an edit to the draft can add or remove
    // displays.
    applyRows();
}

void GroupDetailPane::applyRows() {
    // Showing a card its new row can hide a section whose field then hands
    // its text to the model, which changes the draft and calls back in
    // here. The pass under way then stops and starts over with the rows as
    // they are now, so that no stale pass drops or shows a card.
    if (applyingRows_) {
        rowsChanged_ = true;
        return;
    }
    applyingRows_ = true;
    // The flag is cleared before each pass, so a call that arrives during the pass is still seen
    // at the end of the loop. With one such call the pass runs twice: the first stops early, the
    // second ends with the flag clear.
    do {
        rowsChanged_ = false;
        applyRowsOnce();
    } while (rowsChanged_);
    applyingRows_ = false;
}

// Matches cards to rows by position, not by display. With three cards and two rows, cards 0 and 1
// take the new rows and card 2 goes, even if the display removed was the first. With one card and
// three rows, card 0 is reused and two are added.
void GroupDetailPane::applyRowsOnce() {
    const auto rows = model_->displayRows();
    // With no rows the note and the empty state both show; with one, the note and its card; from
    // two on, only the cards.
    note_->setVisible(rows.size() <= 1);
    noDisplays_->setVisible(rows.empty());
    cardsBox_->setVisible(!rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < cards_.size()) {
            cards_[i]->setRow(rows[i]);
            if (rowsChanged_) {
                return;
            }
            continue;
        }
        auto* card = new DisplayRowView(model_, rows[i]);
        card->setContextMenuPolicy(Qt::CustomContextMenu);
        // Holding the bare `card` works because it is also the sender, so the connection ends with
        // it. The point arrives in the card's own coordinates, while `popup()` wants global ones.
        connect(card, &QWidget::customContextMenuRequested, this, [this, card](QPoint at) {
            if (auto* menu = menuForCard(card)) {
                menu->popup(card->mapToGlobal(at));
            }
        });
        cardsLayout_->addWidget(card);
        cards_.push_back(card);
    }
    // The flag is tested on each turn because `hide()` can set it, and `rows.size()` would then be
    // out of date.
    while (cards_.size() > rows.size() && !rowsChanged_) {
        // Out of the list before it hides, as hiding may call back in.
        DisplayRowView* card = cards_.back();
        cards_.pop_back();
        card->hide();
        // Later: the card may be the sender of the change that removed it.
        card->deleteLater();
    }
}

// The result is the shared menu, so it holds the right entry only until the next call. It is built
// from the row the card has now, since a card can be given another row.
NVMenu* GroupDetailPane::menuForCard(const DisplayRowView* card) {
    const auto* id = card->row().ref.virtualID();
    if (id == nullptr) {
        return nullptr;
    }
    clearMenu(cardMenu_);
    addMenuEntry(
        cardMenu_, GroupDetailStrings::removeDisplay(), NVIcons::delete_,
        [model = model_, specID = *id] { model->removeDisplay(specID); }, NVColors::danger);
    return cardMenu_;
}

void GroupDetailPane::applyBusy() {
    captureButton_->setEnabled(!model_->isBusy());
}

QVBoxLayout* GroupDetailPane::bannerSlot() const {
    // Asked for at each use and not stored, since the answer changes when `applyDraft()` switches
    // the page.
    return stack_->currentWidget() == scroll_ ? contentBanner_ : noSelectionBanner_;
}

void GroupDetailPane::applyAlert(bool animated) {
    const auto& alert = model_->alert();
    // An equal alert leaves the banner and its focus alone. At the start both sides are empty if
    // there is no alert, and nothing is made.
    if (alert == bannerAlert_) {
        return;
    }
    bannerAlert_ = alert;
    // A banner that goes while its button has focus hands focus on: to the
    // banner that replaces it, else to what follows it in the pane.
    QWidget* focused = QApplication::focusWidget();
    const QPointer<NVErrorBanner> going = banner_;
    const bool hadFocus = going && focused != nullptr && going->isAncestorOf(focused);
    // Reads `banner_` through `this` when it is called, not now: null after a plain dismissal, the
    // new banner after a replacement.
    const auto handOverFocus = [this, hadFocus, going] {
        if (!hadFocus || !going) {
            return;
        }
        const QList<QWidget*> stops =
            banner_ != nullptr ? tabStopsByLayout(banner_) : QList<QWidget*>{};
        const auto first = std::find_if(stops.begin(), stops.end(), takesTabNow);
        if (first != stops.end()) {
            (*first)->setFocus(Qt::OtherFocusReason);
        } else {
            // The slot is a nested layout, so its `parentWidget()` is the page around it. The old
            // banner marks the place to look near.
            moveFocusNear(bannerSlot()->parentWidget(), going);
        }
    };
    if (banner_ != nullptr) {
        NVErrorBanner* leaving = banner_;
        // Cleared before the old banner leaves, so that a page switch during its way out no longer
        // moves it.
        banner_ = nullptr;
        if (animated) {
            nvTransition(leaving, bannerTransition(), false, [leaving] { leaving->deleteLater(); });
        } else {
            leaving->hide();
            leaving->deleteLater();
        }
    }
    if (!alert) {
        handOverFocus();
        return;
    }
    // Stays empty for an alert that cannot be retried. Both callbacks hold the model itself and
    // not `this`, so they do not depend on the pane.
    std::function<void()> retry;
    if (alert->isRetryable) {
        retry = [model = model_] { model->retryFailedAction(); };
    }
    banner_ = new NVErrorBanner(alert->title, alert->message, alert->severity, std::move(retry),
                                [model = model_] { model->dismissAlert(); });
    // Index 0 puts the new banner above one that may still be leaving the same slot.
    bannerSlot()->insertWidget(0, banner_);
    if (animated) {
        nvTransition(banner_, bannerTransition(), true);
    } else {
        banner_->show();
    }
    // Last, because the new banner must be in its slot and coming into view before one of its
    // buttons can take focus.
    handOverFocus();
}

// The icons are drawn in a fixed colour when they are made, so `changeEvent()` calls this again
// for a new palette.
void GroupDetailPane::applyIcons() {
    const QColor ink = nvColor(NVColors::text, palette());
    captureButton_->setIcon(symbolIcon(NVIcons::refresh, ink));
    addDisplayButton_->setIcon(symbolIcon(NVIcons::add, ink));
}

void GroupDetailPane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
    }
    QWidget::changeEvent(event);
}

void GroupDetailPane::paintEvent(QPaintEvent*) {
    // Looks the colour up at each paint, so a palette change needs no stored state. Qt clips the
    // fill to the area that is due.
    QPainter(this).fillRect(rect(), nvColor(NVColors::background, palette()));
}

}  // namespace norvane::FeatureGroupDetail::Views
