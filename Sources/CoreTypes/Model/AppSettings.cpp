/*
 * Turns the app settings and the login-window answer into JSON and back, and supplies the shared
 * default settings and a hash. Encoding and decoding meet only in the key strings, so a key
 * renamed on one side alone is no longer found on the other. Decoding lays the keys it finds over
 * a default-constructed value.
 */
#include "CoreTypes/Model/AppSettings.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"
#include "CoreTypes/Model/RawValueCoding.hpp"

namespace norvane::CoreTypes {

const AppSettings& AppSettings::defaults() {
    // Built on the first call, which the language makes safe between threads; later calls return
    // the same object.
    static const AppSettings value{};
    return value;
}

Json JsonCodec<LoginWindowServiceConsent>::encode(const LoginWindowServiceConsent& v) {
    return Coding::encodeRawValue(v);
}

LoginWindowServiceConsent JsonCodec<LoginWindowServiceConsent>::decode(const Json& j,
                                                                       const CodingPath& path) {
    return Coding::decodeRawValue<LoginWindowServiceConsent>(j, path);
}

Json JsonCodec<AppSettings>::encode(const AppSettings& v) {
    Coding::ObjectWriter w;
    // The hotkey is written as an explicit null when empty: were its key left out, decoding would
    // bring the default shortcut back.
    w.set("launchAtLogin", v.launchAtLogin)
        .set("virtualDisplaysEnabled", v.virtualDisplaysEnabled)
        .set("autoCaptureLayout", v.autoCaptureLayout)
        .set("showMenuBarLabel", v.showMenuBarLabel)
        .set("confirmBeforeSwitch", v.confirmBeforeSwitch)
        .set("interceptBrightnessKeys", v.interceptBrightnessKeys)
        .set("syncGroupsToICloud", v.syncGroupsToICloud)
        .set("automaticUpdateChecks", v.automaticUpdateChecks)
        .set("loginWindowService", v.loginWindowService)
        .setOptional("lastUpdateCheckAt", v.lastUpdateCheckAt)
        .setOptional("skippedUpdateVersion", v.skippedUpdateVersion)
        .setJson("sleepDisplaysHotkey",
                 v.sleepDisplaysHotkey ? encodeJson(*v.sleepDisplaysHotkey) : Json(nullptr));
    return std::move(w).finish();
}

AppSettings JsonCodec<AppSettings>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // Each field's current value serves as its own fallback below, so the member initializers in
    // the struct decide what a missing key means. For example, {"launchAtLogin": true} gives true
    // there and leaves confirmBeforeSwitch at true.
    AppSettings s;
    s.launchAtLogin = r.value("launchAtLogin", s.launchAtLogin);
    s.virtualDisplaysEnabled = r.value("virtualDisplaysEnabled", s.virtualDisplaysEnabled);
    s.autoCaptureLayout = r.value("autoCaptureLayout", s.autoCaptureLayout);
    s.showMenuBarLabel = r.value("showMenuBarLabel", s.showMenuBarLabel);
    s.confirmBeforeSwitch = r.value("confirmBeforeSwitch", s.confirmBeforeSwitch);
    s.interceptBrightnessKeys = r.value("interceptBrightnessKeys", s.interceptBrightnessKeys);
    s.syncGroupsToICloud = r.value("syncGroupsToICloud", s.syncGroupsToICloud);
    s.automaticUpdateChecks = r.value("automaticUpdateChecks", s.automaticUpdateChecks);
    s.loginWindowService = r.value("loginWindowService", s.loginWindowService);
    // These two take no fallback, since their default is already empty.
    s.lastUpdateCheckAt = r.optional<Date>("lastUpdateCheckAt");
    s.skippedUpdateVersion = r.optional<std::string>("skippedUpdateVersion");
    // Missing keeps the default shortcut; an explicit null is the user's removal.
    if (r.contains("sleepDisplaysHotkey")) {
        s.sleepDisplaysHotkey = r.optional<KeyCombo>("sleepDisplaysHotkey");
    }
    return s;
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::AppSettings>::operator()(
    const norvane::CoreTypes::AppSettings& s) const noexcept {
    // The date goes in as its seconds plus a presence flag: no date gives 0.0 and false, a date at
    // exactly 0 seconds gives 0.0 and true. Equal settings must hash alike, so add only values
    // that equality also compares.
    return norvane::CoreTypes::hashValues(
        s.launchAtLogin, s.virtualDisplaysEnabled, s.autoCaptureLayout, s.showMenuBarLabel,
        s.confirmBeforeSwitch, s.interceptBrightnessKeys, s.loginWindowService,
        s.automaticUpdateChecks,
        s.lastUpdateCheckAt ? s.lastUpdateCheckAt->secondsSinceReferenceDate : 0.0,
        s.lastUpdateCheckAt.has_value(), s.skippedUpdateVersion, s.sleepDisplaysHotkey,
        s.syncGroupsToICloud);
}
