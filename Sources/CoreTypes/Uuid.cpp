#include "CoreTypes/Uuid.hpp"

#include <array>
#include <cstring>
#include <random>

#include "CoreTypes/UuidText.hpp"

namespace norvane::CoreTypes {

namespace {

/// Each byte's value as a hexadecimal digit of either case, -1 for others.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 10; ++c) {
        table['0' + c] = static_cast<std::int8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        table['a' + c] = table['A' + c] = static_cast<std::int8_t>(10 + c);
    }
    return table;
}();

}  // namespace

Uuid Uuid::random() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    Uuid u;
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (std::size_t k = 0; k < 8; ++k) {
            u.bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
        }
    }
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    // Where each byte's two digits start; the hyphens sit between groups.
    static constexpr std::array<std::uint8_t, 16> kDigits = {0,  2,  4,  6,  9,  11, 14, 16,
                                                             19, 21, 24, 26, 28, 30, 32, 34};
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    Uuid u;
    // No branch per digit: a bad digit's -1 sets the sign bit, gathered in `bad`.
    unsigned bad = (t[8] ^ '-') | (t[13] ^ '-') | (t[18] ^ '-') | (t[23] ^ '-');
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = kHexValues[t[kDigits[i]]];
        const int lo = kHexValues[t[kDigits[i] + 1]];
        bad |= static_cast<unsigned>(hi | lo) & 0x80u;
        u.bytes[i] = static_cast<std::uint8_t>((static_cast<unsigned>(hi) << 4) |
                                               static_cast<unsigned>(lo));
    }
    if (bad != 0) {
        return std::nullopt;
    }
    return u;
}

std::string Uuid::string() const {
    std::string s(kUuidTextLength, '-');
    writeUuidText(*this, s.data());
    return s;
}

namespace {

/// Each byte's two upper-case hexadecimal digits, so a byte is one copy.
constexpr std::array<char, 512> kHexPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        table[2 * b] = digits[b >> 4];
        table[2 * b + 1] = digits[b & 0x0F];
    }
    return table;
}();

/// Where each byte's digits go in the 8-4-4-4-12 text.
constexpr std::array<std::uint8_t, 16> kDigitOffsets = {0,  2,  4,  6,  9,  11, 14, 16,
                                                        19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

void writeUuidText(const Uuid& id, char* out) {
    for (std::size_t i = 0; i < 16; ++i) {
        std::memcpy(out + kDigitOffsets[i], &kHexPairs[2 * std::size_t{id.bytes[i]}], 2);
    }
    out[8] = out[13] = out[18] = out[23] = '-';
}

}  // namespace norvane::CoreTypes

std::size_t std::hash<norvane::CoreTypes::Uuid>::operator()(
    const norvane::CoreTypes::Uuid& u) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (auto b : u.bytes) {
        h = (h ^ b) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}
