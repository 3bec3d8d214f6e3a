/*
 * Keeps a card of warning rows in step with a list of problems. A refresh matches the items by id
 * to the rows already held, rewrites the text of those, builds rows for new ids and hands the
 * whole list to `setRows`, which deletes the rest. A row carries its label in a dynamic property,
 * so its text can be read or changed without a widget class of its own.
 */
#include "Composition/Views/Settings/SettingsProblemsSection.hpp"

#include <QtWidgets/QBoxLayout>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"

namespace norvane::Composition::Views {

using CoreTypes::LocalizableText;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVSpacing;
using DesignSystem::Views::NVLabel;
using DesignSystem::Views::NVSymbolView;

namespace {

constexpr const char* kMessage = "norvaneProblemMessage";

QWidget* problemRow(const LocalizableText& message) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(qRound(NVSpacing::sm));
    // Decorative, and hidden from assistive technology by the symbol view.
    line->addWidget(new NVSymbolView(NVIcons::warning, NVColors::warning, NVMetrics::inlineIcon), 0,
                    Qt::AlignTop);
    NVLabel* text = makeHelpLabel(message);
    line->addWidget(text, 1);
    row->setProperty(kMessage, QVariant::fromValue(static_cast<QObject*>(text)));
    return row;
}

// Takes rows built by `problemRow`: the cast relies on the property holding an `NVLabel`.
NVLabel* messageOf(const QWidget* row) {
    return static_cast<NVLabel*>(row->property(kMessage).value<QObject*>());
}

}  // namespace

SettingsProblemsSection::SettingsProblemsSection(QWidget* parent)
    : SettingsSection(LocalizableText("Not working"), parent) {}

// With rows a and b held and items b and c, b's label is rewritten, c is built, and a, missing
// from the new list, is deleted. Ids are expected to differ within one list, as the map holds one
// row per id.
void SettingsProblemsSection::refresh(const std::vector<SettingsProblemItem>& items) {
    std::map<std::string, QWidget*> kept;
    std::vector<QWidget*> rows;
    for (const auto& item : items) {
        const std::string id = item.id();
        const LocalizableText message = SettingsProblemCopy::message(item);
        QWidget* row = nullptr;
        if (const auto it = rowsByID_.find(id); it != rowsByID_.end()) {
            row = it->second;
            messageOf(row)->setText(message);
        } else {
            row = problemRow(message);
        }
        kept.emplace(id, row);
        rows.push_back(row);
    }
    rowsByID_ = std::move(kept);
    // An empty list leaves no row, which hides the section.
    setRows(rows);
}

std::vector<QString> SettingsProblemsSection::messages() const {
    std::vector<QString> texts;
    for (const QWidget* row : rows()) {
        texts.push_back(messageOf(row)->text());
    }
    return texts;
}

}  // namespace norvane::Composition::Views
