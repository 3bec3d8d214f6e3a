#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::Updates {

/// A dotted version number such as 1.10.2. Versions compare part by part, a
/// missing part counting as 0, so 1.2 == 1.2.0.
struct Version {
    /// Never empty; every element is 0 or greater.
    std::vector<std::int64_t> components;

    /// Absent unless every dot-separated part is a decimal integer (an
    /// optional single "+" or "-" sign, then ASCII digits) that fits in 64
    /// bits and is not below zero. Empty parts, spaces and letters are
    /// unreadable.
    static std::optional<Version> parse(std::string_view text);

    /// The components in decimal, joined with ".".
    [[nodiscard]] std::string description() const;

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

}  // namespace norvane::Updates
