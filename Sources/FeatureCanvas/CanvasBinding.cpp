#include "FeatureCanvas/CanvasBinding.hpp"

namespace norvane::FeatureCanvas {

CanvasArrangementBinding CanvasArrangementBinding::overLayout(
    CanvasBinding<std::map<CoreTypes::DisplayRef, CoreTypes::Point>> layout,
    CanvasBinding<CoreTypes::DisplayRef> mainDisplay) {
    return CanvasArrangementBinding{
        [getLayout = layout.get, getMain = mainDisplay.get] {
            return CanvasArrangement(getLayout(), getMain());
        },
        [setLayout = layout.set, setMain = mainDisplay.set](CanvasArrangement value) {
            setLayout(std::move(value.origins));
            // An arrangement without a main display leaves the stored one.
            if (value.mainDisplay) {
                setMain(std::move(*value.mainDisplay));
            }
        }};
}

CanvasContent CanvasArrangementBinding::overGroup(CanvasBinding<CoreTypes::DisplayGroup> group,
                                                  std::vector<CanvasDisplay> physicalDisplays) {
    CanvasContent content;
    const CoreTypes::DisplayGroup current = group.get();
    content.displays.reserve(current.displays.size() + physicalDisplays.size());
    for (const auto& spec : current.displays) {
        content.displays.emplace_back(spec);
    }
    for (auto& display : physicalDisplays) {
        content.displays.push_back(std::move(display));
    }
    content.arrangement = CanvasArrangementBinding{
        [get = group.get] { return CanvasArrangement(get()); },
        // The whole group is written back, with only its layout and (when
        // one is given) its main display replaced.
        [get = group.get, set = group.set](CanvasArrangement value) { set(value.applied(get())); }};
    return content;
}

}  // namespace norvane::FeatureCanvas
