/*
 * Gives virtual-display failures their text form by visiting the held case. Four cases carry a
 * labelled reason; the other three have no payload and give their bare names, without parentheses.
 */
#include "CoreTypes/Errors/VirtualDisplayError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string VirtualDisplayError::description() const {
    using namespace ErrorTextForm;
    return std::visit(
        Overloaded{
            [](const ApiUnavailable& c) {
                // The reason goes through quotedTextForm before labelled, which inserts values
                // unchanged; passing it raw would let commas or parentheses in it blend with the
                // surrounding form.
                return labelled("apiUnavailable", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const UnsupportedOSVersion& c) {
                return labelled("unsupportedOSVersion", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const InvalidSpec& c) {
                return labelled("invalidSpec", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const CreationFailed& c) {
                return labelled("creationFailed", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const NotActiveAfterCreation&) { return std::string("notActiveAfterCreation"); },
            [](const ConfigurationRejected&) { return std::string("configurationRejected"); },
            [](const DisabledByKillSwitch&) { return std::string("disabledByKillSwitch"); }},
        value());
}

}  // namespace norvane::CoreTypes
