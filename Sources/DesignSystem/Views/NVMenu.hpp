#pragma once

#include <QtWidgets/QMenu>

namespace norvane::DesignSystem::Views {

/// A text as a menu shows it: `&` stays an ampersand instead of marking a
/// mnemonic.
QString nvMenuText(const QString& text);

/// A menu that reads on either palette: disabled entries are not etched
/// (their light shadow smears them on a dark palette), and information
/// lines, disabled entries that inform rather than command, are drawn in the
/// secondary text colour rather than the dimmed one.
///
/// A toggle with an icon shows a check beside its icon while it is on, in a
/// column of its own that every entry of the menu leaves room for (Qt would
/// only sink the icon into a faint frame). And while the menu is open, the
/// shortcut an enabled entry shows chooses that entry: Qt matches a menu's
/// shortcuts only through the menu bar or window the menu belongs to, which
/// a menu popped up on its own (a tray item's) has none of.
class NVMenu : public QMenu {
public:
    explicit NVMenu(QWidget* parent = nullptr);

    /// Adds a line of text that does nothing.
    QAction* addInformation(const QString& text);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] bool hasIconToggles() const;
};

}  // namespace norvane::DesignSystem::Views
