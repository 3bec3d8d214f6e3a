/*
 * Tells a click from a drag: press stores the start, move reports the whole translation once the
 * pointer has gone far enough, and release or cancel clears both fields.
 */
#include "FeatureCanvas/Engine/CanvasTileGesture.hpp"

#include <cmath>

namespace norvane::FeatureCanvas {

void CanvasTileGesture::press(CoreTypes::Point global) {
    press_ = global;
    dragging_ = false;
}

CanvasTileGesture::Step CanvasTileGesture::move(CoreTypes::Point global) {
    if (!press_) {
        return {};
    }
    const CoreTypes::Size translation{global.x - press_->x, global.y - press_->y};
    Step step;
    if (!dragging_) {
        // Written as a negation so that a NaN distance stays a click.
        if (!(std::hypot(translation.width, translation.height) >= minimumDistance)) {
            return step;
        }
        dragging_ = true;
        step.began = true;
    }
    step.translation = translation;
    return step;
}

CanvasTileGesture::Ending CanvasTileGesture::release() {
    if (!press_) {
        return Ending::none;
    }
    // Read first, because cancel clears the flag.
    const bool dragged = dragging_;
    cancel();
    return dragged ? Ending::drag : Ending::click;
}

void CanvasTileGesture::cancel() {
    press_.reset();
    dragging_ = false;
}

}  // namespace norvane::FeatureCanvas
