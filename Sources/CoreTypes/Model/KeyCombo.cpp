/*
 * Turns key combinations and hotkey actions into JSON and back, and hashes combinations. A
 * combination is stored as an object of two required integers. An action goes through its
 * RawValueCases table, so the stored text does not depend on the enumerator's number.
 */
#include "CoreTypes/Model/KeyCombo.hpp"

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/Hashing.hpp"
#include "CoreTypes/Model/RawValueCoding.hpp"

namespace norvane::CoreTypes {

Json JsonCodec<KeyCombo>::encode(const KeyCombo& v) {
    Coding::ObjectWriter w;
    w.set("keyCode", v.keyCode).set("modifiers", v.modifiers);
    return std::move(w).finish();
}

KeyCombo JsonCodec<KeyCombo>::decode(const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return KeyCombo{
        .keyCode = r.required<std::uint32_t>("keyCode"),
        .modifiers = r.required<std::uint32_t>("modifiers"),
    };
}

Json JsonCodec<HotkeyAction>::encode(const HotkeyAction& v) {
    return Coding::encodeRawValue(v);
}

HotkeyAction JsonCodec<HotkeyAction>::decode(const Json& j, const CodingPath& path) {
    return Coding::decodeRawValue<HotkeyAction>(j, path);
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::KeyCombo>::operator()(
    const norvane::CoreTypes::KeyCombo& k) const noexcept {
    // Covers both fields that equality compares; the fold depends on order, so swapping the
    // arguments changes the hashes.
    return norvane::CoreTypes::hashValues(k.keyCode, k.modifiers);
}
