#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Model/RawValue.hpp"

namespace norvane::CoreTypes {

/// The user's answer about showing displays at the login window.
enum class LoginWindowServiceConsent {
    /// Offered again at each launch; the privileged service stays unregistered.
    notAsked,
    /// The privileged service stays unregistered.
    declined,
    /// The privileged service is kept registered.
    wanted,
};

template <>
struct RawValueCases<LoginWindowServiceConsent> {
    static constexpr std::string_view typeName = "LoginWindowServiceConsent";
    static constexpr std::array<std::pair<LoginWindowServiceConsent, std::string_view>, 3> table{{
        {LoginWindowServiceConsent::notAsked, "notAsked"},
        {LoginWindowServiceConsent::declined, "declined"},
        {LoginWindowServiceConsent::wanted, "wanted"},
    }};
};

/// The app-wide settings. A default-constructed value is the default
/// settings.
struct AppSettings {
    bool launchAtLogin = false;
    bool virtualDisplaysEnabled = true;
    bool autoCaptureLayout = false;
    bool showMenuBarLabel = false;
    bool confirmBeforeSwitch = true;
    bool interceptBrightnessKeys = false;
    LoginWindowServiceConsent loginWindowService = LoginWindowServiceConsent::notAsked;
    bool automaticUpdateChecks = true;
    std::optional<Date> lastUpdateCheckAt{};
    std::optional<std::string> skippedUpdateVersion{};
    /// Absent once the user removed the shortcut.
    std::optional<KeyCombo> sleepDisplaysHotkey = defaultCombo(HotkeyAction::sleepDisplays);
    bool syncGroupsToICloud = true;

    /// Every field at its default; made once.
    static const AppSettings& defaults();

    bool operator==(const AppSettings&) const = default;
};

/// The raw value as a string.
template <>
struct JsonCodec<LoginWindowServiceConsent> {
    static Json encode(const LoginWindowServiceConsent& v);
    static LoginWindowServiceConsent decode(const Json& j, const CodingPath& path);
};

/// Forgiving on reading: every key that is missing or null keeps its default,
/// except "sleepDisplaysHotkey", where null means removed. A present value of
/// the wrong type fails the whole object. "sleepDisplaysHotkey" is always
/// written (null when removed), so a removal survives a round trip.
template <>
struct JsonCodec<AppSettings> {
    static Json encode(const AppSettings& v);
    static AppSettings decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::AppSettings> {
    std::size_t operator()(const norvane::CoreTypes::AppSettings& s) const noexcept;
};
