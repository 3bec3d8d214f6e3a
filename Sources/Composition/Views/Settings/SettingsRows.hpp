#pragma once

// The pieces the settings window's tabs are made of: a scrolling page, a
// card of rows, the rows themselves and the help text under a control.

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QWidget>
#include <optional>
#include <set>
#include <vector>

#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

class QScrollArea;
class QVBoxLayout;

namespace norvane::DesignSystem::Views {
class NVLabel;
}

namespace norvane::Composition::Views {

class SettingsSection;

/// A tab's page: a vertical scroll area whose content keeps the page's width,
/// so nothing scrolls sideways and wrapped text takes the height it needs.
/// Its sections go into `column`, top to bottom.
struct SettingsPage {
    SettingsPage();

    /// Puts `sections` into the column in order, the rest of the page empty.
    void addSections(const std::vector<SettingsSection*>& sections) const;

    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* column = nullptr;
};

/// A card of rows parted by hairlines, under an optional header. Hidden rows
/// take no hairline, and a section without a shown row is not drawn.
class SettingsSection : public QWidget {
public:
    explicit SettingsSection(std::optional<CoreTypes::LocalizableText> header = std::nullopt,
                             QWidget* parent = nullptr);

    void addRow(QWidget* row);
    void setRowVisible(QWidget* row, bool visible);
    /// Takes `rows` in their order; rows it held before and `rows` leaves out
    /// are deleted.
    void setRows(const std::vector<QWidget*>& rows);
    [[nodiscard]] const std::vector<QWidget*>& rows() const { return rows_; }
    /// The header's text; none without a header.
    [[nodiscard]] DesignSystem::Views::NVLabel* headerLabel() const { return headerLabel_; }

private:
    void relayout();

    DesignSystem::Views::NVLabel* headerLabel_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> rows_;
    std::vector<QWidget*> hairlines_;
    std::set<QWidget*> hidden_;
};

/// A row: its title leading, its control trailing.
class SettingsRow : public QWidget {
public:
    SettingsRow(const CoreTypes::LocalizableText& title, QWidget* control,
                QWidget* parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] DesignSystem::Views::NVLabel* titleLabel() const { return title_; }
    [[nodiscard]] QWidget* control() const { return control_; }

private:
    DesignSystem::Views::NVLabel* title_ = nullptr;
    QWidget* control_ = nullptr;
};

/// A caption under a row: plain text in the secondary colour, wrapped to the
/// width it is given and never cut.
DesignSystem::Views::NVLabel* makeHelpLabel(const CoreTypes::LocalizableText& text);

/// `row` with `text` under it, 2 apart. The returned widget stands for the
/// row in its section.
QWidget* helpText(QWidget* row, const CoreTypes::LocalizableText& text);
/// The help text under the row `helpText` made; null for a row without one.
DesignSystem::Views::NVLabel* helpTextOf(const QWidget* row);

/// A switch over one Boolean of the model. Only a click writes; `refresh`
/// shows the stored value again.
class SettingsSwitch : public QCheckBox {
public:
    explicit SettingsSwitch(SettingsWindowModel::Binding<bool> binding, QWidget* parent = nullptr);

    void refresh();

private:
    SettingsWindowModel::Binding<bool> binding_;
};

/// A row with a switch, named by the row's title and described by the help
/// text when there is one.
QWidget* switchRow(const CoreTypes::LocalizableText& title,
                   SettingsWindowModel::Binding<bool> binding,
                   const std::optional<CoreTypes::LocalizableText>& help,
                   std::vector<SettingsSwitch*>& switches);

}  // namespace norvane::Composition::Views
