#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit::IORegistryReading {

/// The entry's name: its bytes up to the first zero byte, as UTF-8. Nothing
/// when the registry gives no name or the bytes are not UTF-8.
std::optional<std::string> name(Platform::IORegistry& registry, Platform::RegistryObject entry);

/// The name of the nearest ancestor in the service plane that begins with
/// `prefix`, looking at most `limit` levels up; the entry's own name is not
/// tested. The caller's reference to `entry` is left as it was.
std::optional<std::string> ancestorName(Platform::IORegistry& registry,
                                        Platform::RegistryObject entry, std::string_view prefix,
                                        std::size_t limit);

/// Calls `body` with each service of exactly `className`, in registry order,
/// releasing each after the call and the iterator at the end; a class the
/// registry cannot list gives no services.
void forEachService(Platform::IORegistry& registry, std::string_view className,
                    const std::function<void(Platform::RegistryObject)>& body);

}  // namespace norvane::DDCKit::IORegistryReading
