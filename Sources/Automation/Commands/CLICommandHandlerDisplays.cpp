// The display requests: the display list, one display's identity data and
// the protection of a display's mode in the active group.

#include <algorithm>
#include <utility>

#include "Automation/Commands/CLICommandHandler.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::Automation {

using CoreTypes::CLIDisplay;
using CoreTypes::CLIDisplayEDID;
using CoreTypes::CLIReply;
using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::DisplayRefKey;
using CoreTypes::DisplayTopology;
using CoreTypes::LiveDisplay;
using CoreTypes::Uuid;

namespace {

// The message is shared by the two requests that take a reference, and quotes the rejected text as
// it came in.
std::string notAReference(const std::string& ref) {
    return "'" + ref + "' is not a display reference";
}

// The vendor number alone decides this. It needs no configuration, so a virtual display is still
// recognised when no stored spec matches its serial number.
bool isOurs(const LiveDisplay& display) {
    return display.vendorNumber == CoreTypes::AppIdentity::virtualDisplayVendorID;
}

}  // namespace

// The result depends on `specIDs` as well as on the display: one of our displays whose spec is not
// among them falls through to its reported reference. Requests that compare keys must therefore
// pass the ids of the specs they mean to recognise.
std::string CLICommandHandler::referenceKey(const LiveDisplay& display,
                                            const std::vector<Uuid>& specIDs) {
    if (isOurs(display)) {
        for (const Uuid& id : specIDs) {
            // The serial number is computed from the id, so a match leads back from the live
            // display to its spec. The first matching id wins.
            if (CoreTypes::VirtualDisplaySerial::serialNumber(id) == display.serialNumber) {
                return DisplayRefKey::string(CoreTypes::DisplayRef::virtualDisplay(id));
            }
        }
    }
    return DisplayRefKey::string(display.ref);
}

// Gathers the spec ids of every group, not just the active one, so a virtual display can be named
// whichever group it belongs to. A configuration without groups gives an empty list.
std::vector<Uuid> CLICommandHandler::knownSpecIDs() {
    const Config config = context_->currentConfig();
    std::vector<Uuid> ids;
    for (const auto& group : config.groups) {
        for (const auto& spec : group.displays) {
            ids.push_back(spec.id);
        }
    }
    return ids;
}

CLIReply CLICommandHandler::listDisplays() {
    DisplayTopology topology;
    try {
        topology = displays_->snapshot();
    } catch (const CoreTypes::DisplayError& e) {
        return CLIReply::error("the displays could not be read: " + e.description());
    }
    // Read once for the whole list, so all keys in one reply come from the same configuration.
    const auto ids = knownSpecIDs();
    auto live = std::move(topology.displays);
    // Orders the displays from left to right by their left edge. Being stable, the sort keeps the
    // snapshot's order for equal edges: left edges 0, -1920, 0 come out as -1920 and then the two
    // at 0 as they were.
    std::stable_sort(live.begin(), live.end(), [](const LiveDisplay& a, const LiveDisplay& b) {
        return a.bounds.minX() < b.bounds.minX();
    });
    std::vector<CLIDisplay> listed;
    listed.reserve(live.size());
    for (const auto& display : live) {
        listed.push_back(CLIDisplay::describing(display, referenceKey(display, ids)));
    }
    return CLIReply::displays(std::move(listed));
}

// The reference is parsed first only to tell malformed text from a display that is not attached;
// the two get different replies, and malformed text costs no snapshot.
CLIReply CLICommandHandler::describeEDID(const std::string& ref) {
    if (!DisplayRefKey::ref(ref)) {
        return CLIReply::error(notAReference(ref));
    }
    DisplayTopology topology;
    try {
        topology = displays_->snapshot();
    } catch (const CoreTypes::DisplayError& e) {
        return CLIReply::error("the displays could not be read: " + e.description());
    }
    const auto ids = knownSpecIDs();
    // Compares key texts rather than parsed references, so `ref` has to be written exactly as
    // `listDisplays` prints it. Both use the same ids, which keeps the listed keys valid here.
    const auto it =
        std::find_if(topology.displays.begin(), topology.displays.end(),
                     [&](const LiveDisplay& display) { return referenceKey(display, ids) == ref; });
    if (it == topology.displays.end()) {
        return CLIReply::error("no display named " + ref + " is attached");
    }
    const LiveDisplay& display = *it;
    CLIDisplayEDID reply;
    reply.ref = ref;
    reply.isVirtual = isOurs(display);
    if (auto summary = edid_->edidSummary(display.displayID)) {
        reply.summary = std::move(*summary);
        reply.source = CLIDisplayEDID::Source::panel;
    } else {
        // No EDID: the identity the system reports stands in for it.
        reply.summary.vendorNumber = display.vendorNumber;
        reply.summary.modelNumber = display.modelNumber;
        reply.summary.serialNumber = display.serialNumber;
        reply.summary.productName = display.name;
        // The size of the current mode takes the place of the native one, so it follows the
        // resolution in use. Without a current mode both fields keep their defaults.
        if (display.currentMode) {
            reply.summary.nativePixelWidth = display.currentMode->pixelWidth;
            reply.summary.nativePixelHeight = display.currentMode->pixelHeight;
        }
        reply.source = CLIDisplayEDID::Source::system;
    }
    return CLIReply::edid(std::move(reply));
}

// Works on a copy of the stored group and writes the whole group back through `save`. Both
// directions need an active group, since protection is stored in it.
CLIReply CLICommandHandler::setProtection(const std::string& ref, bool isProtected) {
    const auto target = DisplayRefKey::ref(ref);
    if (!target) {
        return CLIReply::error(notAReference(ref));
    }
    const Config config = context_->currentConfig();
    // While an activation runs, the group being switched to is the one meant.
    auto activeID = engine_->currentState().activeGroupID();
    if (!activeID) {
        activeID = config.activeGroupID;
    }
    // Without an active id the predicate is false for every group, so the search ends at `end()`.
    // An id whose group is no longer in the configuration gets the same reply.
    const auto stored =
        std::find_if(config.groups.begin(), config.groups.end(),
                     [&](const DisplayGroup& g) { return activeID && g.id == *activeID; });
    if (stored == config.groups.end()) {
        return CLIReply::error("no group is active; protection is something a group remembers");
    }
    DisplayGroup group = *stored;

    std::optional<LiveDisplay> live;
    try {
        std::vector<Uuid> ownIDs;
        // Only this group's specs are recognised here, unlike in `knownSpecIDs`.
        for (const auto& spec : group.displays) {
            ownIDs.push_back(spec.id);
        }
        for (const auto& display : displays_->snapshot().displays) {
            if (referenceKey(display, ownIDs) == ref) {
                live = display;
                break;
            }
        }
    } catch (const CoreTypes::DisplayError&) {
        // Unreadable displays count as not attached.
    }

    // Lifting protection does not need the display attached. Erasing a reference that was not
    // protected changes nothing, and the reply is the same. A mode stored for the display stays in
    // the group.
    if (!isProtected) {
        group.protectedDisplays.erase(*target);
        return save(group, "no longer defending " + ref);
    }
    // A physical display needs a mode to be held to. One the group already stores is kept, even if
    // the display now runs another; only a missing one is taken from the live display. Other
    // references skip this step and need not be attached.
    if (target->isPhysical() && !group.modes.contains(*target)) {
        if (!live || !live->currentMode) {
            return CLIReply::error(ref + " is not attached, so there is no resolution to defend");
        }
        group.modes[*target] = *live->currentMode;
    }
    group.protectedDisplays.insert(*target);
    return save(group, "defending " + ref + " in \"" + group.name + "\"");
}

// The engine hears of the change only after it has been stored, so a failed save leaves it working
// with the protection it had.
CLIReply CLICommandHandler::save(const DisplayGroup& group, std::string message) {
    try {
        context_->save(group);
    } catch (const norvane::Error& e) {
        return CLIReply::error("the group could not be saved: " + e.description());
    }
    engine_->refreshProtection(group);
    return CLIReply::ok(std::move(message));
}

}  // namespace norvane::Automation
