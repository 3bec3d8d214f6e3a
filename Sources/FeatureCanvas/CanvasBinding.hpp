#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Uuid.hpp"
#include "FeatureCanvas/CanvasDisplay.hpp"

namespace norvane::FeatureCanvas {

/// A two-way view of a value that someone else owns: the canvas reads it
/// and writes it without knowing the owner. Main thread only.
template <class T>
struct CanvasBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

/// The displays a canvas shows together with the arrangement it edits.
struct CanvasContent;

/// The arrangement the canvas edits.
struct CanvasArrangementBinding {
    std::function<CanvasArrangement()> get;
    std::function<void(CanvasArrangement)> set;

    /// Over a layout and a main display kept apart: reads both; writes the
    /// origins, then the main display only when the written value has one.
    static CanvasArrangementBinding overLayout(
        CanvasBinding<std::map<CoreTypes::DisplayRef, CoreTypes::Point>> layout,
        CanvasBinding<CoreTypes::DisplayRef> mainDisplay);

    /// Over a whole group: its virtual displays in its order, then
    /// `physicalDisplays`; reads the group's layout and main display, and
    /// writes the whole group back with the new arrangement applied.
    static CanvasContent overGroup(CanvasBinding<CoreTypes::DisplayGroup> group,
                                   std::vector<CanvasDisplay> physicalDisplays);
};

struct CanvasContent {
    std::vector<CanvasDisplay> displays;
    CanvasArrangementBinding arrangement;
};

/// Where a canvas made for the editor takes its displays and arrangement
/// from, and how it hears that either may have changed.
struct CanvasSource {
    /// The displays to arrange now.
    std::function<std::vector<CanvasDisplay>()> displays;
    CanvasArrangementBinding arrangement;
    /// Registers a callback for "the displays or the arrangement may have
    /// changed"; the callback stays registered while the connection lives.
    std::function<CoreTypes::Connection(std::function<void()>)> observe;
    /// Whose arrangement it is (the editor's selected group), read with
    /// every notice: when it changes, the canvas starts a new history, so
    /// that no undo reaches from one owner's arrangement into another's.
    std::function<std::optional<CoreTypes::Uuid>()> owner;
};

}  // namespace norvane::FeatureCanvas
