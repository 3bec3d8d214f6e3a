/*
 * Builds a toolbar of three icon commands and keeps each one as a QAction shown by a QToolButton.
 * A click or the shortcut triggers the action, which runs the callback the owner passed in. The
 * action's enabled flag is the one record of whether undo or redo is available, and the owner has
 * to update it, since a press changes nothing here. Texts and icons are filled in after the
 * commands exist and again when the language or palette changes.
 */
#include "FeatureCanvas/Views/CanvasControlBar.hpp"

#include <QtCore/QEvent>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolButton>
#include <utility>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVAccessibility.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"

namespace norvane::FeatureCanvas::Views {

namespace DS = DesignSystem::Views;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;

namespace {

constexpr int kDividerHeight = 16;

/// The thin line between the history commands and Fit to Window.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedSize(qRound(NVMetrics::hairline), kDividerHeight);
        DS::setAccessibleHidden(this);
    }

protected:
    // The colour is looked up at paint time, so a repaint after a palette change needs no stored
    // colour refreshed.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), DS::nvColor(NVColors::separator, palette()));
    }
};

/// The symbol in the text colour, and dimmed to the tertiary colour while
/// its command is unavailable (the style's own dimming reads too faintly on
/// a dark window).
QIcon commandIcon(std::string_view symbol, const QPalette& palette) {
    // Both colours are fixed into the pixmaps from the palette given here, so an icon does not
    // follow a later palette change and has to be built again.
    QIcon icon = DS::symbolIcon(symbol, DS::nvColor(NVColors::text, palette));
    const QColor dimmed = DS::nvColor(NVColors::textTertiary, palette);
    // Eight dimmed pixmaps, four sizes at two pixel ratios, give QIcon a close match for the
    // Disabled mode. Without them it would derive a disabled look from the normal symbol.
    for (const qreal ratio : {1.0, 2.0}) {
        for (const int size : {16, 22, 24, 32}) {
            icon.addPixmap(DS::symbolPixmap(symbol, dimmed, size, ratio), QIcon::Disabled);
        }
    }
    return icon;
}

}  // namespace

CanvasControlBar::CanvasControlBar(bool canUndo, bool canRedo, std::function<void()> onUndo,
                                   std::function<void()> onRedo, std::function<void()> onFit,
                                   QWidget* parent)
    : NVSurface(DesignSystem::NVSurfaceStyle::floating, NVRadius::control, true, parent),
      undo_{CanvasStringKey::undo, NVIcons::undo},
      redo_{CanvasStringKey::redo, NVIcons::redo},
      fit_{CanvasStringKey::fitToWindow, NVIcons::fitToWindow} {
    auto* row = new QHBoxLayout(this);
    const int sides = qRound(NVSpacing::md);
    const int ends = qRound(NVSpacing::sm);
    row->setContentsMargins(sides, ends, sides, ends);
    row->setSpacing(qRound(NVSpacing::sm));

    // makeButton() fills in the action and button pointers, so these calls must come before the
    // layout loop and before the setters and apply methods below, which use the pointers
    // unchecked.
    makeButton(undo_, QKeySequence(Qt::CTRL | Qt::Key_Z), std::move(onUndo));
    makeButton(redo_, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), std::move(onRedo));
    divider_ = new Divider(this);
    makeButton(fit_, QKeySequence(Qt::CTRL | Qt::Key_0), std::move(onFit));
    for (QWidget* item : {static_cast<QWidget*>(undo_.button), static_cast<QWidget*>(redo_.button),
                          divider_, static_cast<QWidget*>(fit_.button)}) {
        row->addWidget(item, 0, Qt::AlignVCenter);
    }

    DS::setAccessibleRole(this, QAccessible::ToolBar);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCanUndo(canUndo);
    setCanRedo(canRedo);
    applyTexts();
    applyIcons();
}

// Expects a command whose text key and symbol are set but whose pointers are not. The action and
// the button are both children of the bar and are deleted with it.
void CanvasControlBar::makeButton(Command& command, const QKeySequence& shortcut,
                                  std::function<void()> perform) {
    command.action = new QAction(this);
    command.action->setShortcut(shortcut);
    command.action->setShortcutContext(Qt::WindowShortcut);
    connect(command.action, &QAction::triggered, this, [perform = std::move(perform)] {
        // An empty std::function throws when called, so a command without a callback does nothing
        // instead.
        if (perform) {
            perform();
        }
    });
    command.button = new QToolButton(this);
    command.button->setAutoRaise(true);
    command.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int side = qRound(NVMetrics::controlHeight);
    command.button->setFixedSize(side, side);
    const int icon = qRound(NVMetrics::inlineIcon);
    command.button->setIconSize(QSize(icon, icon));
    // The button shows the action and carries its shortcut: the action
    // belongs to the button, so the shortcut lives while the bar is shown.
    command.button->setDefaultAction(command.action);
}

// The button shows the action as its default action, so enabling or disabling the action changes
// the button and the shortcut together.
void CanvasControlBar::setCanUndo(bool canUndo) {
    undo_.action->setEnabled(canUndo);
}

void CanvasControlBar::setCanRedo(bool canRedo) {
    redo_.action->setEnabled(canRedo);
}

bool CanvasControlBar::canUndo() const {
    return undo_.action->isEnabled();
}

bool CanvasControlBar::canRedo() const {
    return redo_.action->isEnabled();
}

// Looks the strings up again on each call, which lets the same method serve construction and a
// language change.
void CanvasControlBar::applyTexts() {
    for (Command* command : {&undo_, &redo_, &fit_}) {
        const QString text = QString::fromStdString(CanvasStrings::text(command->text));
        command->action->setText(text);
        command->action->setToolTip(text);
        // The accessible name is a property of the button that the action does not supply, so it
        // is set separately.
        command->button->setAccessibleName(text);
    }
}

void CanvasControlBar::applyIcons() {
    for (Command* command : {&undo_, &redo_, &fit_}) {
        command->action->setIcon(commandIcon(command->symbol, palette()));
    }
}

// The base class gets the event in either case, after the commands have been refreshed, so its own
// handling is kept.
void CanvasControlBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyIcons();
    } else if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
    NVSurface::changeEvent(event);
}

}  // namespace norvane::FeatureCanvas::Views
