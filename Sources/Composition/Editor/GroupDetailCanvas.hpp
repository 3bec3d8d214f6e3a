#pragma once

#include <memory>
#include <vector>

#include "FeatureCanvas/CanvasBinding.hpp"
#include "FeatureCanvas/CanvasDisplay.hpp"
#include "FeatureGroupDetail/Model/Binding.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

/// What the editor's arrangement canvas is made from: the draft's displays
/// and a two-way view of its arrangement. Main thread only.
namespace norvane::Composition::GroupDetailCanvas {

/// The draft's virtual displays in its order, then (when it includes them)
/// the connected displays in topology order, never the app's own virtual
/// displays, each unnamed one under its screen's name (else its kind's); a
/// display with a wanted mode shows that mode. Only the first
/// display of a reference is kept, so one reference never makes two tiles.
/// Empty without a draft.
std::vector<FeatureCanvas::CanvasDisplay> displays(
    const FeatureGroupDetail::GroupDetailViewModel& model);

/// Reads the draft's layout and main display. A write rounds each origin to
/// whole points (halves away from zero), as a switch needs contiguous whole
/// points, writes the layout as given, then the main display when the
/// arrangement has one. Holds the model weakly: once it is gone, reads are
/// empty and writes do nothing.
FeatureGroupDetail::Binding<FeatureCanvas::CanvasArrangement> arrangement(
    const std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>& model);

/// Both of the above, an observer of the draft and the topology, so a canvas
/// built once follows them, and the selected group as the arrangement's
/// owner, so that its history ends when another group is selected.
FeatureCanvas::CanvasSource source(
    const std::shared_ptr<FeatureGroupDetail::GroupDetailViewModel>& model);

}  // namespace norvane::Composition::GroupDetailCanvas
