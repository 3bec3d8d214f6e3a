#pragma once

#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "Diagnostics/DiagnosticsEnvironment.hpp"

namespace norvane::Diagnostics {

/// What a support bundle holds and what could not be collected
/// ("manifest.json").
struct DiagnosticsManifest {
    std::string product;
    std::string bundleIdentifier;
    DiagnosticsEnvironment environment;
    CoreTypes::Date exportedAt;
    /// Paths relative to the bundle folder, in byte order; never the manifest.
    std::vector<std::string> contents;
    /// In the order the problems arose.
    std::vector<std::string> collectionNotes;

    bool operator==(const DiagnosticsManifest&) const = default;
};

}  // namespace norvane::Diagnostics

namespace norvane::CoreTypes {

/// Every key required.
template <>
struct JsonCodec<Diagnostics::DiagnosticsManifest> {
    static Json encode(const Diagnostics::DiagnosticsManifest& v);
    static Diagnostics::DiagnosticsManifest decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
