/*
 * Joins two descriptions of the displays into the list of screens that can carry a panel, matching
 * them by display number: the screen services give name and frames, the display provider gives
 * identity, bounds and the built-in flag. A screen-parameter notification posts publish to the
 * main queue, which rebuilds the list through current and broadcasts it. Nothing is cached between
 * calls.
 */
#include "ExtraDocks/Providers/DisplayIdentity.hpp"

#include <map>
#include <string>
#include <utility>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "ExtraDocks/Providers/MainQueuePublication.hpp"

namespace norvane::ExtraDocks {

std::shared_ptr<DisplayIdentity> DisplayIdentity::make(
    std::shared_ptr<CoreTypes::DisplayProviding> displays,
    std::shared_ptr<Platform::ScreenServices> screens,
    std::shared_ptr<Platform::NotificationCenter> defaultCenter,
    std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    // The handler below takes a weak reference from this shared_ptr, so the object must already be
    // owned by one; the constructor is too early to register.
    std::shared_ptr<DisplayIdentity> identity(
        new DisplayIdentity(std::move(displays), std::move(screens), defaultCenter));
    identity->registration_.add(std::string(Platform::ScreenNotification::didChangeParameters),
                                publishOnMainQueue(identity, &DisplayIdentity::publish,
                                                   std::move(mainQueue)));
    return identity;
}

DisplayIdentity::DisplayIdentity(std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                 std::shared_ptr<Platform::ScreenServices> screens,
                                 std::shared_ptr<Platform::NotificationCenter> defaultCenter)
    : displays_(std::move(displays)),
      screens_(std::move(screens)),
      registration_(std::move(defaultCenter)) {}

std::vector<DockScreen> DisplayIdentity::current() {
    CoreTypes::DisplayTopology topology;
    try {
        topology = displays_->snapshot();
    } catch (const CoreTypes::DisplayError&) {
        // publish goes through here too, so a failed snapshot reaches subscribers as an empty
        // list.
        return {};
    }
    // A snapshot lists each display once; should two ever share a number,
    // the first one listed wins.
    std::map<std::uint32_t, const CoreTypes::LiveDisplay*> live;
    for (const auto& display : topology.displays) {
        // The map points into topology.displays, so topology must stay alive and unchanged until
        // the join is done.
        live.emplace(display.displayID, &display);
    }
    std::vector<DockScreen> out;
    // Looping over the screens keeps their order: with screens numbered 2, 5 and 1 and live
    // displays 1 and 2, the result is 2, then 1.
    for (const auto& screen : screens_->screens()) {
        if (!screen.number) {
            continue;
        }
        const auto match = live.find(*screen.number);
        if (match == live.end()) {
            continue;
        }
        const auto& display = *match->second;
        out.push_back(DockScreen{.identity = display.ref,
                                 .displayID = *screen.number,
                                 .name = screen.name,
                                 .frame = screen.frame,
                                 .visibleFrame = screen.visibleFrame,
                                 .coreGraphicsBounds = display.bounds,
                                 .isBuiltin = display.isBuiltin});
    }
    return out;
}

CoreTypes::Subscription<std::vector<DockScreen>> DisplayIdentity::updates() {
    return broadcaster_.subscribe();
}

void DisplayIdentity::publish() {
    broadcaster_.broadcast(current());
}

}  // namespace norvane::ExtraDocks
