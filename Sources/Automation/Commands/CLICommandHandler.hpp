#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Automation/Commands/CLICommandHandling.hpp"
#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Model/CLIMessages.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Protocols/DisplayEDIDReading.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Automation {

/// The engine's state in the words of the status reply.
struct EngineStateText {
    EngineStateText() = delete;

    /// "idle", "committing arrangement", "failed: <reason>", ...
    static std::string describe(const CoreTypes::GroupEngineState& state);
};

/// Answers the requests of the command socket and of URL commands with fixed
/// English replies.
///
/// It keeps no state of its own: every request reads the configuration
/// afresh, so requests may run at once on several threads. A request that
/// waits on the engine (an activation takes seconds) holds up no other; a
/// second activation is refused by the engine itself.
class CLICommandHandler final : public CLICommandHandling {
public:
    CLICommandHandler(std::shared_ptr<CoreTypes::GroupActivating> engine,
                      std::shared_ptr<CLIContextProviding> context,
                      std::shared_ptr<CoreTypes::DisplayProviding> displays,
                      std::shared_ptr<const CoreTypes::DisplayEDIDReading> edid);

    /// Never throws for a failure of the app: those become `error` replies.
    CoreTypes::CLIReply handle(const CoreTypes::CLIRequest& request) override;

    /// The first group named exactly `name`, else the first whose name,
    /// trimmed of spaces and tabs and lower-cased, equals `name` treated the
    /// same way.
    static std::optional<CoreTypes::DisplayGroup> group(std::string_view name,
                                                        const CoreTypes::Config& config);

    /// The group named `name`, or without a name the one the configuration
    /// records as active. A capture without a name first records the group
    /// the engine is active in, and saves that record with the capture.
    static std::optional<CoreTypes::DisplayGroup> captureTarget(
        const std::optional<std::string>& name, const CoreTypes::Config& config);

    /// The reply text of an engine failure.
    static std::string describe(const CoreTypes::GroupActivationError& error);

    /// The key text a live display is listed under: our own virtual displays
    /// by the id among `specIDs` whose serial number they carry,
    /// everything else by its reported reference.
    static std::string referenceKey(const CoreTypes::LiveDisplay& display,
                                    const std::vector<CoreTypes::Uuid>& specIDs);

private:
    CoreTypes::CLIReply list();
    CoreTypes::CLIReply deactivate();
    CoreTypes::CLIReply activate(const std::string& name);
    CoreTypes::CLIReply capture(const std::optional<std::string>& name);
    /// Why a capture without a name may not go ahead in `state`: nothing
    /// only while the engine is active in a group.
    static std::optional<std::string> namelessCaptureRefusal(
        const CoreTypes::GroupEngineState& state);
    CoreTypes::CLIStatus status();
    CoreTypes::CLIReply listDisplays();
    CoreTypes::CLIReply describeEDID(const std::string& ref);
    CoreTypes::CLIReply setProtection(const std::string& ref, bool isProtected);
    std::vector<CoreTypes::Uuid> knownSpecIDs();
    CoreTypes::CLIReply save(const CoreTypes::DisplayGroup& group, std::string message);

    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CLIContextProviding> context_;
    std::shared_ptr<CoreTypes::DisplayProviding> displays_;
    std::shared_ptr<const CoreTypes::DisplayEDIDReading> edid_;
};

}  // namespace norvane::Automation
