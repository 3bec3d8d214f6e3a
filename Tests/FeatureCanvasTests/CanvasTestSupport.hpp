#pragma once

#include <string>

#include "CoreTypes/Model/DisplayRef.hpp"

namespace norvane::FeatureCanvas::testing {

/// A physical display's reference, named by a short test id.
inline CoreTypes::DisplayRef ref(const std::string& id) {
    return CoreTypes::DisplayRef::physical(id);
}

}  // namespace norvane::FeatureCanvas::testing
