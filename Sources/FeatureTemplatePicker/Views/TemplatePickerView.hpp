#pragma once

#include <QtWidgets/QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"

class QDialog;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace norvane::DesignSystem::Views {
class NVEmptyState;
class NVLabel;
class NVSectionHeader;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureTemplatePicker::Views {

class CatalogEntryRow;
class CloneDisplayRow;
class CustomTemplateForm;
class TemplatePickerNotice;
class TemplatePickerSearchField;

/// The whole picker sheet: a title and the search field, then the ways to
/// describe a new virtual display (clone a connected one, describe one by
/// hand, pick from the catalogue), then Cancel. Every pick goes through the
/// view model; the sheet closes only once a description was handed over.
/// Closing calls `dismiss`, or without one ends the enclosing dialog
/// (accepted after a pick, rejected on Cancel and Escape).
class TemplatePickerView : public QWidget {
public:
    using Dismiss = std::function<void()>;

    TemplatePickerView(std::shared_ptr<TemplatePickerViewModel> viewModel,
                       CoreTypes::LocalizableText title,
                       std::optional<CoreTypes::LocalizableText> subtitle, Dismiss dismiss = {},
                       QWidget* parent = nullptr);
    /// Titled "Add a Display", without a subtitle.
    explicit TemplatePickerView(std::shared_ptr<TemplatePickerViewModel> viewModel,
                                QWidget* parent = nullptr);

    [[nodiscard]] const std::shared_ptr<TemplatePickerViewModel>& viewModel() const {
        return viewModel_;
    }
    [[nodiscard]] DesignSystem::Views::NVLabel* titleLabel() const { return title_; }
    /// Null without a subtitle.
    [[nodiscard]] DesignSystem::Views::NVLabel* subtitleLabel() const { return subtitle_; }
    [[nodiscard]] TemplatePickerSearchField* searchField() const { return search_; }
    [[nodiscard]] QScrollArea* results() const { return results_; }
    [[nodiscard]] QWidget* cloneSection() const { return cloneSection_; }
    [[nodiscard]] TemplatePickerNotice* cloneNotice() const { return cloneNotice_; }
    [[nodiscard]] CustomTemplateForm* customForm() const { return form_; }
    [[nodiscard]] QWidget* catalogPart() const { return catalogPart_; }
    [[nodiscard]] DesignSystem::Views::NVEmptyState* catalogueUnavailableState() const {
        return catalogueUnavailable_;
    }
    [[nodiscard]] DesignSystem::Views::NVEmptyState* noResultsState() const { return noResults_; }
    /// The section of a family, whether shown or not.
    [[nodiscard]] QWidget* section(CoreTypes::CatalogFamily family) const;
    [[nodiscard]] DesignSystem::Views::NVSectionHeader* sectionHeader(
        CoreTypes::CatalogFamily family) const;
    /// The rows shown in a family's section, in order.
    [[nodiscard]] const std::vector<CatalogEntryRow*>& shownRows(
        CoreTypes::CatalogFamily family) const;
    /// A catalogue entry's row, made when the entry was first listed.
    [[nodiscard]] CatalogEntryRow* catalogRow(const std::string& entryID) const;
    [[nodiscard]] CloneDisplayRow* cloneRow(std::uint32_t displayID) const;
    [[nodiscard]] std::size_t rowsMade() const { return catalogRows_.size() + cloneRows_.size(); }
    [[nodiscard]] TemplatePickerNotice* refusalNotice() const { return refusal_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct FamilySection {
        QWidget* box = nullptr;
        DesignSystem::Views::NVSectionHeader* header = nullptr;
        QVBoxLayout* rows = nullptr;
        std::vector<CatalogEntryRow*> shown;
    };

    QWidget* buildHeader(CoreTypes::LocalizableText title,
                         std::optional<CoreTypes::LocalizableText> subtitle);
    QWidget* buildResults();
    QWidget* buildFooter();
    void followSearchText(const std::string& text);
    void followSections();
    void followClones();
    CatalogEntryRow* rowFor(const CoreTypes::CatalogEntry& entry, FamilySection& section);
    /// Runs a pick of the view model and closes once it handed a display
    /// over. The view may be gone when the pick returns.
    void pickWith(const std::function<bool(TemplatePickerViewModel&)>& pick);
    void close(bool picked);

    std::shared_ptr<TemplatePickerViewModel> viewModel_;
    Dismiss dismiss_;
    std::vector<CoreTypes::Connection> connections_;

    DesignSystem::Views::NVLabel* title_ = nullptr;
    DesignSystem::Views::NVLabel* subtitle_ = nullptr;
    TemplatePickerSearchField* search_ = nullptr;
    QScrollArea* results_ = nullptr;
    QWidget* cloneSection_ = nullptr;
    QVBoxLayout* cloneRowsLayout_ = nullptr;
    TemplatePickerNotice* cloneNotice_ = nullptr;
    std::vector<CloneDisplayRow*> shownClones_;
    CustomTemplateForm* form_ = nullptr;
    QWidget* catalogPart_ = nullptr;
    DesignSystem::Views::NVEmptyState* catalogueUnavailable_ = nullptr;
    DesignSystem::Views::NVEmptyState* noResults_ = nullptr;
    std::array<FamilySection, 5> sections_{};
    std::unordered_map<std::string, CatalogEntryRow*> catalogRows_;
    std::unordered_map<std::uint32_t, CloneDisplayRow*> cloneRows_;
    TemplatePickerNotice* refusal_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

/// Opens the picker as a window-modal sheet over `parent`, with a view
/// model of its own, and deletes the sheet when it closes.
QDialog* openTemplatePickerSheet(QWidget* parent,
                                 std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
                                 std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                 TemplatePickerViewModel::OnPick onPick);

/// The picker for the group editor's sheet: a new view model on every call,
/// owned by the view, so it lives as long as the sheet.
QWidget* makeTemplatePickerView(std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
                                std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                TemplatePickerViewModel::OnPick onPick,
                                CoreTypes::LocalizableText title,
                                std::optional<CoreTypes::LocalizableText> subtitle,
                                TemplatePickerView::Dismiss dismiss);

}  // namespace norvane::FeatureTemplatePicker::Views
