/*
 * Writes an export failure as its case name with the quoted reason; the visitor makes any second
 * case need its own lambda.
 */
#include "CoreTypes/Errors/DiagnosticsError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string DiagnosticsError::description() const {
    using namespace ErrorTextForm;
    return std::visit(Overloaded{[](const ExportFailed& c) {
                          return labelled("exportFailed", {{"reason", quotedTextForm(c.reason)}});
                      }},
                      value());
}

}  // namespace norvane::CoreTypes
