/*
 * Fetches by name the platform functions that the AV-service transport calls, so that a machine
 * without them yields an empty result at run time. Each one is checked for presence and type
 * before it is moved into the set.
 */
#include "DDCKit/Transport/AVServiceSymbols.hpp"

#include <string_view>

namespace norvane::DDCKit::AVServiceSymbols {

namespace {

template <class Function>
std::optional<Function> lookUp(Platform::IORegistry& registry, std::string_view name) {
    // The kind is tested before std::get, which would throw on a variant that holds another
    // function type.
    auto found = registry.lookupFunction(name);
    if (!found || !std::holds_alternative<Function>(*found)) {
        return std::nullopt;
    }
    return std::get<Function>(std::move(*found));
}

}  // namespace

std::optional<Resolved> resolve(Platform::IORegistry& registry) {
    namespace Name = Platform::MachineFunctionName;
    auto create = lookUp<Platform::AVServiceCreateFunction>(registry, Name::avServiceCreate);
    if (!create) {
        return std::nullopt;
    }
    auto read = lookUp<Platform::AVServiceReadFunction>(registry, Name::avServiceReadI2C);
    if (!read) {
        return std::nullopt;
    }
    auto write = lookUp<Platform::AVServiceWriteFunction>(registry, Name::avServiceWriteI2C);
    if (!write) {
        return std::nullopt;
    }
    return Resolved{std::move(*create), std::move(*read), std::move(*write)};
}

}  // namespace norvane::DDCKit::AVServiceSymbols
