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
class NVMenu : public QMenu {
public:
    explicit NVMenu(QWidget* parent = nullptr);

    /// Adds a line of text that does nothing.
    QAction* addInformation(const QString& text);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace norvane::DesignSystem::Views
