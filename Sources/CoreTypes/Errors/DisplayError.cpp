/*
 * Gives each failure of the display layer its text form. The visitor selects a lambda by the type
 * of the held case, so the order of the lambdas does not matter, but leaving one out stops
 * compilation.
 */
#include "CoreTypes/Errors/DisplayError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string DisplayError::description() const {
    using namespace ErrorTextForm;
    return std::visit(
        Overloaded{
            [](const ModeListUnavailable& c) {
                // The number prints in decimal without quotes: 7 gives
                // `modeListUnavailable(displayID: 7)`.
                return labelled("modeListUnavailable",
                                {{"displayID", std::to_string(c.displayID)}});
            },
            [](const ConfigurationFailed& c) {
                return labelled("configurationFailed", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const InvalidLayout& c) {
                return labelled("invalidLayout", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const DisplayNotFound& c) {
                // This payload has no label; the reference supplies its own text form.
                return unlabelled("displayNotFound", c.ref.textForm());
            },
            [](const DisplaySleepFailed& c) {
                return labelled("displaySleepFailed", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const EnumerationFailed&) { return std::string("enumerationFailed"); },
            [](const WouldLeaveZeroDisplays&) { return std::string("wouldLeaveZeroDisplays"); }},
        value());
}

}  // namespace norvane::CoreTypes
