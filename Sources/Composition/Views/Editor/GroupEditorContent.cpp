#include "Composition/Views/Editor/GroupEditorContent.hpp"

#include "Automation/Views/HotkeyRecorderView.hpp"
#include "FeatureGroupDetail/Views/ArrangementCanvasSeam.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/TemplatePickerPlaceholder.hpp"

namespace norvane::Composition::Views {

using FeatureGroupDetail::GroupDetailViewModel;
using FeatureGroupDetail::Views::GroupDetailEnvironment;

QWidget* GroupDetailCanvas::builder(const std::shared_ptr<GroupDetailViewModel>&) {
    return new FeatureGroupDetail::Views::ArrangementCanvasPlaceholder;
}

QWidget* GroupDetailHotkeyRecorder::builder(
    FeatureGroupDetail::Binding<std::optional<CoreTypes::KeyCombo>> binding) {
    return new Automation::Views::HotkeyRecorderView(
        Automation::HotkeyBinding{.get = std::move(binding.get), .set = std::move(binding.set)});
}

GroupDetailEnvironment::TemplatePickerBuilder GroupDetailTemplatePicker::builder(
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
    std::shared_ptr<CoreTypes::DisplayProviding> displays) {
    return [catalog = std::move(catalog), displays = std::move(displays)](
               FeatureGroupDetail::TemplatePickerPurpose, GroupDetailEnvironment::OnPick,
               std::function<void()> dismiss) -> QWidget* {
        // The picker's model will read both; the placeholder reads neither.
        static_cast<void>(catalog);
        static_cast<void>(displays);
        return new FeatureGroupDetail::Views::TemplatePickerPlaceholder(std::move(dismiss));
    };
}

QWidget* groupEditorContent(const std::shared_ptr<GroupDetailViewModel>& model,
                            const std::shared_ptr<const CoreTypes::CatalogProviding>& catalog,
                            const std::shared_ptr<CoreTypes::DisplayProviding>& displays) {
    GroupDetailEnvironment environment;
    environment.canvas = GroupDetailCanvas::builder;
    environment.hotkeyRecorder = GroupDetailHotkeyRecorder::builder;
    environment.templatePicker = GroupDetailTemplatePicker::builder(catalog, displays);
    return new FeatureGroupDetail::Views::GroupDetailView(model, std::move(environment));
}

}  // namespace norvane::Composition::Views
