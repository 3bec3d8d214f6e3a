#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit::RegistryProperties {

// Typed reads of a dictionary's members; a member of another kind counts as
// absent.
const Platform::RegistryDictionary* dictionary(const Platform::RegistryDictionary& d,
                                               std::string_view key);
std::optional<std::int64_t> integer(const Platform::RegistryDictionary& d, std::string_view key);
std::optional<std::string> string(const Platform::RegistryDictionary& d, std::string_view key);

/// An integer member cut to its low 32 bits.
std::optional<std::uint32_t> low32(const Platform::RegistryDictionary& d, std::string_view key);

/// A framebuffer's "DisplayAttributes", when it is a dictionary.
std::optional<Platform::RegistryDictionary> displayAttributes(Platform::IORegistry& registry,
                                                              Platform::RegistryObject service);

}  // namespace norvane::DDCKit::RegistryProperties
