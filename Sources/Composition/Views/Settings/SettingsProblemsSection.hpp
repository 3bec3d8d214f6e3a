#pragma once

#include <map>
#include <string>
#include <vector>

#include "Composition/Status/SettingsProblems.hpp"
#include "Composition/Views/Settings/SettingsRows.hpp"

namespace norvane::Composition::Views {

/// "Not working": one row per problem, each the warning symbol and the
/// problem's text. Ends both tabs; absent while nothing is wrong.
class SettingsProblemsSection final : public SettingsSection {
public:
    explicit SettingsProblemsSection(QWidget* parent = nullptr);

    /// Shows `items`, keeping the row of each problem still listed.
    void refresh(const std::vector<SettingsProblemItem>& items);
    /// The rows' texts, in order.
    [[nodiscard]] std::vector<QString> messages() const;

private:
    std::map<std::string, QWidget*> rowsByID_;
};

}  // namespace norvane::Composition::Views
