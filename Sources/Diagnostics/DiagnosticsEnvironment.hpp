#pragma once

#include <string>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::Diagnostics {

/// The app and system versions a support bundle names in its manifest.
struct DiagnosticsEnvironment {
    std::string appVersion;
    std::string appBuild;
    std::string operatingSystem;
    std::string architecture;

    /// Read anew on each call: the app's version and build from its
    /// information dictionary ("unknown" when missing or not text), the
    /// kernel's name, release and version, and the architecture this program
    /// was built for ("arm64", "x86_64").
    static DiagnosticsEnvironment current();

    bool operator==(const DiagnosticsEnvironment&) const = default;
};

}  // namespace norvane::Diagnostics

namespace norvane::CoreTypes {

/// {"appVersion", "appBuild", "operatingSystem", "architecture"}, all required.
template <>
struct JsonCodec<Diagnostics::DiagnosticsEnvironment> {
    static Json encode(const Diagnostics::DiagnosticsEnvironment& v);
    static Diagnostics::DiagnosticsEnvironment decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
