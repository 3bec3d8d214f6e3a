/*
 * Builds the framework's screens afresh from the simulated displays on every request, so no
 * display geometry is cached here. What is kept is the Dock placement, the number overrides and
 * the count of open change steps, under one mutex. The display services call back for each
 * reconfiguration step, and the count turns a burst of steps into one notification. Notifications
 * are posted with the mutex released, so an observer can call straight back into this object.
 */
#include "Platform/Screens/SimulatedScreens.hpp"

#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Platform {

using CoreTypes::Rect;
namespace Coding = CoreTypes::Coding;

namespace {

DockEdge decodeEdge(const Coding::ObjectReader& r) {
    const auto text = r.value<std::string>("edge", "bottom");
    if (text == "bottom") {
        return DockEdge::bottom;
    }
    if (text == "left") {
        return DockEdge::left;
    }
    if (text == "right") {
        return DockEdge::right;
    }
    // Nothing is returned past this point, so the function relies on this call throwing.
    Coding::throwDataCorrupted(r.pathFor("edge"), "Unknown Dock edge \"" + text + "\".");
}

// Window-server bounds (y down, main display at the top left) in the
// framework's coordinates (y up, from the main screen's bottom edge).
Rect flipped(const Rect& bounds, double mainHeight) {
    // The formula below needs the origin at the top-left corner and a height that is not negative.
    const Rect b = bounds.standardized();
    // With a main display 1080 high, bounds at y 100 and 900 high end at 1000, so the flipped
    // origin is y 80. The main display itself lands on y 0.
    return Rect{{b.origin.x, mainHeight - (b.origin.y + b.size.height)}, b.size};
}

// The menu bar only shortens the height, because the origin is the bottom edge. A frame at y 0 and
// 1080 high with a bottom Dock of 80 becomes y 80 and 976 high.
Rect visible(const Rect& frame, std::uint32_t displayID, const std::optional<DockPlacement>& dock) {
    Rect v = frame;
    v.size.height -= SimulatedScreens::kMenuBarHeight;
    if (dock && dock->displayID == displayID) {
        switch (dock->edge) {
        case DockEdge::bottom:
            v.origin.y += dock->size;
            v.size.height -= dock->size;
            break;
        case DockEdge::left:
            v.origin.x += dock->size;
            v.size.width -= dock->size;
            break;
        case DockEdge::right:
            // The left edge stays where it is, so the origin does not move.
            v.size.width -= dock->size;
            break;
        }
    }
    return v;
}

}  // namespace

// The same function and `this` pointer are passed again on removal, which is how the destructor
// names this registration.
SimulatedScreens::SimulatedScreens(std::shared_ptr<SimulatedDisplayServices> displays,
                                   std::shared_ptr<NotificationCenter> defaultCenter)
    : displays_(std::move(displays)), center_(std::move(defaultCenter)) {
    (void)displays_->registerReconfigurationCallback(&SimulatedScreens::reconfigured, this);
}

SimulatedScreens::~SimulatedScreens() {
    (void)displays_->removeReconfigurationCallback(&SimulatedScreens::reconfigured, this);
}

void SimulatedScreens::applyDescription(const CoreTypes::Json& section) {
    const Coding::ObjectReader r(section, CoreTypes::CodingPath{"screens"});
    // Decoded in full before the lock is taken, so a throw leaves the former Dock in place. A
    // missing or null "dock" removes it.
    std::optional<DockPlacement> dock;
    if (const auto* d = r.find("dock"); d != nullptr && !d->is_null()) {
        const Coding::ObjectReader reader(*d, r.pathFor("dock"));
        dock = DockPlacement{reader.required<std::uint32_t>("displayID"), decodeEdge(reader),
                             reader.value<double>("size", 0)};
    }
    std::lock_guard lock(mutex_);
    dock_ = dock;
}

std::vector<Screen> SimulatedScreens::screens() const {
    const auto displays = displays_->displays();
    // Without a main display this stays 0 and the frames are flipped about y 0.
    double mainHeight = 0;
    if (const auto main = displays_->mainDisplayID(); main != kNullDisplayID) {
        mainHeight = displays_->bounds(main).height();
    }
    std::lock_guard lock(mutex_);
    std::vector<Screen> out;
    out.reserve(displays.size());
    for (const auto& d : displays) {
        Screen screen;
        screen.number = d.displayID;
        // The entry is tested, not its value: an entry holding nothing yields a screen without a
        // number, while no entry keeps the display's ID.
        if (auto o = numberOverrides_.find(d.displayID); o != numberOverrides_.end()) {
            screen.number = o->second;
        }
        screen.name = d.name;
        screen.frame = flipped(displays_->bounds(d.displayID), mainHeight);
        // The Dock is matched by the display's own ID, so a number override does not move it.
        screen.visibleFrame = visible(screen.frame, d.displayID, dock_);
        out.push_back(std::move(screen));
    }
    return out;
}

void SimulatedScreens::setDock(std::optional<DockPlacement> dock) {
    {
        std::lock_guard lock(mutex_);
        dock_ = dock;
    }
    postParametersChanged();
}

std::optional<DockPlacement> SimulatedScreens::dock() const {
    std::lock_guard lock(mutex_);
    return dock_;
}

void SimulatedScreens::setNumberOverride(std::uint32_t displayID,
                                         std::optional<std::uint32_t> number) {
    std::lock_guard lock(mutex_);
    numberOverrides_[displayID] = number;
}

void SimulatedScreens::clearNumberOverride(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    numberOverrides_.erase(displayID);
}

void SimulatedScreens::postParametersChanged() {
    center_->post(ScreenNotification::didChangeParameters);
}

void SimulatedScreens::reconfigured(std::uint32_t /*displayID*/, std::uint32_t flags,
                                    void* userInfo) {
    auto* self = static_cast<SimulatedScreens*>(userInfo);
    bool completed = false;
    {
        std::lock_guard lock(self->mutex_);
        // Two begin steps followed by two changes take the count through 1, 2, 1, 0, and only the
        // last one completes the burst.
        if ((flags & DisplayChangeFlag::beginConfiguration) != 0) {
            ++self->openSteps_;
        } else if (self->openSteps_ > 0) {
            completed = --self->openSteps_ == 0;
        } else {
            completed = true;  // a change announced without its begin step
        }
    }
    if (completed) {
        self->postParametersChanged();
    }
}

}  // namespace norvane::Platform
