/*
 * Gives each activation failure its text form by visiting the held case. Payloads here carry no
 * labels, so a result is either a bare case name or a name with one value in parentheses.
 */
#include "CoreTypes/Errors/GroupActivationError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string GroupActivationError::description() const {
    using namespace ErrorTextForm;
    return std::visit(
        Overloaded{
            [](const VirtualDisplayFailed& c) {
                // The reason may itself be another error's text form with its own parentheses;
                // quoting it marks where the nested text begins and ends.
                return unlabelled("virtualDisplayFailed", quotedTextForm(c.reason));
            },
            [](const ArrangementFailed& c) {
                return unlabelled("arrangementFailed", quotedTextForm(c.reason));
            },
            [](const RollbackFailed& c) {
                return unlabelled("rollbackFailed", quotedTextForm(c.reason));
            },
            [](const GroupNotFound& c) { return unlabelled("groupNotFound", c.groupID.string()); },
            [](const WouldLeaveZeroDisplays&) { return std::string("wouldLeaveZeroDisplays"); },
            [](const VirtualDisplaysDisabled&) { return std::string("virtualDisplaysDisabled"); },
            [](const Cancelled&) { return std::string("cancelled"); },
            [](const EngineBusy&) { return std::string("engineBusy"); }},
        value());
}

}  // namespace norvane::CoreTypes
