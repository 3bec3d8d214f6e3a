/*
 * Shows one display of the group as a card: a header with name, state badges and actions, followed
 * by sections of controls that are created when a row first needs them. The constructor and
 * `setRow()` both end in `apply()`, which pushes `row_` into the header, rebuilds the menu if it
 * belongs to another display, updates the sections and finally matches the name editor to the
 * model. Renaming is shared state: the model's `renamingDisplayID` starts and ends the editor, and
 * the editor reports back through `editingChanged()`. Guards on both paths keep the two from
 * answering each other endlessly, and `switching_` silences the reports while the card changes
 * display.
 */
#include "FeatureGroupDetail/Views/DisplayRowView.hpp"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMenu.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/AttachedDisplayControls.hpp"
#include "FeatureGroupDetail/Views/DisplayGeometryControls.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"
#include "FeatureGroupDetail/Views/HardwareControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::LocalizableText;
using CoreTypes::Uuid;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVMotion;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::NVStrings;
using namespace DesignSystem::Views;

namespace {

/// The ellipsis button of a card: its menu opens on a press, and it draws
/// no menu arrow of its own.
class ActionsButton final : public QToolButton {
public:
    ActionsButton() {
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIconSize(QSize(qRound(NVMetrics::inlineIcon), qRound(NVMetrics::inlineIcon)));
    }

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override {
        QToolButton::initStyleOption(option);
        // The flag is cleared only in the option handed to the style; the button keeps its menu
        // and still opens it.
        option->features &= ~QStyleOptionToolButton::HasMenu;
    }
};

/// How far the inline editor sets its text in from its edge.
constexpr int kNameInset = 4;

/// A section of the card: a divider, then the controls.
QWidget* sectionBox(QWidget* content) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(NVSpacing::md));
    column->addWidget(new Divider);
    column->addWidget(content);
    // Hidden explicitly, so that adding the box to a visible card does not show it; `reveal()`
    // decides when it appears.
    box->hide();
    return box;
}

}  // namespace

DisplayRowView::DisplayRowView(std::shared_ptr<GroupDetailViewModel> model, DisplayRow row,
                               QWidget* parent)
    : QWidget(parent), model_(std::move(model)), row_(std::move(row)) {
    content_ = new QWidget;
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(qRound(NVSpacing::md));
    // The header takes index 0 of the stack, and the section positions count on it staying there.
    stack->addWidget(makeHeader());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(nvCard(content_, NVRadius::card));
    liftControlsOnCard(content_);
    // The card may shrink below its preferred height but does not grow past it, so spare room in a
    // list does not stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setAccessibleRole(this, QAccessible::Grouping);

    // Set up after the header, because the callback uses `editor_`.
    renamingWatch_ = model_->renamingDisplayID.observe([this](const auto&) { applyRenaming(); });
    // The first state is put in place without animation.
    apply(false);
}

QWidget* DisplayRowView::makeBadge(const LocalizableText& title, std::string_view symbol,
                                   NVColors tint) {
    auto* badge = new QWidget;
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(NVSpacing::xs));
    const QFont font = NVTypography::caption();
    // The symbol is as tall as the font's ascent, rounded to a whole number: an ascent of 10.6
    // gives 11.
    row->addWidget(new NVSymbolView(symbol, tint, std::round(QFontMetricsF(font).ascent())));
    auto* label = new NVLabel(title, tint, font);
    // `badgeTitles()` finds the label by this name.
    label->setObjectName(QStringLiteral("badgeTitle"));
    row->addWidget(label);
    return badge;
}

QWidget* DisplayRowView::makeHeader() {
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(qRound(NVSpacing::sm));

    icon_ = new NVSymbolView(row_.symbolName(), NVColors::glyphSecondary, NVMetrics::tileIcon);
    line->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(qRound(NVSpacing::xxs));
    // Both name widgets are built here and `apply()` shows one of them: the editor for a virtual
    // display, the elided label for a connected one. The card can thus change from one kind to the
    // other in place.
    editor_ = new NVInlineEditor({}, GroupDetailStrings::displayNamePrompt(),
                                 GroupDetailStrings::displayNameLabel(), NVTypography::itemTitle(),
                                 [this](const QString& name) {
                                     // The id is read when the name is committed, so the name goes
                                     // to the display that `row_` holds at that moment.
                                     if (const auto* id = row_.ref.virtualID()) {
                                         model_->setDisplayName(name.toStdString(), *id);
                                     }
                                 });
    connect(editor_, &NVInlineEditor::editingChanged, this,
            [this](bool editing) { editingChanged(editing); });
    titles->addWidget(editor_);
    nameLabel_ =
        new ElidedLabel(LocalizableText::verbatim({}), NVColors::text, NVTypography::itemTitle());
    titles->addWidget(nameLabel_);

    detailLine_ = new QWidget;
    auto* detail = new QHBoxLayout(detailLine_);
    detail->setContentsMargins(0, 0, 0, 0);
    // A little wider than the usual inline gap, so the headroom does not read as
    // part of the rate before it.
    detail->setSpacing(qRound(NVSpacing::sm));
    detail_ = new NVLabel(LocalizableText::verbatim({}), NVColors::textSecondary,
                          NVTypography::numeric());
    headroom_ = new NVLabel(LocalizableText::verbatim({}), NVColors::textSecondary,
                            NVTypography::numeric());
    detail->addWidget(detail_);
    detail->addWidget(headroom_);
    detail->addStretch();
    titles->addWidget(detailLine_);
    line->addLayout(titles, 1);
    line->addSpacing(qRound(NVSpacing::sm));

    auto* badges = new QHBoxLayout;
    badges->setSpacing(qRound(NVSpacing::sm));
    mainBadge_ = makeBadge(NVStrings::displayStateMain(), NVIcons::displayMain, NVColors::accent);
    asleepBadge_ =
        makeBadge(NVStrings::displayStateAsleep(), NVIcons::displayAsleep, NVColors::textSecondary);
    notConnectedBadge_ =
        makeBadge(GroupDetailStrings::notConnected(), NVIcons::info, NVColors::textSecondary);
    for (QWidget* badge : {mainBadge_, asleepBadge_, notConnectedBadge_}) {
        badges->addWidget(badge, 0, Qt::AlignVCenter);
    }
    line->addLayout(badges);

    mainButton_ = new QPushButton(qtText(GroupDetailStrings::setAsMain()));
    mainButton_->setFont(NVTypography::subtitle());
    // Reads `row_` at the click, so the button needs no new connection when the card gets another
    // row.
    connect(mainButton_, &QPushButton::clicked, this, [this] { model_->setMainDisplay(row_.ref); });
    line->addWidget(mainButton_, 0, Qt::AlignVCenter);

    auto* actions = new ActionsButton;
    actionsButton_ = actions;
    actionsButton_->setAccessibleName(qtText(GroupDetailStrings::displayActions()));
    actionsButton_->setToolTip(qtText(GroupDetailStrings::displayActions()));
    // The card is the menu's parent because `setMenu()` does not pass ownership to the button.
    menu_ = new NVMenu(this);
    actionsButton_->setMenu(menu_);
    line->addWidget(actionsButton_, 0, Qt::AlignVCenter);
    applyIcons();
    return header;
}

void DisplayRowView::setRow(DisplayRow row) {
    // A new row for the same display leaves a running edit alone. For another display the edit has
    // to end before `row_` changes: otherwise `applyRenaming()` could commit the old text under
    // the new display's id.
    if (row.ref != row_.ref && editor_->isEditing()) {
        // Another display now: the old one's edit ends here, without a word
        // to the model, which may be renaming it in another card.
        switching_ = true;
        editor_->cancel();
        switching_ = false;
    }
    row_ = std::move(row);
    apply(true);
}

QStringList DisplayRowView::badgeTitles() const {
    QStringList titles;
    for (QWidget* badge : {mainBadge_, asleepBadge_, notConnectedBadge_}) {
        // `isHidden()` reads the badge's own state, so the titles are right even while the card
        // itself is not on screen.
        if (!badge->isHidden()) {
            titles << badge->findChild<NVLabel*>(QStringLiteral("badgeTitle"))->text();
        }
    }
    return titles;
}

void DisplayRowView::apply(bool animated) {
    const auto* id = row_.ref.virtualID();
    const QString name = QString::fromStdString(row_.name);
    icon_->setSymbol(row_.symbolName());
    editor_->setText(name);
    // Only a virtual display has an id here, and only its name can be edited.
    editor_->setVisible(id != nullptr);
    nameLabel_->setText(LocalizableText::verbatim(row_.name));
    nameLabel_->setVisible(id == nullptr);

    detailLine_->setVisible(!row_.detail.empty());
    // Under an editable name the detail starts where the name's text does.
    detailLine_->layout()->setContentsMargins(id != nullptr ? kNameInset : 0, 0, 0, 0);
    detail_->setText(LocalizableText::verbatim(row_.detail));
    headroom_->setVisible(row_.headroom.has_value());
    if (row_.headroom) {
        headroom_->setText(GroupDetailStrings::headroom(*row_.headroom));
    }

    mainBadge_->setVisible(row_.isMain);
    asleepBadge_->setVisible(row_.isAsleep);
    notConnectedBadge_->setVisible(!row_.liveDisplayID);
    mainButton_->setVisible(!row_.isMain);

    setAccessibleName(name);
    setAccessibleDescription(qtText(row_.spokenKind()));

    const std::optional<Uuid> menuFor = id ? std::optional(*id) : std::nullopt;
    // There are two levels of optional: an empty outer one means that no menu has been built yet,
    // an empty inner one that the menu is for a connected display. With a single level, the first
    // row of a connected display would compare equal to "not built" and its menu would stay empty.
    if (!menuFor_ || *menuFor_ != menuFor) {
        menuFor_.emplace(menuFor);
        rebuildMenu();
    }
    applySections(animated);
    // Comes last, so that an edit starts with the new row's name already in the editor and the
    // editor shown.
    applyRenaming();
}

// Each section is created the first time a row needs it and is then reused. When a later row does
// not need it, the section is hidden but kept, and its controls are not given that row.
void DisplayRowView::applySections(bool animated) {
    auto* stack = static_cast<QVBoxLayout*>(content_->layout());
    if (row_.spec) {
        if (geometryControls_ == nullptr) {
            geometryControls_ = new DisplayGeometryControls(model_, *row_.spec);
            ensureBox(geometry_, 1, geometryControls_);
        } else {
            geometryControls_->setSpec(*row_.spec);
        }
    }
    reveal(geometry_, row_.spec.has_value(), animated);

    if (row_.offersAGroupMode()) {
        if (attachedControls_ == nullptr) {
            attachedControls_ = new AttachedDisplayControls(model_, row_);
            // Without a geometry box `indexOf()` gives -1, so the position is 0 and `ensureBox()`
            // raises it to 1. With the box at index 1 the position is 2. A geometry box made later
            // goes in at 1 and pushes this one down.
            ensureBox(attached_, stack->indexOf(geometry_.box) + 1, attachedControls_);
        } else {
            attachedControls_->setRow(row_);
        }
    }
    reveal(attached_, row_.offersAGroupMode(), animated);

    if (row_.liveDisplayID) {
        if (hardwareControls_ == nullptr) {
            hardwareControls_ = new HardwareControls(model_, *row_.liveDisplayID);
            // The hardware controls can change their content later, and the tab order has to
            // follow.
            hardwareControls_->onContentChanged = [this] { orderTabsByLayout(this); };
            // Appended at the end; the other two sections are inserted at places before it.
            ensureBox(hardware_, stack->count(), hardwareControls_);
        } else {
            hardwareControls_->setDisplayID(*row_.liveDisplayID);
        }
    }
    reveal(hardware_, row_.liveDisplayID.has_value(), animated);
}

void DisplayRowView::ensureBox(Section& section, int position, QWidget* content) {
    section.box = sectionBox(content);
    // Sections keep the card's order: geometry, connected display, hardware.
    auto* stack = static_cast<QVBoxLayout*>(content_->layout());
    // The lower limit of 1 keeps the header first, and since the header is in the stack the count
    // is never below that limit.
    stack->insertWidget(std::clamp(position, 1, stack->count()), section.box);
    // Qt puts new widgets at the end of the tab order, whatever their place in the layout, so the
    // order is set again.
    orderTabsByLayout(this);
}

void DisplayRowView::reveal(Section& section, bool shown, bool animated) {
    // A row update that leaves the section's state as it was returns here, and so does not restart
    // an animation that is still running.
    if (section.box == nullptr || section.shown == shown) {
        return;
    }
    section.shown = shown;
    if (section.motion) {
        // An animation stopped midway does not emit `finished`, so its settling step cannot undo
        // the new direction.
        section.motion->stop();
    }
    QWidget* box = section.box;
    // Lifts the height limit once the section is in place; a limit left behind would clip controls
    // that grow later. The values are captured by copy because this can run after `reveal()` has
    // returned.
    const auto settle = [box, shown] {
        box->setMaximumHeight(QWIDGETSIZE_MAX);
        box->setVisible(shown);
    };
    if (!animated) {
        settle();
        return;
    }
    // The section opens or closes from its top edge, clipped by its height.
    const int from = shown ? 0 : box->height();
    // Closing starts from the current height: a section stopped at 40 of 120 while opening closes
    // from 40 down to 0.
    const int to = shown ? box->sizeHint().height() : 0;
    // The limit is set before the box is shown, so an opening section does not appear at full
    // height first.
    box->setMaximumHeight(from);
    box->show();
    section.motion = nvAnimation(box, NVMotion::quick(), from, to,
                                 [box](qreal height) { box->setMaximumHeight(qRound(height)); });
    if (section.motion) {
        // With the box as context, the connection ends if the box is destroyed.
        connect(section.motion, &QVariantAnimation::finished, box, settle);
    } else {
        settle();  // Reduce Motion: in place at once
    }
}

void DisplayRowView::applyRenaming() {
    const auto* id = row_.ref.virtualID();
    const bool wanted = id != nullptr && model_->renamingDisplayID() == *id;
    // Ends the exchange between model and editor: when the editor's own change comes back through
    // the watch, both sides already agree.
    if (wanted == editor_->isEditing()) {
        return;
    }
    if (wanted) {
        editor_->setEditing(true);
    } else {
        // The rename moved on: what was typed is kept, as when the field
        // loses focus, whichever card hears of it first.
        editor_->commit();
    }
}

void DisplayRowView::editingChanged(bool editing) {
    const auto* id = row_.ref.virtualID();
    if (switching_ || id == nullptr) {
        return;
    }
    if (editing) {
        model_->beginRenamingDisplay(*id);
    } else if (model_->renamingDisplayID() == *id) {
        // Only this card's own rename ends: another card may have begun one.
        model_->renamingDisplayID.set(std::nullopt);
    }
}

void DisplayRowView::rebuildMenu() {
    // An entry may rebuild the menu from inside its own trigger.
    clearMenu(menu_);
    if (const auto* id = row_.ref.virtualID()) {
        // A copy, since `id` points into `row_`. The entries hold this id and the model
        // themselves, so they do not depend on the card, which may show another row or be gone
        // once a display is removed.
        const Uuid specID = *id;
        addMenuEntry(menu_, NVStrings::rename(), NVIcons::rename,
                     [model = model_, specID] { model->beginRenamingDisplay(specID); });
        menu_->addSeparator();
        addMenuEntry(menu_, GroupDetailStrings::duplicateDisplay(), NVIcons::duplicate,
                     [model = model_, specID] { model->duplicateDisplay(specID); });
        menu_->addSeparator();
        addMenuEntry(menu_, GroupDetailStrings::removeDisplay(), NVIcons::delete_,
                     [model = model_, specID] { model->removeDisplay(specID); });
    } else {
        menu_->addInformation(nvMenuText(qtText(GroupDetailStrings::attachedDisplayExplanation())));
        menu_->addSeparator();
        auto* stop =
            new QAction(nvMenuText(qtText(GroupDetailStrings::stopIncludingConnected())), menu_);
        connect(stop, &QAction::triggered, this, [model = model_] {
            // Without a draft the entry does nothing.
            if (model->draft()) {
                model->setIncludePhysicalDisplays(false);
            }
        });
        menu_->addAction(stop);
    }
}

// The symbol is drawn in a colour taken from the current palette, so it has to be made again
// whenever the palette changes.
void DisplayRowView::applyIcons() {
    actionsButton_->setIcon(
        symbolIcon(NVIcons::more, nvColor(NVColors::glyphSecondary, palette())));
}

void DisplayRowView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
        // Before the first `apply()` there is no menu to tint, and that call builds it with the
        // palette of the moment.
        if (menuFor_) {
            rebuildMenu();  // its symbols are tinted for the palette
        }
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::FeatureGroupDetail::Views
