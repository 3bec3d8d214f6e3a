#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/RawValue.hpp"

namespace norvane::CoreTypes {

/// Which displays get an extra dock while a group is active.
enum class ExtraDockMode {
    off,
    /// Every display, less the system Dock's when so chosen.
    allDisplays,
    /// Only the enabled displays, with the same exception.
    perDisplay,
};

template <>
struct RawValueCases<ExtraDockMode> {
    static constexpr std::string_view typeName = "ExtraDockMode";
    static constexpr std::array<std::pair<ExtraDockMode, std::string_view>, 3> table{{
        {ExtraDockMode::off, "off"},
        {ExtraDockMode::allDisplays, "allDisplays"},
        {ExtraDockMode::perDisplay, "perDisplay"},
    }};
};

/// A group's extra-dock choice. A default-constructed value is the default
/// (off, none enabled, hidden on the system Dock's display), which also
/// applies while no group is active.
struct ExtraDockSettings {
    ExtraDockMode mode = ExtraDockMode::off;
    /// Consulted only in `perDisplay`, kept as chosen in the other modes.
    std::set<DisplayRef> enabledDisplays{};
    /// Leave out the display that shows the system's own Dock.
    bool hideOnNativeDockDisplay = true;

    /// Made once.
    static const ExtraDockSettings& defaults();

    bool operator==(const ExtraDockSettings&) const = default;
};

/// The raw value as a string.
template <>
struct JsonCodec<ExtraDockMode> {
    static Json encode(const ExtraDockMode& v);
    static ExtraDockMode decode(const Json& j, const CodingPath& path);
};

/// {"mode", "enabledDisplays" (array of references), "hideOnNativeDockDisplay"},
/// all required.
template <>
struct JsonCodec<ExtraDockSettings> {
    static Json encode(const ExtraDockSettings& v);
    static ExtraDockSettings decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::ExtraDockSettings> {
    std::size_t operator()(const norvane::CoreTypes::ExtraDockSettings& s) const noexcept;
};
