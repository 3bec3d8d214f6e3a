#pragma once

// Properties that must hold for any outside input to the command socket and
// to URL commands. The fuzz targets run them on generated inputs; the unit
// tests replay the committed corpus through them. Each returns an empty text
// when the input passes, else what went wrong.

#include <string>
#include <string_view>

#include "Automation/Socket/CLISocketServer.hpp"
#include "Automation/URLCommands/URLCommand.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Text/Unicode.hpp"
#include "TestSupport/CommandFakes.hpp"

namespace norvane::Automation::testing {

/// A handler over fakes with one group, one physical and one of our virtual
/// displays, so that requests reach every lookup.
inline HandlerRig& checkRig() {
    static HandlerRig* rig = [] {
        auto* r = new HandlerRig;
        DisplayGroup work = makeGroup(1, "Work");
        VirtualDisplaySpec spec;
        spec.id = uuid(10);
        work.displays = {spec};
        work.modes[DisplayRef::physical("DELL")] = DisplayModeInfo{1920, 1080, 1920, 1080, 60};
        r->setGroups({work, makeGroup(2, " work ")}, work.id);
        LiveDisplay dell;
        dell.displayID = 1;
        dell.ref = DisplayRef::physical("DELL");
        dell.bounds = Rect{{0, 0}, {1920, 1080}};
        LiveDisplay ours;
        ours.displayID = 2;
        ours.ref = DisplayRef::physical("ours");
        ours.vendorNumber = AppIdentity::virtualDisplayVendorID;
        ours.serialNumber = VirtualDisplaySerial::serialNumber(spec.id);
        ours.bounds = Rect{{1920, 0}, {1280, 800}};
        r->displays->topology.displays = {dell, ours};
        return r;
    }();
    return *rig;
}

/// Drops what the fakes recorded, so that every input meets the same rig and
/// a long fuzz run does not pile up the groups it activated or saved.
inline void forgetCalls(HandlerRig& rig) {
    rig.engine->activated.set({});
    rig.engine->captured.set({});
    rig.engine->refreshed.set({});
    rig.engine->deactivations.set(0);
    rig.context->saved.set({});
}

/// A reply must fit the one-line framing and read back as itself.
inline std::string checkReplyWire(const CLIReply& reply) {
    const std::string wire = encodeCLIReply(reply);
    if (wire.find('\n') != std::string::npos) {
        return "reply spans lines: " + wire;
    }
    try {
        if (!(decodeJsonText<CLIReply>(wire) == reply)) {
            return "reply does not read back: " + wire;
        }
    } catch (const std::exception& e) {
        return "reply does not read back (" + std::string(e.what()) + "): " + wire;
    }
    return {};
}

/// Bytes as the socket server receives them: decoded, answered and encoded.
inline std::string checkRequestBytes(std::string_view bytes) {
    const auto request = decodeCLIRequest(bytes);
    if (!request) {
        return {};
    }
    const std::string wire = writeJson(encodeJson(*request));
    const auto again = decodeCLIRequest(wire);
    if (!again || !(*again == *request)) {
        return "request does not survive a round trip: " + wire;
    }
    const CLIReply reply = checkRig().handle(*request);
    forgetCalls(checkRig());
    return checkReplyWire(reply);
}

/// Text as the URL router receives it.
inline std::string checkURLText(std::string_view url) {
    try {
        const CLIRequest request = URLCommandParser::parse(url);
        if (const auto* a = request.as<CLIRequest::Activate>()) {
            if (Unicode::trimmingWhitespace(a->group).empty()) {
                return "blank group accepted";
            }
        } else if (!request.is<CLIRequest::Deactivate>()) {
            return "unexpected request";
        }
    } catch (const URLCommandError& e) {
        // Messages go to the log and back to the sender: one printable line.
        const std::string message = e.message();
        if (message.empty()) {
            return "empty message";
        }
        for (const char ch : message) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F) {
                return "control character in message: " + message;
            }
        }
    }
    const CLIReply reply = URLCommandRouter(checkRig().handler).handle(url);
    forgetCalls(checkRig());
    return checkReplyWire(reply);
}

}  // namespace norvane::Automation::testing
