#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "CoreTypes/Protocols/CatalogProviding.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailEnvironment.hpp"

namespace norvane::Composition::Views {

namespace GroupDetailCanvas {
/// The editor's arrangement canvas over the model, following its draft and
/// topology.
QWidget* builder(const std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>& model);
}  // namespace GroupDetailCanvas

namespace GroupDetailHotkeyRecorder {
/// The shortcut recorder over the draft's shortcut.
QWidget* builder(FeatureGroupDetail::Binding<std::optional<CoreTypes::KeyCombo>> binding);
}  // namespace GroupDetailHotkeyRecorder

namespace GroupDetailTemplatePicker {
/// The picker's sheet over the catalogue and the connected displays, titled
/// by its purpose, with a view model of its own each time it opens.
FeatureGroupDetail::Views::GroupDetailEnvironment::TemplatePickerBuilder builder(
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog,
    std::shared_ptr<CoreTypes::DisplayProviding> displays);
}  // namespace GroupDetailTemplatePicker

/// The group editor's window content: the editor over the model with the
/// canvas, the recorder and the picker installed, in that order.
QWidget* groupEditorContent(const std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>& model,
                            const std::shared_ptr<const CoreTypes::CatalogProviding>& catalog,
                            const std::shared_ptr<CoreTypes::DisplayProviding>& displays);

}  // namespace norvane::Composition::Views
