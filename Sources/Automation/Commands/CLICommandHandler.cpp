/*
 * Answers command-line requests about display groups with one reply each. `handle` picks the
 * method for a request; the group commands read a copy of the config from the context, find their
 * group by name or id and call the engine. Activation errors from the engine become error replies
 * through `describe`. Capture is the most delicate path: without a name it trusts the engine's
 * state over the config's record, checks that state again after reading the displays, and only
 * then saves.
 */
#include "Automation/Commands/CLICommandHandler.hpp"

#include <algorithm>
#include <utility>

#include "CoreTypes/Errors/ErrorTextForm.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::Automation {

using CoreTypes::CLIReply;
using CoreTypes::CLIRequest;
using CoreTypes::CLIStatus;
using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::GroupActivationError;
using CoreTypes::GroupEngineState;
using CoreTypes::ErrorTextForm::Overloaded;

namespace {

/// `name` as a string literal: in double quotes, with quotes, backslashes
/// and control characters escaped, so a reply stays one readable line.
std::string literal(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : name) {
        // Plain `char` may be signed: a UTF-8 byte such as 0xC3 would then be negative, pass the
        // `< 0x20` test below and index the hex table out of range.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
            case '\\':
                out.push_back('\\');
                out.push_back(ch);
                break;
            case '\0':
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                    out.push_back('}');
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

// The key for the forgiving comparison, without outer spaces and tabs and in lower case. Both
// sides must go through it: " Work" and "work" meet only as "work".
std::string matchKey(std::string_view name) {
    return CoreTypes::Unicode::lowercased(CoreTypes::Unicode::trimmingSpacesAndTabs(name));
}

}  // namespace

// MARK: Texts

std::string EngineStateText::describe(const GroupEngineState& state) {
    // `std::visit` needs the same return type from each lambda, hence the explicit `std::string`
    // where a bare literal would give `const char*`. There is no catch-all, so a new state needs
    // its own text here before this compiles.
    return std::visit(
        Overloaded{
            [](const GroupEngineState::Validating&) -> std::string { return "validating layout"; },
            [](const GroupEngineState::Creating&) -> std::string {
                return "creating virtual displays";
            },
            [](const GroupEngineState::Verifying&) -> std::string {
                return "verifying new displays";
            },
            [](const GroupEngineState::Arranging&) -> std::string {
                return "committing arrangement";
            },
            [](const GroupEngineState::Settling&) -> std::string {
                return "waiting for the layout to settle";
            },
            [](const GroupEngineState::ReleasingOld&) -> std::string {
                return "releasing the previous displays";
            },
            [](const GroupEngineState::Active&) -> std::string { return "active"; },
            [](const GroupEngineState::RollingBack&) -> std::string { return "rolling back"; },
            [](const GroupEngineState::Failed& c) -> std::string { return "failed: " + c.reason; },
            [](const GroupEngineState::Idle&) -> std::string { return "idle"; }},
        state.value());
}

// Gives the text after which a command stops. Cases that carry a reason append it unchanged, so
// the wording after the colon comes from whoever raised the error.
std::string CLICommandHandler::describe(const GroupActivationError& error) {
    return std::visit(
        Overloaded{[](const GroupActivationError::VirtualDisplayFailed& c) {
                       return "virtual display failed: " + c.reason;
                   },
                   [](const GroupActivationError::ArrangementFailed& c) {
                       return "arrangement failed: " + c.reason;
                   },
                   [](const GroupActivationError::RollbackFailed& c) {
                       return "rollback failed: " + c.reason;
                   },
                   [](const GroupActivationError::GroupNotFound& c) {
                       return "group " + c.groupID.string() + " is no longer in the config";
                   },
                   [](const GroupActivationError::WouldLeaveZeroDisplays&) -> std::string {
                       return "refused: that would leave no active displays";
                   },
                   [](const GroupActivationError::VirtualDisplaysDisabled&) -> std::string {
                       return "refused: virtual displays are switched off in settings";
                   },
                   [](const GroupActivationError::Cancelled&) -> std::string {
                       return "superseded by a newer activation";
                   },
                   [](const GroupActivationError::EngineBusy&) -> std::string {
                       return "another activation is already in flight";
                   }},
        error.value());
}

// MARK: Lookup

std::optional<DisplayGroup> CLICommandHandler::group(std::string_view name, const Config& config) {
    // The exact pass runs over all groups before the forgiving one. With "work" stored ahead of
    // "Work", asking for "Work" finds the second; a single forgiving pass would return the first.
    for (const auto& g : config.groups) {
        if (CoreTypes::Unicode::canonicallyEqual(g.name, name)) {
            return g;
        }
    }
    // When several groups match only forgivingly, the first in config order wins: "WORK" would
    // give "work" in that same config.
    const std::string key = matchKey(name);
    for (const auto& g : config.groups) {
        if (CoreTypes::Unicode::canonicallyEqual(matchKey(g.name), key)) {
            return g;
        }
    }
    return std::nullopt;
}

std::optional<DisplayGroup> CLICommandHandler::captureTarget(const std::optional<std::string>& name,
                                                             const Config& config) {
    // A given name that matches nothing ends the search here; it must not fall back to the active
    // group, or a typing mistake would overwrite that group's capture.
    if (name) {
        return group(*name, config);
    }
    if (!config.activeGroupID) {
        return std::nullopt;
    }
    // The recorded id can outlive its group, so a set `activeGroupID` may still lead to nothing.
    for (const auto& g : config.groups) {
        if (g.id == *config.activeGroupID) {
            return g;
        }
    }
    return std::nullopt;
}

// MARK: Requests

CLICommandHandler::CLICommandHandler(std::shared_ptr<CoreTypes::GroupActivating> engine,
                                     std::shared_ptr<CLIContextProviding> context,
                                     std::shared_ptr<CoreTypes::DisplayProviding> displays,
                                     std::shared_ptr<const CoreTypes::DisplayEDIDReading> edid)
    : engine_(std::move(engine)),
      context_(std::move(context)),
      displays_(std::move(displays)),
      edid_(std::move(edid)) {}

CLIReply CLICommandHandler::handle(const CLIRequest& request) {
    return std::visit(
        Overloaded{[&](const CLIRequest::List&) { return list(); },
                   [&](const CLIRequest::Activate& c) { return activate(c.group); },
                   [&](const CLIRequest::Deactivate&) { return deactivate(); },
                   [&](const CLIRequest::Capture& c) { return capture(c.group); },
                   [&](const CLIRequest::Status&) { return CLIReply::status(status()); },
                   [&](const CLIRequest::Displays&) { return listDisplays(); },
                   [&](const CLIRequest::DisplayEDID& c) { return describeEDID(c.ref); },
                   [&](const CLIRequest::ProtectDisplay& c) {
                       return setProtection(c.ref, c.isProtected);
                   }},
        request.value());
}

CLIReply CLICommandHandler::list() {
    const Config config = context_->currentConfig();
    std::vector<std::string> names;
    names.reserve(config.groups.size());
    for (const auto& g : config.groups) {
        names.push_back(g.name);
    }
    return CLIReply::groups(std::move(names));
}

CLIReply CLICommandHandler::deactivate() {
    // Only activation errors become replies here; an exception of another type passes through to
    // the caller of `handle`.
    try {
        engine_->deactivate();
    } catch (const GroupActivationError& e) {
        return CLIReply::error(describe(e));
    }
    return CLIReply::ok("deactivated");
}

CLIReply CLICommandHandler::activate(const std::string& name) {
    const Config config = context_->currentConfig();
    const auto target = group(name, config);
    if (!target) {
        // Quoting the requested name makes stray spaces and control characters visible in the
        // reply.
        return CLIReply::error("no group named " + literal(name));
    }
    try {
        // The engine gets the group as it stood in the config read above, so an edit made since
        // then is not part of this activation.
        engine_->activate(*target);
    } catch (const GroupActivationError& e) {
        return CLIReply::error(describe(e));
    }
    return CLIReply::ok("activated " + target->name);
}

std::optional<std::string> CLICommandHandler::namelessCaptureRefusal(
    const GroupEngineState& state) {
    // Nothing returned means the capture may go ahead; `capture` relies on `Active` being the only
    // state that yields it.
    if (state.is<GroupEngineState::Active>()) {
        return std::nullopt;
    }
    // Mid-switch the displays are in no group yet, or no longer in one.
    if (state.is<GroupEngineState::Idle>() || state.is<GroupEngineState::Failed>()) {
        return "no active group";
    }
    // Each state left is a step of a switch, such as creating or rolling back, so the answer is
    // "busy" rather than "no active group".
    return describe(GroupActivationError::engineBusy());
}

CLIReply CLICommandHandler::capture(const std::optional<std::string>& name) {
    Config config = context_->currentConfig();
    // Without a name, the group the displays are in. The record may lag the
    // switch or name another group (another program wrote it): it is written
    // with the capture, so the capture goes into the group it records.
    GroupEngineState state;
    if (!name) {
        state = engine_->currentState();
        if (auto refusal = namelessCaptureRefusal(state)) {
            return CLIReply::error(*refusal);
        }
        // The refusal above has returned for every state but `Active`, so `as` finds its value
        // here. Only the local copy of the config changes, which makes `captureTarget` look up the
        // engine's group instead of the recorded one.
        config.activeGroupID = state.as<GroupEngineState::Active>()->groupID;
    }
    const auto target = captureTarget(name, config);
    if (!target) {
        // Without a name the engine is in a group: one that another program
        // has since deleted.
        return CLIReply::error(name ? "no group named " + literal(*name)
                                    : "the active group is no longer stored");
    }
    DisplayGroup updated;
    try {
        // Yields the updated group without storing it through the context, so the check below can
        // still drop a capture taken during a switch.
        updated = engine_->captureCurrent(*target);
    } catch (const GroupActivationError& e) {
        return CLIReply::error(describe(e));
    }
    // A switch that began meanwhile may have moved the displays while they
    // were read.
    if (!name) {
        // The whole state is compared, not just whether a group is active. Going from group A to
        // group B leaves `Active` in place, so there is no refusal text and the busy text stands
        // in; ending up in `Idle` gives "no active group".
        if (const auto now = engine_->currentState(); now != state) {
            auto refusal = namelessCaptureRefusal(now);
            return CLIReply::error(refusal ? *refusal : describe(GroupActivationError::engineBusy()));
        }
    }
    try {
        // A named group need not be the one the displays are in, so only the nameless capture,
        // whose group the engine confirmed, is saved as active.
        if (name) {
            context_->save(updated);
        } else {
            context_->saveAsActive(updated);
        }
    } catch (const norvane::Error& e) {
        return CLIReply::error("capture could not be saved: " + e.description());
    }
    return CLIReply::ok("captured into " + updated.name);
}

CLIStatus CLICommandHandler::status() {
    const Config config = context_->currentConfig();
    // Taken from the engine, not from the config's `activeGroupID`, which may lag behind a switch.
    const auto activeID = engine_->currentState().activeGroupID();
    CLIStatus s;
    s.appVersion = context_->appVersion();
    if (activeID) {
        const auto it = std::find_if(config.groups.begin(), config.groups.end(),
                                     [&](const DisplayGroup& g) { return g.id == *activeID; });
        // An active group that is no longer in the config leaves `activeGroupName` unset, while
        // the state text can still say "active".
        if (it != config.groups.end()) {
            s.activeGroupName = it->name;
        }
    }
    for (const auto& g : config.groups) {
        s.groupNames.push_back(g.name);
    }
    // Read again: an activation may have moved on while the config loaded.
    s.stateDescription = EngineStateText::describe(engine_->currentState());
    // The name above and the state text come from two separate reads of the engine, so during a
    // switch a reply can pair a group's name with a later state.
    s.cloudSync = context_->cloudSyncDescription();
    s.loginWindowService = context_->loginWindowServiceDescription();
    return s;
}

}  // namespace norvane::Automation
