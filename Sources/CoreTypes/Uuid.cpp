#include "CoreTypes/Uuid.hpp"

#include <array>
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
    Uuid u;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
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

void writeUuidText(const Uuid& id, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = '-';
        }
        *out++ = kDigits[id.bytes[i] >> 4];
        *out++ = kDigits[id.bytes[i] & 0x0F];
    }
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
