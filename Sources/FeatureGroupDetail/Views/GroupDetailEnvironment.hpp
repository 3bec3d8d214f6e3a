#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail::Views {

/// The canvas the editor shows when nobody installed one.
QWidget* placeholderCanvas(const std::shared_ptr<GroupDetailViewModel>& model);

/// What the editor's views are lent from outside: builders for parts that
/// live in other modules, so that the editor does not depend on them. The
/// root is given one and hands it down to the views that build those parts;
/// every member has a default with which the editor works on its own.
struct GroupDetailEnvironment {
    /// Makes the arrangement canvas over the model, on the main thread. The
    /// canvas follows the model's draft and topology itself: it is built
    /// once, never again for a change of the draft.
    using CanvasBuilder = std::function<QWidget*(const std::shared_ptr<GroupDetailViewModel>&)>;

    CanvasBuilder canvas = placeholderCanvas;
};

}  // namespace norvane::FeatureGroupDetail::Views
