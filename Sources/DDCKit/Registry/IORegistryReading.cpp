/*
 * Reads entry names, climbs to ancestors and walks the services of a class, releasing the registry
 * references it takes on the way. name() supplies the text that ancestorName() tests at each
 * level. A failure status from the registry ends in an empty result or in no callbacks.
 */
#include "DDCKit/Registry/IORegistryReading.hpp"

#include <algorithm>

#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::DDCKit::IORegistryReading {

namespace {

std::optional<std::string> decode(const Platform::RegistryName& buffer) {
    // Without a zero byte, find returns the end and the whole buffer is the name.
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    std::string text(buffer.begin(), end);
    if (!CoreTypes::Unicode::isValidUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::string> name(Platform::IORegistry& registry, Platform::RegistryObject entry) {
    Platform::RegistryName buffer{};
    if (registry.entryName(entry, buffer) != Platform::RegistryStatusCode::success) {
        return std::nullopt;
    }
    return decode(buffer);
}

std::optional<std::string> ancestorName(Platform::IORegistry& registry,
                                        Platform::RegistryObject entry, std::string_view prefix,
                                        std::size_t limit) {
    if (limit == 0) {
        return std::nullopt;
    }
    // Our own reference, so the walk can release as it climbs.
    if (registry.retain(entry) != Platform::RegistryStatusCode::success) {
        return std::nullopt;
    }
    Platform::RegistryObject current = entry;
    // A limit of 1 tests only the parent. An ancestor without a readable name does not stop the
    // climb.
    for (std::size_t step = 0; step < limit; ++step) {
        Platform::RegistryObject parent = 0;
        if (registry.parentEntry(current, parent) != Platform::RegistryStatusCode::success) {
            registry.release(current);
            return std::nullopt;
        }
        // Released only after the parent has been fetched through it; the parent's reference then
        // takes its place.
        registry.release(current);
        current = parent;
        if (auto text = name(registry, current); text && text->starts_with(prefix)) {
            registry.release(current);
            return text;
        }
    }
    registry.release(current);
    return std::nullopt;
}

void forEachService(Platform::IORegistry& registry, std::string_view className,
                    const std::function<void(Platform::RegistryObject)>& body) {
    Platform::RegistryObject iterator = 0;
    if (registry.matchingServices(className, iterator) != Platform::RegistryStatusCode::success) {
        return;
    }
    // A 0 handle ends the walk. A body that keeps the service must retain it, since the release
    // follows at once.
    while (const auto service = registry.nextService(iterator)) {
        body(service);
        registry.release(service);
    }
    registry.release(iterator);
}

}  // namespace norvane::DDCKit::IORegistryReading
