/*
 * Words an activation error for people: the text goes into the failed state and the engine log. An
 * inner reason is appended unchanged, so an unreadable topology becomes "the arrangement could not
 * be committed: the live topology could not be read: " plus the display layer's description.
 */
#include "GroupEngine/FailureReason.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::GroupEngine {

std::string reason(const CoreTypes::GroupActivationError& error) {
    using E = CoreTypes::GroupActivationError;
    using CoreTypes::ErrorTextForm::Overloaded;
    // std::visit needs one return type, so the lambdas that return a bare literal declare
    // std::string. There is no catch-all: a new error case does not compile until it is worded
    // here.
    return std::visit(
        Overloaded{
            [](const E::VirtualDisplayFailed& c) {
                return "a virtual display could not be brought up: " + c.reason;
            },
            [](const E::ArrangementFailed& c) {
                return "the arrangement could not be committed: " + c.reason;
            },
            [](const E::RollbackFailed& c) {
                return "rollback failed and the machine was restored to its built-in display: " +
                       c.reason;
            },
            [](const E::GroupNotFound& c) {
                return "the group " + c.groupID.string() + " no longer exists";
            },
            [](const E::WouldLeaveZeroDisplays&) -> std::string {
                return "the switch would have left the machine with no display";
            },
            [](const E::VirtualDisplaysDisabled&) -> std::string {
                return "this group needs virtual displays, which are switched off in settings";
            },
            [](const E::Cancelled&) -> std::string {
                return "a newer activation superseded this one";
            },
            [](const E::EngineBusy&) -> std::string {
                return "another activation is already in flight";
            }},
        error.value());
}

}  // namespace norvane::GroupEngine
