#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Errors/GroupActivationError.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Components/NVErrorBanner.hpp"

namespace norvane::FeatureGroupDetail {

/// The one notice the editor shows when an operation fails.
struct GroupDetailAlert {
    enum class Kind {
        loadFailed,
        saveFailed,
        activationFailed,
        deactivationFailed,
        captureFailed,
        controlWriteFailed,
        displaysUnreadable,
        cannotDeleteActiveGroup,
    };
    static constexpr std::array allKinds{
        Kind::loadFailed,         Kind::saveFailed,         Kind::activationFailed,
        Kind::deactivationFailed, Kind::captureFailed,      Kind::controlWriteFailed,
        Kind::displaysUnreadable, Kind::cannotDeleteActiveGroup};
    /// The case name.
    static std::string_view rawValue(Kind kind);
    /// Only an exact case name makes a kind.
    static std::optional<Kind> kindFromRawValue(std::string_view rawValue);

    Kind kind = Kind::loadFailed;
    CoreTypes::LocalizableText title{""};
    std::optional<CoreTypes::LocalizableText> message{};
    DesignSystem::NVErrorBanner::Severity severity = DesignSystem::NVErrorBanner::Severity::error;
    bool isRetryable = false;

    GroupDetailAlert(Kind kind, CoreTypes::LocalizableText title,
                     std::optional<CoreTypes::LocalizableText> message,
                     DesignSystem::NVErrorBanner::Severity severity, bool isRetryable)
        : kind(kind),
          title(std::move(title)),
          message(std::move(message)),
          severity(severity),
          isRetryable(isRetryable) {}

    /// Alerts of one kind share an identity whatever their texts.
    [[nodiscard]] std::string_view id() const { return rawValue(kind); }

    /// An alert of `kind` with its fixed title, severity and retry flag. The
    /// refused delete brings its own message.
    static GroupDetailAlert of(Kind kind, std::optional<CoreTypes::LocalizableText> message);
    /// Retryable unless a newer switch replaced this one.
    static GroupDetailAlert activationFailed(const CoreTypes::GroupActivationError& error);
    static GroupDetailAlert controlWriteFailed(const CoreTypes::DDCError& error);

    bool operator==(const GroupDetailAlert&) const = default;
};

/// The editor's words for the core model's errors; one sentence per case.
struct GroupDetailFailureCopy {
    GroupDetailFailureCopy() = delete;

    static CoreTypes::LocalizableText activation(const CoreTypes::GroupActivationError& error);
    static CoreTypes::LocalizableText persistence(const CoreTypes::PersistenceError& error);
    static CoreTypes::LocalizableText display(const CoreTypes::DisplayError& error);
    /// Why a monitor refused a value; the control is not named.
    static CoreTypes::LocalizableText control(const CoreTypes::DDCError& error);
};

}  // namespace norvane::FeatureGroupDetail
