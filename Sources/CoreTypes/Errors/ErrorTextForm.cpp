/*
 * Assembles case names and already formatted payloads into text; escaping or quoting is up to the
 * caller.
 */
#include "CoreTypes/Errors/ErrorTextForm.hpp"

namespace norvane::CoreTypes::ErrorTextForm {

std::string labelled(std::string_view caseName,
                     std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    std::string out(caseName);
    out.push_back('(');
    bool first = true;
    for (const auto& [label, form] : fields) {
        // The separator precedes every field but the first: two fields give `name(a: 1, b: 2)`,
        // none gives `name()`.
        if (!first) {
            out += ", ";
        }
        first = false;
        out += label;
        out += ": ";
        out += form;
    }
    out.push_back(')');
    return out;
}

std::string unlabelled(std::string_view caseName, const std::string& field) {
    return std::string(caseName) + "(" + field + ")";
}

}  // namespace norvane::CoreTypes::ErrorTextForm
