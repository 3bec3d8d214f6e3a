/*
 * Turns loosely typed registry members into typed C++ values, folding a missing key and a value of
 * another kind into one empty result, so that a caller needs a single check. The integer read also
 * feeds the 32-bit one, while the attribute read asks the registry itself for a service's
 * property.
 */
#include "DDCKit/Registry/RegistryProperties.hpp"

namespace norvane::DDCKit::RegistryProperties {

const Platform::RegistryDictionary* dictionary(const Platform::RegistryDictionary& d,
                                               std::string_view key) {
    const auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asDictionary();
}

std::optional<std::int64_t> integer(const Platform::RegistryDictionary& d, std::string_view key) {
    const auto it = d.find(key);
    if (it == d.end() || it->second.asInteger() == nullptr) {
        return std::nullopt;
    }
    return *it->second.asInteger();
}

std::optional<std::string> string(const Platform::RegistryDictionary& d, std::string_view key) {
    const auto it = d.find(key);
    if (it == d.end() || it->second.asString() == nullptr) {
        return std::nullopt;
    }
    return *it->second.asString();
}

std::optional<std::uint32_t> low32(const Platform::RegistryDictionary& d, std::string_view key) {
    const auto value = integer(d, key);
    if (!value) {
        return std::nullopt;
    }
    // The detour through the unsigned type keeps the bit pattern of a negative value: -1 gives
    // 0xFFFFFFFF, and 0x100000002 gives 2.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) & 0xFFFFFFFFu);
}

std::optional<Platform::RegistryDictionary> displayAttributes(Platform::IORegistry& registry,
                                                              Platform::RegistryObject service) {
    const auto value = registry.property(service, "DisplayAttributes");
    if (!value || value->asDictionary() == nullptr) {
        return std::nullopt;
    }
    // Returned as a copy because value ends with this call.
    return *value->asDictionary();
}

}  // namespace norvane::DDCKit::RegistryProperties
