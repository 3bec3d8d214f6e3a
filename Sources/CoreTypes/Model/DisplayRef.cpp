/*
 * Turns display references into error texts and key texts, reads key texts back, and derives
 * serial numbers and hashes from identities. The case accessors return null for the other case,
 * and the remaining functions branch on that.
 */
#include "CoreTypes/Model/DisplayRef.hpp"

#include "CoreTypes/Text/TextForm.hpp"

namespace norvane::CoreTypes {

namespace {
constexpr std::string_view kVirtualPrefix = "virtual";
constexpr std::string_view kPhysicalPrefix = "physical";
}  // namespace

// The pointer leads into this reference's own variant. It must not outlive the reference or an
// assignment to it, so don't keep one taken from a temporary.
const Uuid* DisplayRef::virtualID() const {
    const auto* v = as<Virtual>();
    return v != nullptr ? &v->id : nullptr;
}

const std::string* DisplayRef::colorSyncUUID() const {
    const auto* p = as<Physical>();
    return p != nullptr ? &p->colorSyncUUID : nullptr;
}

std::string DisplayRef::textForm() const {
    if (const auto* v = as<Virtual>()) {
        return "CoreTypes.DisplayRef.virtual(" + v->id.string() + ")";
    }
    return "CoreTypes.DisplayRef.physical(colorSyncUUID: " + quotedTextForm(*colorSyncUUID()) + ")";
}

std::string DisplayRefKey::string(const DisplayRef& ref) {
    if (const Uuid* id = ref.virtualID()) {
        return std::string(kVirtualPrefix) + ":" + id->string();
    }
    return std::string(kPhysicalPrefix) + ":" + *ref.colorSyncUUID();
}

std::optional<DisplayRef> DisplayRefKey::ref(std::string_view key) {
    // Only the first colon separates: "physical:a:b" gives the prefix "physical" and the
    // identifier "a:b".
    const auto colon = key.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto prefix = key.substr(0, colon);
    const auto rest = key.substr(colon + 1);
    // Prefixes match exactly, including case, so "Virtual:" is no key.
    if (prefix == kVirtualPrefix) {
        if (auto id = Uuid::parse(rest)) {
            return DisplayRef::virtualDisplay(*id);
        }
        return std::nullopt;
    }
    if (prefix == kPhysicalPrefix) {
        return DisplayRef::physical(std::string(rest));
    }
    return std::nullopt;
}

std::uint32_t VirtualDisplaySerial::serialNumber(const Uuid& specID) {
    // The result must stay the same for a given UUID, or a live display could no longer be matched
    // to its description. That fixes the constants, the byte order and the XOR before the
    // multiplication.
    std::uint32_t h = 0x811C9DC5u;
    for (const std::uint8_t b : specID.bytes) {
        h ^= b;
        h *= 0x01000193u;  // unsigned arithmetic wraps modulo 2^32
    }
    return h;
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::DisplayRef>::operator()(
    const norvane::CoreTypes::DisplayRef& ref) const noexcept {
    using norvane::CoreTypes::Uuid;
    // The index follows the order of alternatives in `Case`: 0 for virtual, 1 for physical.
    const std::size_t index = ref.value().index();
    const std::size_t payload = ref.isVirtual() ? std::hash<Uuid>{}(*ref.virtualID())
                                                : std::hash<std::string>{}(*ref.colorSyncUUID());
    // Mix the case in so that equal payload texts of different cases differ.
    return payload ^ (index + 0x9E3779B97F4A7C15ull + (payload << 6) + (payload >> 2));
}
