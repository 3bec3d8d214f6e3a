/*
 * Turns an automation error into text by visiting its active case: the case name alone, or with
 * its one labelled payload.
 */
#include "CoreTypes/Errors/AutomationError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string AutomationError::description() const {
    using namespace ErrorTextForm;
    // Each case in the variant needs a matching lambda here, or the visit does not compile.
    return std::visit(
        Overloaded{
            [](const HotkeyRegistrationFailed& c) {
                // The status goes in as signed decimal digits, such as -50, while reasons pass
                // through quotedTextForm.
                return labelled("hotkeyRegistrationFailed", {{"status", std::to_string(c.status)}});
            },
            [](const LaunchAtLoginFailed& c) {
                return labelled("launchAtLoginFailed", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const LoginWindowServiceFailed& c) {
                return labelled("loginWindowServiceFailed", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const SocketUnavailable& c) {
                return labelled("socketUnavailable", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const HotkeyConflict&) { return std::string("hotkeyConflict"); },
            [](const AppNotRunning&) { return std::string("appNotRunning"); }},
        value());
}

}  // namespace norvane::CoreTypes
