/*
 * Supplies the shared default dock settings, the JSON forms of the mode and the settings, and
 * their hash. The settings codec goes through the mode's own codec, so the mode has the same text
 * wherever it is coded.
 */
#include "CoreTypes/Model/ExtraDockSettings.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"
#include "CoreTypes/Model/RawValueCoding.hpp"

namespace norvane::CoreTypes {

const ExtraDockSettings& ExtraDockSettings::defaults() {
    // A function-local static is built on the first call, and C++ makes that initialization
    // thread-safe. Callers share this one object.
    static const ExtraDockSettings value{};
    return value;
}

Json JsonCodec<ExtraDockMode>::encode(const ExtraDockMode& v) {
    return Coding::encodeRawValue(v);
}

ExtraDockMode JsonCodec<ExtraDockMode>::decode(const Json& j, const CodingPath& path) {
    return Coding::decodeRawValue<ExtraDockMode>(j, path);
}

Json JsonCodec<ExtraDockSettings>::encode(const ExtraDockSettings& v) {
    Coding::ObjectWriter w;
    w.set("mode", v.mode)
        .set("enabledDisplays", v.enabledDisplays)
        .set("hideOnNativeDockDisplay", v.hideOnNativeDockDisplay);
    return std::move(w).finish();
}

ExtraDockSettings JsonCodec<ExtraDockSettings>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    // `enabledDisplays` is required in every mode, even where the mode ignores it, so that a
    // choice survives switching to `off` and back.
    return ExtraDockSettings{
        .mode = r.required<ExtraDockMode>("mode"),
        .enabledDisplays = r.required<std::set<DisplayRef>>("enabledDisplays"),
        .hideOnNativeDockDisplay = r.required<bool>("hideOnNativeDockDisplay"),
    };
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::ExtraDockSettings>::operator()(
    const norvane::CoreTypes::ExtraDockSettings& s) const noexcept {
    using norvane::CoreTypes::hashCombine;
    std::size_t seed = std::hash<norvane::CoreTypes::ExtraDockMode>{}(s.mode);
    // The set iterates in sorted order, so the order of insertion doesn't affect the hash. The
    // displays count in every mode, as they do in equality.
    for (const auto& ref : s.enabledDisplays) {
        hashCombine(seed, std::hash<norvane::CoreTypes::DisplayRef>{}(ref));
    }
    hashCombine(seed, std::hash<bool>{}(s.hideOnNativeDockDisplay));
    return seed;
}
