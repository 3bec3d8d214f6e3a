/*
 * Reads dotted version text into integer components, writes them back as text and orders two
 * versions. Parsing cuts the text at each dot and passes the piece to a strict integer reader, and
 * one bad piece rejects the whole text. Ordering treats the shorter version as padded with zeros,
 * while the stored components keep the length that was written.
 */
#include "Updates/Version.hpp"

#include <algorithm>
#include <charconv>

namespace norvane::Updates {

namespace {

std::optional<std::int64_t> readPart(std::string_view part) {
    if (!part.empty() && part.front() == '+') {
        part.remove_prefix(1);
        // from_chars takes no "+"; a second sign must still be refused.
        if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
            return std::nullopt;
        }
    }
    // from_chars reads an optional "-" and then digits only.
    if (part.empty() || (part.front() == '-' && part.size() == 1)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, value);
    // Comparing stop with end refuses trailing characters: "2b" yields 2 but stops at the b. A
    // number too large for 64 bits sets error instead.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    Version version;
    for (;;) {
        const auto dot = text.find('.');
        const auto part = readPart(text.substr(0, dot));
        if (!part || *part < 0) {
            return std::nullopt;
        }
        version.components.push_back(*part);
        if (dot == std::string_view::npos) {
            return version;
        }
        // After a trailing dot, as in "1.", the remaining text is empty, and the next pass refuses
        // it.
        text.remove_prefix(dot + 1);
    }
}

std::string Version::description() const {
    std::string text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(components[i]);
    }
    return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    const auto n = std::max(a.components.size(), b.components.size());
    for (std::size_t i = 0; i < n; ++i) {
        // For 1.2 against 1.2.1 the last round compares 0 with 1, so 1.2 is less.
        const auto x = i < a.components.size() ? a.components[i] : 0;
        const auto y = i < b.components.size() ? b.components[i] : 0;
        if (x != y) {
            return x <=> y;
        }
    }
    return std::strong_ordering::equal;
}

}  // namespace norvane::Updates
