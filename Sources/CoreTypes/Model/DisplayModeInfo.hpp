#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::CoreTypes {

/// One display mode: its pixel size, the point size the desktop uses, and the
/// refresh rate as the platform reports it.
struct DisplayModeInfo {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t pointWidth = 0;
    std::int64_t pointHeight = 0;
    double refreshRate = 0;

    /// More than one pixel per point in either direction.
    [[nodiscard]] bool isHiDPI() const {
        return pointWidth < pixelWidth || pointHeight < pixelHeight;
    }

    bool operator==(const DisplayModeInfo&) const = default;
};

/// {"pixelWidth", "pixelHeight", "pointWidth", "pointHeight", "refreshRate"},
/// all required.
template <>
struct JsonCodec<DisplayModeInfo> {
    static Json encode(const DisplayModeInfo& v);
    static DisplayModeInfo decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::DisplayModeInfo> {
    std::size_t operator()(const norvane::CoreTypes::DisplayModeInfo& m) const noexcept;
};
