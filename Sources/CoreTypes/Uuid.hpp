#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::CoreTypes {

/// A 128-bit identifier. Its text form is the 36-character hyphenated form
/// with upper-case hexadecimal digits; parsing accepts either case.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// A random version-4 identifier.
    static Uuid random();

    /// Parses exactly 8-4-4-4-12 hexadecimal digits (either case); nothing
    /// else is accepted: no braces, no surrounding blanks, no missing hyphens.
    static std::optional<Uuid> parse(std::string_view text);

    /// Upper-case hyphenated text.
    [[nodiscard]] std::string string() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::Uuid> {
    std::size_t operator()(const norvane::CoreTypes::Uuid& u) const noexcept;
};
