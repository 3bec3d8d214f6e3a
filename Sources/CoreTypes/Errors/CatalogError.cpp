/*
 * Gives catalogue-loading failures their text form by visiting the held case; with no catch-all
 * lambda, a case added to the variant stops compilation until handled here.
 */
#include "CoreTypes/Errors/CatalogError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string CatalogError::description() const {
    using namespace ErrorTextForm;
    return std::visit(
        Overloaded{
            [](const InvalidJSON& c) {
                return labelled("invalidJSON", {{"reason", quotedTextForm(c.reason)}});
            },
            [](const BundledCatalogMissing&) { return std::string("bundledCatalogMissing"); }},
        value());
}

}  // namespace norvane::CoreTypes
