/*
 * Assembles the group editor from features that do not build each other's views. The editor view
 * receives an environment of builder functions and calls them for its canvas, shortcut recorder
 * and template picker, while this code supplies the concrete widgets. The canvas and the recorder
 * need only what the editor passes in; the picker also needs the catalogue and the displays, which
 * are bound in beforehand.
 */
#include "Composition/Views/Editor/GroupEditorContent.hpp"

#include "Automation/Views/HotkeyRecorderView.hpp"
#include "Composition/Editor/GroupDetailCanvas.hpp"
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"

namespace norvane::Composition::Views {

using FeatureGroupDetail::GroupDetailViewModel;
using FeatureGroupDetail::Views::GroupDetailEnvironment;

QWidget* GroupDetailCanvas::builder(const std::shared_ptr<GroupDetailViewModel>& model) {
    // The name is qualified because a plain GroupDetailCanvas would find the namespace of that
    // name in Views, which holds this builder. The canvas starts without a parent.
    return FeatureCanvas::Views::makeArrangementCanvas(
        Composition::GroupDetailCanvas::source(model), nullptr);
}

QWidget* GroupDetailHotkeyRecorder::builder(
    FeatureGroupDetail::Binding<std::optional<CoreTypes::KeyCombo>> binding) {
    return new Automation::Views::HotkeyRecorderView(
        Automation::HotkeyBinding{.get = std::move(binding.get), .set = std::move(binding.set)});
}

GroupDetailEnvironment::TemplatePickerBuilder GroupDetailTemplatePicker::builder(
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
    std::shared_ptr<CoreTypes::DisplayProviding> displays) {
    // The catalogue and the displays are copied out of the closure on each call, not moved,
    // because the picker can be opened repeatedly. The pick and dismiss callbacks belong to one
    // opening and are moved on.
    return [catalog = std::move(catalog), displays = std::move(displays)](
               FeatureGroupDetail::TemplatePickerPurpose purpose,
               GroupDetailEnvironment::OnPick onPick, std::function<void()> dismiss) -> QWidget* {
        return FeatureTemplatePicker::Views::makeTemplatePickerView(
            catalog, displays, std::move(onPick), FeatureGroupDetail::sheetTitle(purpose),
            FeatureGroupDetail::sheetSubtitle(purpose), std::move(dismiss));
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
