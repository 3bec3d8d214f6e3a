#pragma once

// The plain half of the error banner: its severities. The editor's alerts
// carry one.

#include <array>
#include <string_view>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVColors.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"

namespace norvane::DesignSystem {

struct NVErrorBanner {
    NVErrorBanner() = delete;

    enum class Severity { error, warning, info };
    static constexpr std::array<Severity, 3> allSeverities{Severity::error, Severity::warning,
                                                           Severity::info};

    static constexpr std::string_view symbol(Severity severity) {
        switch (severity) {
            case Severity::error:
                return NVIcons::error;
            case Severity::warning:
                return NVIcons::warning;
            case Severity::info:
                break;
        }
        return NVIcons::info;
    }

    /// The colour of the icon and of the leading edge.
    static constexpr NVColors color(Severity severity) {
        switch (severity) {
            case Severity::error:
                return NVColors::danger;
            case Severity::warning:
                return NVColors::warning;
            case Severity::info:
                break;
        }
        return NVColors::info;
    }

    /// The word the banner is announced with ("Information").
    static CoreTypes::LocalizableText spokenWord(Severity severity) {
        switch (severity) {
            case Severity::error:
                return NVStrings::severityError();
            case Severity::warning:
                return NVStrings::severityWarning();
            case Severity::info:
                break;
        }
        return NVStrings::severityInfo();
    }
};

}  // namespace norvane::DesignSystem
