#pragma once

// Small controls the editor's views share: grid labels, switches, pop-up
// menus and number fields that leave the scroll wheel to the pane, sliders
// that tell when a value is let go of, a divider, and keyboard order.

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Views/NVLabel.hpp"

class QButtonGroup;
class QMenu;

namespace norvane::FeatureGroupDetail::Views {

/// An integer as a person types it: optional spaces around an optional sign
/// and decimal digits. Anything else, or a number out of range, is none.
std::optional<std::int64_t> parseInteger(std::string_view text);

/// The left-hand text of a grid row, with its help as a tooltip.
DesignSystem::Views::NVLabel* gridLabel(const CoreTypes::LocalizableText& text,
                                        const std::optional<CoreTypes::LocalizableText>& help = {});

/// A grid with the editor's column and row gaps.
QGridLayout* controlGrid();

/// Adds a label and its control as the next row of `grid`, both to the
/// leading edge and centred on the row.
void addGridRow(QGridLayout* grid, QWidget* label, QWidget* control);

/// A switch without text of its own: its grid label names it.
QCheckBox* makeSwitch(const CoreTypes::LocalizableText& name);

/// A label on one line that shortens its text in the middle when it does
/// not fit.
class ElidedLabel final : public DesignSystem::Views::NVLabel {
public:
    using NVLabel::NVLabel;

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A thin line between the sections of a card, in the separator colour.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A pop-up menu of texts at its natural size. It takes the scroll wheel
/// only while it has focus, so scrolling the pane never changes a value.
/// `onChoose` hears the index a person picked; setting the choices from code
/// tells it nothing.
class PopUpMenu final : public QComboBox {
public:
    PopUpMenu(const CoreTypes::LocalizableText& name, std::function<void(int)> onChoose,
              QWidget* parent = nullptr);

    /// Replaces the entries only when they differ, so an open menu is left
    /// alone by a redraw that changes nothing, and selects `current` (none
    /// leaves nothing selected).
    void setChoices(const QStringList& texts, std::optional<int> current);
    [[nodiscard]] QStringList texts() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// A segmented control: a row of texts of which at most one is chosen, the
/// chosen one drawn in the accent colour. Named as a whole by `name`; each
/// segment is a button named by its text. `onChoose` hears the index a
/// person picked.
class Segments final : public QWidget {
public:
    Segments(const CoreTypes::LocalizableText& name, const QStringList& texts,
             std::function<void(int)> onChoose, QWidget* parent = nullptr);

    /// Chooses a segment (none: no segment) without telling anyone.
    void setChosen(std::optional<int> index);
    [[nodiscard]] std::optional<int> chosen() const;
    [[nodiscard]] QToolButton* segment(int index) const;
    [[nodiscard]] int count() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QButtonGroup* group_ = nullptr;
};

/// A number field 72 wide with its digits to the trailing edge. It hands
/// what was typed to `onCommit` on Return and when focus leaves it.
class NumberField final : public QLineEdit {
public:
    NumberField(const CoreTypes::LocalizableText& name, std::function<void(QString)> onCommit,
                QWidget* parent = nullptr);

    /// Shows `value`, unless something typed here waits to be committed.
    void showValue(std::int64_t value);
    /// Shows `value` whatever was typed (after a commit).
    void resetTo(std::int64_t value);
};

/// A 0 to 100 slider that tells `onRelease` the value at the end of each
/// change a person made, with the value it had before: a press of the mouse
/// ends at its release, and any other change (an arrow or page key, a
/// focused wheel step, assistive technology setting it) is one of its own.
/// It takes the scroll wheel only while focused.
class ReleaseSlider final : public QSlider {
public:
    explicit ReleaseSlider(std::function<void(int before, int after)> onRelease,
                           QWidget* parent = nullptr);

    /// Moves to `value` without telling anyone: a value from elsewhere.
    void showValue(int value);
    /// A mouse button is down on it.
    [[nodiscard]] bool isHeld() const { return held_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void finish(int value);

    std::function<void(int, int)> onRelease_;
    /// The value when no change is under way.
    int settled_ = 0;
    bool held_ = false;
    bool showing_ = false;
};

/// Lays out `host` as a section of the editor: the title with its icon,
/// over a card that holds `content`. Returns the card.
QWidget* sectionCard(const CoreTypes::LocalizableText& title, std::string_view icon,
                     QWidget* content, QWidget* host);

/// Empties a menu that is built afresh each time it opens. The old entries
/// are deleted later, since one of them may be the one running.
void clearMenu(QMenu* menu);
/// Adds an entry that runs `run`, with the symbol in `tint` of the menu's
/// palette.
QAction* addMenuEntry(QMenu* menu, const CoreTypes::LocalizableText& title, std::string_view symbol,
                      std::function<void()> run,
                      DesignSystem::NVColors tint = DesignSystem::NVColors::text);

/// Puts the widgets under `root` that take Tab in reading order: the order
/// in which its layouts hold them, depth first.
void orderTabsByLayout(QWidget* root);
/// The widgets under `root` that take Tab, in the order its layouts hold
/// them, depth first.
QList<QWidget*> tabStopsByLayout(QWidget* root);
/// Every widget under `root` in the order its layouts hold them, each before
/// what it holds.
QList<QWidget*> widgetsByLayout(QWidget* root);
/// Whether Tab would stop at `widget` now: it takes Tab, shows and works.
bool takesTabNow(const QWidget* widget);

/// Moves focus away from `leaving`, a control under `root` that is going
/// (hidden, disabled or replaced), to the nearest control that takes Tab:
/// the first after it within its section (the child of `root` that holds
/// it), else that section itself; when the section is what goes, the first
/// after it anywhere under `root`, else `root`. A replacement put in right
/// after the control, or into the box that held it, is what comes next.
/// False when `leaving` is not under `root`'s layouts.
bool moveFocusNear(QWidget* root, QWidget* leaving);

}  // namespace norvane::FeatureGroupDetail::Views
