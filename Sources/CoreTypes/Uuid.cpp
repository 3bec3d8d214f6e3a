/*
 * Creates UUIDs, converts them to and from text, and hashes them. Both directions rest on tables
 * built at compile time: parse() looks up each character's digit value, and writeUuidText() copies
 * each byte's ready-made pair of digits to its fixed place. string() is a wrapper that supplies
 * the buffer.
 */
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

int hexValue(char c) {
    return kHexValues[static_cast<unsigned char>(c)];
}

}  // namespace

Uuid Uuid::random() {
    // One engine per thread, so callers need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    Uuid u;
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t r = engine();
        for (std::size_t k = 0; k < 8; ++k) {
            u.bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
        }
    }
    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xAB
    // becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        // Each group has an even number of digits, so stepping by pairs lands exactly on these
        // places.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        // The last pair starts at 34, so i + 1 stays inside the 36 characters. A hyphen within a
        // pair has the value -1 and is refused.
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        u.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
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

// Writes exactly 36 bytes and no terminating NUL.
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
    // Multiplying after each byte makes the order of the bytes count.
    for (auto b : u.bytes) {
        h = (h ^ b) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}
