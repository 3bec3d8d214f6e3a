#pragma once

// Enumerations whose cases are known by a fixed text (their raw value), as
// they appear in stored documents. Each such enum specialises RawValueCases
// next to its declaration, listing every case in declaration order.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace norvane::CoreTypes {

/// Specialise with
///   static constexpr std::string_view typeName = "Name";
///   static constexpr std::array<std::pair<E, std::string_view>, N> table{...};
template <class E>
struct RawValueCases;

template <class E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [e, text] : RawValueCases<E>::table) {
        if (e == value) {
            return text;
        }
    }
    return {};
}

/// The case whose raw value is exactly `text` (case-sensitive), if any.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [e, raw] : RawValueCases<E>::table) {
        if (raw == text) {
            return e;
        }
    }
    return std::nullopt;
}

/// Every case, in declaration order.
template <class E>
constexpr auto allCases() {
    constexpr auto& table = RawValueCases<E>::table;
    std::array<E, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        out[i] = table[i].first;
    }
    return out;
}

}  // namespace norvane::CoreTypes
