/*
 * Shows the selected group's name, shortcut, activation and save state, and turns clicks into
 * calls on the view model. The constructor builds the widgets, then watches four of the model's
 * values; each change runs the apply methods, which read the model again and redraw what depends
 * on it. Buttons do not change the display themselves: they ask the model, and the header follows
 * when a watched value changes. Renaming runs both ways between the inline editor and the model,
 * so a flag mutes the editor's callbacks while the header opens or cancels an edit itself.
 */
#include "FeatureGroupDetail/Views/GroupDetailHeader.hpp"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"
#include "FeatureGroupDetail/Views/GroupDetailControls.hpp"

namespace norvane::FeatureGroupDetail::Views {

using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVMotion;
using DesignSystem::NVSpacing;
using DesignSystem::NVStrings;
using namespace DesignSystem::Views;

namespace {

/// A symbol as tall as the font's capitals and the text beside it, in one
/// colour: a label with an icon.
QWidget* iconLabel(std::string_view symbol, const LocalizableText& title, NVColors color,
                   const QFont& font, NVSymbolView** icon = nullptr, NVLabel** label = nullptr) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(NVSpacing::xs));
    auto* symbolView = new NVSymbolView(symbol, color, std::round(QFontMetricsF(font).ascent()));
    auto* text = new NVLabel(title, color, font);
    row->addWidget(symbolView, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // Read as its text alone.
    setAccessibleHidden(symbolView);
    // Handed back for a caller that changes the icon or text later, as the save area does; the box
    // owns both through its layout.
    if (icon != nullptr) {
        *icon = symbolView;
    }
    if (label != nullptr) {
        *label = text;
    }
    return box;
}

// Installs the row on `host`, which must not have a layout yet, since a widget takes just one.
QHBoxLayout* bareRow(QWidget* host, double spacing) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(spacing));
    return row;
}

}  // namespace

// The order matters: applyIcons and the apply methods use the buttons and labels without null
// checks, so all of them are made first.
GroupDetailHeader::GroupDetailHeader(std::shared_ptr<GroupDetailViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(NVSpacing::sm));

    auto* first = new QHBoxLayout;
    nameRow_ = first;
    first->setSpacing(qRound(NVSpacing::md));
    nameEditor_ = new NVInlineEditor({}, GroupDetailStrings::groupNamePrompt(),
                                     GroupDetailStrings::groupNameLabel(), NVTypography::title(),
                                     [this](const QString& name) {
                                         // A muted editor must not rename: by then the draft may
                                         // already be another group, which would receive the old
                                         // group's text.
                                         if (!quiet_) {
                                             model_->renameDraft(name.toStdString());
                                         }
                                     });
    connect(nameEditor_, &NVInlineEditor::editingChanged, this, [this](bool editing) {
        if (quiet_) {
            return;
        }
        if (editing) {
            // The id lets applyDraft tell a change of the same group from a switch to another.
            // Without a draft there is no id, and applyDraft then leaves the edit alone.
            renaming_ = model_->draft() ? std::optional(model_->draft()->id) : std::nullopt;
        }
        model_->isRenamingGroup.set(editing);
    });
    first->addWidget(nameEditor_, 0, Qt::AlignVCenter);

    renameButton_ = new QToolButton;
    renameButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    renameButton_->setAutoRaise(true);
    renameButton_->setIconSize(QSize(qRound(NVMetrics::inlineIcon), qRound(NVMetrics::inlineIcon)));
    renameButton_->setFocusPolicy(Qt::StrongFocus);
    // The field is not opened here; applyRenaming does that when the model's renaming flag is set.
    connect(renameButton_, &QToolButton::clicked, this, [this] { model_->beginRenaming(); });
    first->addWidget(renameButton_, 0, Qt::AlignVCenter);
    // This stretch must stay the item right after the pencil: applyRenaming finds it by that
    // position.
    first->addStretch(1);
    first->addSpacing(qRound(NVSpacing::sm));
    first->addWidget(makeActivationControl(), 0, Qt::AlignVCenter);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(qRound(NVSpacing::lg));
    second->addWidget(makeHotkeyLabel(), 0, Qt::AlignVCenter);
    second->addWidget(makeSaveArea(), 1, Qt::AlignVCenter);
    column->addLayout(second);

    // Ctrl+S wherever focus is in the window, not only while Save shows.
    saveShortcut_ = new QShortcut(QKeySequence::Save, this);
    saveShortcut_->setContext(Qt::WindowShortcut);
    connect(saveShortcut_, &QShortcut::activated, this, [this] { saveWithPendingEdit(); });

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyIcons();
    // Runs once the rows are complete, because the order is read from the layouts.
    orderTabsByLayout(this);

    // The draft bears on all three: the name and shortcut, whether Activate is enabled, and
    // whether there are unsaved changes.
    draftWatch_ = model_->draft.observe([this](const auto&) {
        applyDraft();
        applyActivation(true);
        applySaveState(true);
    });
    // The name and shortcut come from the draft, so they need no redraw here.
    persistedWatch_ = model_->persistedSelection.observe([this](const auto&) {
        applyActivation(true);
        applySaveState(true);
    });
    engineWatch_ = model_->engineState.observe([this](const auto&) { applyActivation(true); });
    renamingWatch_ = model_->isRenamingGroup.observe([this](const auto&) { applyRenaming(); });
    // The first drawing, without fades. Passing false also takes applyActivation past its early
    // return: `activation_` already starts as `activate`, and without this pass all three
    // activation views would stay visible together.
    applyDraft();
    applyActivation(false);
    applySaveState(false);
}

// The three states share one row, and applyActivation leaves one of them visible; hidden widgets
// take no room in a layout, so the visible one fills the slot.
QWidget* GroupDetailHeader::makeActivationControl() {
    activationControl_ = new QWidget;
    auto* slot = bareRow(activationControl_, 0);

    switchingBox_ = new QWidget;
    auto* switching = bareRow(switchingBox_, NVSpacing::xs);
    progress_ = new QProgressBar;
    progress_->setRange(0, 0);  // indeterminate
    progress_->setTextVisible(false);
    progress_->setFixedSize(qRound(NVSpacing::xxl), qRound(NVSpacing::sm));
    setAccessibleHidden(progress_);
    auto* switchingText = new NVLabel(GroupDetailStrings::switching(), NVColors::textSecondary,
                                      NVTypography::subtitle());
    switching->addWidget(progress_, 0, Qt::AlignVCenter);
    switching->addWidget(switchingText, 0, Qt::AlignVCenter);
    slot->addWidget(switchingBox_);

    activeBox_ = new QWidget;
    auto* active = bareRow(activeBox_, NVSpacing::md);
    active->addWidget(iconLabel(NVIcons::groupActive, GroupDetailStrings::activeIndicator(),
                                NVColors::success, NVTypography::bodyEmphasized()),
                      0, Qt::AlignVCenter);
    deactivateButton_ = new QPushButton(qtText(GroupDetailStrings::deactivate()));
    // The lambda holds its own share of the model, so the model lives at least as long as this
    // connection.
    connect(deactivateButton_, &QPushButton::clicked, this,
            [model = model_] { model->deactivateActive(); });
    active->addWidget(deactivateButton_, 0, Qt::AlignVCenter);
    slot->addWidget(activeBox_);

    activateButton_ = new QPushButton(qtText(NVStrings::activate()));
    // The prominent button of the window.
    activateButton_->setDefault(true);
    connect(activateButton_, &QPushButton::clicked, this,
            [model = model_] { model->activateSelected(); });
    slot->addWidget(activateButton_);
    return activationControl_;
}

QWidget* GroupDetailHeader::makeHotkeyLabel() {
    hotkeyLabel_ = new QWidget;
    auto* row = bareRow(hotkeyLabel_, NVSpacing::xs);
    auto* title = new NVLabel(GroupDetailStrings::hotkeyLabel(), NVColors::textSecondary,
                              NVTypography::caption());
    hotkeyValue_ = new NVLabel(GroupDetailStrings::noHotkey(), NVColors::textTertiary,
                               NVTypography::caption());
    // On one baseline: the glyphs are in another font.
    row->addWidget(title, 0, Qt::AlignBaseline);
    row->addWidget(hotkeyValue_, 0, Qt::AlignBaseline);
    // One element: "Hotkey", with the shortcut as its value.
    setAccessibleHidden(title);
    setAccessibleHidden(hotkeyValue_);
    // applyDraft fills in the accessible name and description, as the shortcut can change with the
    // draft.
    setAccessibleRole(hotkeyLabel_, QAccessible::StaticText);
    return hotkeyLabel_;
}

QWidget* GroupDetailHeader::makeSaveArea() {
    saveArea_ = new QWidget;
    auto* row = bareRow(saveArea_, NVSpacing::lg);
    row->addWidget(
        iconLabel(NVIcons::success, GroupDetailStrings::allChangesSaved(), NVColors::textSecondary,
                  NVTypography::caption(), &saveStateIcon_, &saveState_),
        0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(qRound(NVSpacing::sm));

    // Revert and Save sit in a box of their own so that applySaveState can show or hide them
    // together.
    saveControls_ = new QWidget;
    auto* controls = bareRow(saveControls_, NVSpacing::sm);
    revertButton_ = new QPushButton(qtText(GroupDetailStrings::revert()));
    revertButton_->setFlat(true);
    connect(revertButton_, &QPushButton::clicked, this, [model = model_] { model->revertDraft(); });
    saveButton_ = new QPushButton(qtText(GroupDetailStrings::save()));
    connect(saveButton_, &QPushButton::clicked, this, [model = model_] { model->saveDraft(); });
    controls->addWidget(revertButton_);
    controls->addWidget(saveButton_);
    row->addWidget(saveControls_, 0, Qt::AlignVCenter);
    return saveArea_;
}

void GroupDetailHeader::saveWithPendingEdit() {
    // A field hands its value over when it loses focus; Ctrl+S takes it
    // from the field first, as a click on Save would.
    QWidget* focused = QApplication::focusWidget();
    // With no focus, or focus on something other than a line edit, the cast gives null and the
    // save follows directly. A field in another window keeps its edit.
    if (qobject_cast<QLineEdit*>(focused) != nullptr && focused->window() == window()) {
        // Committing may rebuild views and delete the field; the guarded pointer then reads null
        // instead of dangling.
        const QPointer<QWidget> field = focused;
        // The focus-out event is delivered before this call returns, so the typed value is handed
        // over before isDirty is asked below.
        field->clearFocus();
        if (field && field->isVisible() && field->isEnabled()) {
            // Focus returns to the field so that typing can go on after the save.
            field->setFocus(Qt::OtherFocusReason);
        } else if (field == nameEditor_->field()) {
            // The name's own field may be hidden once its edit has ended, so the editor around it
            // takes the focus.
            nameEditor_->setFocus(Qt::OtherFocusReason);
        }
    }
    if (model_->isDirty()) {
        model_->saveDraft();
    }
}

void GroupDetailHeader::applyDraft() {
    const auto& draft = model_->draft();
    // A change to the draft of the same group leaves the open edit as it is; a missing draft
    // counts as another group.
    if (nameEditor_->isEditing() && renaming_ && (!draft || draft->id != *renaming_)) {
        // Another group now: the old one's edit ends here, unsaid.
        quiet_ = true;
        // Muted, the cancel neither renames the new draft nor clears the model's renaming flag.
        // The applyRenaming call below then decides from the model whether an edit should be open.
        nameEditor_->cancel();
        quiet_ = false;
    }
    nameEditor_->setText(draft ? QString::fromStdString(draft->name) : QString());

    const auto description = model_->draftHotkeyDescription();
    if (description) {
        hotkeyValue_->setText(LocalizableText::verbatim(*description));
        hotkeyValue_->setFont(NVTypography::mono());
        hotkeyValue_->setColor(NVColors::text);
    } else {
        hotkeyValue_->setText(GroupDetailStrings::noHotkey());
        hotkeyValue_->setFont(NVTypography::caption());
        hotkeyValue_->setColor(NVColors::textTertiary);
    }
    hotkeyLabel_->setAccessibleName(qtText(GroupDetailStrings::hotkeyLabel()));
    // Read back from the label, so it has to follow the branches above.
    hotkeyLabel_->setAccessibleDescription(hotkeyValue_->text());
    // Needed even when renaming has not changed: a new name has a new width, and a draft that is
    // gone ends the edit.
    applyRenaming();
}

// An edit is wanted when the model's flag is set and there is a draft to rename. The row is laid
// out on each call; the editor is opened or closed just when its state differs. Closing is not
// muted, so the committed text reaches renameDraft.
void GroupDetailHeader::applyRenaming() {
    const bool wanted = model_->isRenamingGroup() && model_->draft().has_value();
    renameButton_->setVisible(!model_->isRenamingGroup());
    // The name at its own width, with the pencil beside it; the field while
    // editing takes the row up to the activation control.
    nameRow_->setStretchFactor(nameEditor_, wanted ? 1 : 0);
    // The editor is item 0 and the pencil item 1, so this is item 2, the stretch. While editing
    // the factors are 1 for the editor and 0 here; otherwise 0 and 1, which leaves the spare width
    // blank after the pencil.
    nameRow_->setStretch(nameRow_->indexOf(renameButton_) + 1, wanted ? 0 : 1);
    // The cap keeps the editor as narrow as the name it shows; QWIDGETSIZE_MAX is Qt's value for
    // no limit.
    nameEditor_->setMaximumWidth(wanted ? QWIDGETSIZE_MAX
                                        : nameEditor_->face()->sizeHint().width());
    // Also ends the round trip when the change began in the editor and it is already in the wanted
    // state.
    if (wanted == nameEditor_->isEditing()) {
        return;
    }
    if (wanted) {
        // Recorded here because the muted editingChanged handler returns before it would do so.
        renaming_ = model_->draft()->id;
        quiet_ = true;
        nameEditor_->setEditing(true);
        quiet_ = false;
    } else {
        // Ended elsewhere: what was typed is kept, as when the field loses
        // focus.
        nameEditor_->commit();
    }
}

// Busy is asked first, so a group that is active while the engine switches shows as switching.
void GroupDetailHeader::applyActivation(bool animated) {
    Activation shown = Activation::activate;
    if (model_->isBusy()) {
        shown = Activation::switching;
    } else if (model_->isSelectedGroupActive()) {
        shown = Activation::active;
    }
    // Stands before the early return, since a draft can come or go while the state shown stays the
    // same.
    activateButton_->setEnabled(model_->draft().has_value());
    // Keeps a change that leaves the state alone, such as typing a name, from starting the fade
    // again.
    if (shown == activation_ && animated) {
        return;
    }
    activation_ = shown;
    switchingBox_->setVisible(shown == Activation::switching);
    activeBox_->setVisible(shown == Activation::active);
    activateButton_->setVisible(shown == Activation::activate);
    if (animated) {
        fadeIn(activationControl_, activationMotion_);
    }
}

void GroupDetailHeader::applySaveState(bool animated) {
    const bool dirty = model_->isDirty();
    // An empty `dirtyShown_` equals neither true nor false, so the first call always draws. After
    // that, a second edit to a dirty draft finds true equal to true and stops here.
    if (dirtyShown_ == dirty) {
        return;
    }
    dirtyShown_ = dirty;
    saveState_->setText(dirty ? GroupDetailStrings::unsavedChanges()
                              : GroupDetailStrings::allChangesSaved());
    const NVColors color = dirty ? NVColors::warning : NVColors::textSecondary;
    saveState_->setColor(color);
    saveStateIcon_->setSymbol(dirty ? NVIcons::warning : NVIcons::success);
    saveStateIcon_->setColor(color);
    saveControls_->setVisible(dirty);
    if (animated) {
        fadeIn(saveArea_, saveMotion_);
    }
}

// Each caller passes its own `motion`, so the activation and save fades run independently, while a
// new fade of the same widget replaces the one under way.
void GroupDetailHeader::fadeIn(QWidget* widget, QPointer<QVariantAnimation>& motion) {
    if (motion) {
        motion->stop();
        motion->deleteLater();
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    // The widget owns the effect and deletes the one it had, which is why the callbacks below hold
    // theirs by guarded pointer.
    widget->setGraphicsEffect(effect);
    const QPointer<QGraphicsOpacityEffect> live = effect;
    motion = nvAnimation(widget, NVMotion::standard(), 0, 1, [live](qreal opacity) {
        if (live) {
            live->setOpacity(opacity);
        }
    });
    if (motion) {
        // When the fade is done the effect is removed, so the widget paints directly again. The
        // comparison keeps a late signal from removing the effect of a newer fade.
        connect(motion, &QVariantAnimation::finished, widget, [widget, live] {
            if (live && widget->graphicsEffect() == live) {
                widget->setGraphicsEffect(nullptr);
            }
        });
    } else {
        widget->setGraphicsEffect(nullptr);  // Reduce Motion: in place at once
    }
}

// The icons are made in a fixed colour taken from the palette, so they have to be made again when
// it changes.
void GroupDetailHeader::applyIcons() {
    const QPalette& colors = palette();
    renameButton_->setIcon(symbolIcon(NVIcons::rename, nvColor(NVColors::glyphSecondary, colors)));
    // Not drawn, as the button shows its icon alone; the accessible name and tooltip carry the
    // word.
    renameButton_->setText(qtText(NVStrings::rename()));
    renameButton_->setAccessibleName(qtText(NVStrings::rename()));
    renameButton_->setToolTip(qtText(NVStrings::rename()));
    deactivateButton_->setIcon(symbolIcon(NVIcons::dismiss, nvColor(NVColors::text, colors)));
    // The default button's text is drawn on the accent colour.
    activateButton_->setIcon(symbolIcon(NVIcons::activate, nvColor(NVColors::text, colors)));
}

void GroupDetailHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
    }
    QWidget::changeEvent(event);
}

}  // namespace norvane::FeatureGroupDetail::Views
