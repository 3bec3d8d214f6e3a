#pragma once

// Building blocks of the error families' text forms; used by their .cpp files.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "CoreTypes/Text/TextForm.hpp"

namespace norvane::CoreTypes::ErrorTextForm {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

inline std::string boolForm(bool value) {
    return value ? "true" : "false";
}

/// `name(label: form, label: form)`
std::string labelled(std::string_view caseName,
                     std::initializer_list<std::pair<std::string_view, std::string>> fields);

/// `name(form)`
std::string unlabelled(std::string_view caseName, const std::string& field);

}  // namespace norvane::CoreTypes::ErrorTextForm
