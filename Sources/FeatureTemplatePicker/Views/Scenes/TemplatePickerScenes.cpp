// The picker's screenshot scenes: the sheet for a new group, search results
// with a hovered row, the empty and failed states, and the custom form.

#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>

#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureTemplatePicker/Views/CustomTemplateForm.hpp"
#include "FeatureTemplatePicker/Views/Scenes/PickerSamples.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerRow.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"

namespace norvane::FeatureTemplatePicker::Views {

namespace {

using CoreTypes::LocalizableText;
using namespace Samples;

// Each instance makes its own pair of sources, so a scene can set broken or empty a list without
// touching another scene. The view model receives these same objects through the shared pointers,
// so a change has to come before sheet() for the view to start from it.
struct Sources {
    std::shared_ptr<SampleCatalog> catalog = std::make_shared<SampleCatalog>(catalogEntries());
    std::shared_ptr<SampleDisplays> displays =
        std::make_shared<SampleDisplays>(std::vector{builtinPanel(), externalMonitor()});
};

TemplatePickerView* sheet(const Sources& sources,
                          LocalizableText title = LocalizableText("Add a Display"),
                          std::optional<LocalizableText> subtitle = std::nullopt,
                          QSize size = {560, 680}) {
    auto model = std::make_shared<TemplatePickerViewModel>(sources.catalog, sources.displays,
                                                           [](const auto&) {});
    // Made without a parent, so whoever receives the view owns it.
    auto* view = new TemplatePickerView(std::move(model), std::move(title), std::move(subtitle));
    view->resize(size);
    return view;
}

/// The pointer resting on `row`, as the desktop would report it.
void hover(QWidget* row) {
    const QPointF at = row->rect().center();
    // The same point serves as local and scene position; only the global one needs mapping.
    // sendEvent delivers before it returns, so the event can live on the stack.
    QEnterEvent event(at, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &event);
}

/// The custom form open over `draft`, with no clone section above it.
QWidget* customScene(const CustomTemplateDraft& draft) {
    Sources sources;
    // With no display to clone, followClones() hides the whole section. The list is emptied before
    // the sheet exists, so no row is ever built from it.
    sources.displays->displays.clear();
    auto* view = sheet(sources, LocalizableText("Add a Display"), std::nullopt, {560, 720});
    view->viewModel()->setCustomDraft(draft);
    view->customForm()->setExpanded(true);
    return view;
}

}  // namespace

void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("picker-new-group", [] {
        return sheet(Sources{}, LocalizableText("New Display Group"),
                     LocalizableText("Choose the first display for this group. You can name it "
                                     "and add more displays afterwards."),
                     {560, 760});
    });
    registry.add("picker-search-results", [] {
        auto* view = sheet(Sources{});
        view->viewModel()->setSearchText("3840");
        view->adjustSize();
        // adjustSize has just taken the view to its size hint; this restores 560 × 680 before the
        // pointer position is worked out from the row.
        view->resize(560, 680);
        // Null when no entry with this id was given a row; the scene is then drawn without a
        // hover.
        if (auto* row = view->catalogRow("dell-u2723qe")) {
            hover(row);
        }
        return view;
    });
    registry.add("picker-no-match", [] {
        auto* view = sheet(Sources{});
        // A text that isn't empty selects the title for a search without results, not the one for
        // an empty catalogue.
        view->viewModel()->setSearchText("zzz");
        return view;
    });
    registry.add("picker-catalogue-unavailable", [] {
        Sources sources;
        sources.catalog->broken = true;
        return sheet(sources);
    });
    registry.add("picker-clone-unavailable", [] {
        Sources sources;
        sources.displays->broken = true;
        return sheet(sources);
    });
    registry.add("picker-custom-error", [] {
        CustomTemplateDraft draft;
        draft.pixelWidthText = "1920";
        return customScene(draft);
    });
    registry.add("picker-custom-shape", [] {
        CustomTemplateDraft draft;
        draft.pixelWidthText = "1920";
        draft.pixelHeightText = "1080";
        // 1920 × 1080 is 16:9 already, and at that shape a width of 2560 goes with a height of
        // 1440.
        draft.setShape(DisplayShape{16, 9});
        draft.setWidth(2560);
        return customScene(draft);
    });
}

}  // namespace norvane::FeatureTemplatePicker::Views
