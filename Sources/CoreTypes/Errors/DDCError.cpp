/*
 * Turns a display-control failure into text by visiting the case it holds. The read and write
 * failures carry a payload; the other three give just their bare names.
 */
#include "CoreTypes/Errors/DDCError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string DDCError::description() const {
    using namespace ErrorTextForm;
    return std::visit(
        Overloaded{[](const ReadFailed& c) {
                       // The control supplies its own text and no quotes are added here, unlike
                       // the reason strings in other families.
                       return labelled("readFailed", {{"control", textForm(c.control)}});
                   },
                   [](const WriteFailed& c) {
                       return labelled("writeFailed", {{"control", textForm(c.control)}});
                   },
                   [](const Unsupported&) { return std::string("unsupported"); },
                   [](const ServiceUnavailable&) { return std::string("serviceUnavailable"); },
                   [](const SoftwareBrightnessUnavailable&) {
                       return std::string("softwareBrightnessUnavailable");
                   }},
        value());
}

}  // namespace norvane::CoreTypes
