#pragma once

#include <array>
#include <optional>

#include "DesignSystem/Tokens/NVColors.hpp"

namespace norvane::DesignSystem {

/// The three looks of a rounded panel.
enum class NVSurfaceStyle { card, recessed, floating };

inline constexpr std::array<NVSurfaceStyle, 3> nvSurfaceStyleAllCases{
    NVSurfaceStyle::card, NVSurfaceStyle::recessed, NVSurfaceStyle::floating};

/// The colour that fills the surface; none for floating, which is a
/// translucent material rather than a colour token.
constexpr std::optional<NVColors> fill(NVSurfaceStyle style) {
    switch (style) {
        case NVSurfaceStyle::card:
            return NVColors::surface;
        case NVSurfaceStyle::recessed:
            return NVColors::surfaceRecessed;
        case NVSurfaceStyle::floating:
            break;
    }
    return std::nullopt;
}

/// Whether a border is drawn when one is asked for: never on floating.
constexpr bool allowsBorder(NVSurfaceStyle style) {
    return style != NVSurfaceStyle::floating;
}

}  // namespace norvane::DesignSystem
