/*
 * Turns the group editor's view model into the source that an arrangement canvas reads, writes and
 * observes. source() bundles the callbacks: tiles come from displays(), positions from the binding
 * that arrangement() builds, and change notices from the draft and the topology. The tile list is
 * worked out afresh on each call, so a change notice needs to carry no data. The callbacks share
 * only a weak pointer to the model and lock it per call, so a canvas never keeps the model alive.
 */
#include "Composition/Editor/GroupDetailCanvas.hpp"

#include <cmath>
#include <set>

namespace norvane::Composition::GroupDetailCanvas {

using CoreTypes::DisplayRef;
using CoreTypes::Point;
using FeatureCanvas::CanvasArrangement;
using FeatureCanvas::CanvasDisplay;
using FeatureGroupDetail::GroupDetailViewModel;

std::vector<CanvasDisplay> displays(const GroupDetailViewModel& model) {
    const auto& draft = model.draft();
    if (!draft) {
        return {};
    }
    // The draft's virtual displays go in first, and the pass below keeps the first tile of a
    // reference, so a virtual display wins over a connected one with the same reference.
    std::vector<CanvasDisplay> all;
    for (const auto& spec : draft->displays) {
        all.emplace_back(spec);
    }
    if (draft->includePhysicalDisplays) {
        for (const auto& live : model.topology().displays) {
            if (live.isOurVirtualDisplay()) {
                continue;
            }
            CanvasDisplay display(live);
            // The display provider leaves names out; without the screen's
            // name every connected tile would read alike.
            if (!live.name) {
                display.name = model.screenName(live);
            }
            all.push_back(std::move(display));
        }
    }
    std::vector<CanvasDisplay> result;
    std::set<DisplayRef> seen;
    for (auto& display : all) {
        // Two identical monitors without a serial share a reference; a second
        // tile of one identity could only be dragged onto the first one's spot.
        if (!seen.insert(display.ref).second) {
            continue;
        }
        // The pixel size, point size and refresh rate are replaced together, so a tile never mixes
        // two modes. A mode of 3840 by 2160 pixels and 1920 by 1080 points overwrites both sizes,
        // whatever the display runs at now.
        if (const auto mode = draft->modes.find(display.ref); mode != draft->modes.end()) {
            const auto& m = mode->second;
            display.pixelSize = {static_cast<double>(m.pixelWidth),
                                 static_cast<double>(m.pixelHeight)};
            display.pointSize = {static_cast<double>(m.pointWidth),
                                 static_cast<double>(m.pointHeight)};
            display.refreshRate = m.refreshRate;
        }
        result.push_back(std::move(display));
    }
    return result;
}

FeatureGroupDetail::Binding<CanvasArrangement> arrangement(
    const std::shared_ptr<GroupDetailViewModel>& model) {
    std::weak_ptr<GroupDetailViewModel> weak = model;
    return {
        .get =
            [weak] {
                const auto self = weak.lock();
                if (!self) {
                    return CanvasArrangement{};
                }
                return CanvasArrangement(self->layoutBinding().get(),
                                         self->mainDisplayRefBinding().get());
            },
        .set =
            [weak](CanvasArrangement value) {
                const auto self = weak.lock();
                if (!self) {
                    return;
                }
                // A switch checks contiguity in whole points; a sub-point gap
                // the canvas lets through would fail it.
                for (auto& [ref, origin] : value.origins) {
                    // With a display 1920 points wide at x = 0, a neighbour dropped at 1920.4 is
                    // stored at 1920 and touches it.
                    origin = Point{std::round(origin.x), std::round(origin.y)};
                }
                self->layoutBinding().set(std::move(value.origins));
                // An arrangement without a main display leaves the model's choice as it was
                // instead of clearing it.
                if (value.mainDisplay) {
                    self->mainDisplayRefBinding().set(value.mainDisplay);
                }
            },
    };
}

FeatureCanvas::CanvasSource source(const std::shared_ptr<GroupDetailViewModel>& model) {
    std::weak_ptr<GroupDetailViewModel> weak = model;
    auto binding = arrangement(model);
    return {
        .displays =
            [weak] {
                const auto self = weak.lock();
                return self ? displays(*self) : std::vector<CanvasDisplay>{};
            },
        .arrangement = {.get = binding.get, .set = binding.set},
        .observe = [weak](std::function<void()> changed) -> CoreTypes::Connection {
            const auto self = weak.lock();
            if (!self) {
                return {};
            }
            // One returned connection has to end both subscriptions, so they are kept as a pair.
            // The shared pointer also lets the lambda below, whose captures are const, call
            // disconnect on them.
            auto connections =
                std::make_shared<std::pair<CoreTypes::Connection, CoreTypes::Connection>>(
                    self->draft.observe([changed](const auto&) { changed(); }),
                    self->topology.observe([changed](const auto&) { changed(); }));
            return CoreTypes::Connection([connections] {
                connections->first.disconnect();
                connections->second.disconnect();
            });
        },
        .owner =
            [weak] {
                const auto self = weak.lock();
                return self ? self->selectedGroupID() : std::nullopt;
            },
    };
}

}  // namespace norvane::Composition::GroupDetailCanvas
