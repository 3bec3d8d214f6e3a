/*
 * Gives storage failures their text form by visiting the held case. Every case carries a payload,
 * so no result is a bare name.
 */
#include "CoreTypes/Errors/PersistenceError.hpp"

#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes {

std::string PersistenceError::description() const {
    using namespace ErrorTextForm;
    return std::visit(
        Overloaded{[](const Unreadable& c) {
                       return labelled("unreadable", {{"reason", quotedTextForm(c.reason)}});
                   },
                   [](const CorruptedPrimary& c) {
                       // The flag is spelled as a word; std::to_string would promote the bool and
                       // print 1 or 0.
                       return labelled("corruptedPrimary",
                                       {{"recoveredFromBackup", boolForm(c.recoveredFromBackup)}});
                   },
                   [](const WriteFailed& c) {
                       return labelled("writeFailed", {{"reason", quotedTextForm(c.reason)}});
                   },
                   [](const MigrationFailed& c) {
                       // Fields print in the order listed here, so a failed step from 2 to 3
                       // starts `migrationFailed(from: 2, to: 3, reason: `.
                       return labelled("migrationFailed", {{"from", std::to_string(c.from)},
                                                           {"to", std::to_string(c.to)},
                                                           {"reason", quotedTextForm(c.reason)}});
                   },
                   [](const UnsupportedSchemaVersion& c) {
                       // The version has no label: 9 gives `unsupportedSchemaVersion(9)`.
                       return unlabelled("unsupportedSchemaVersion", std::to_string(c.version));
                   }},
        value());
}

}  // namespace norvane::CoreTypes
