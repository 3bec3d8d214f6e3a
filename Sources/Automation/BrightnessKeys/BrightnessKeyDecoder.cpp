#include "Automation/BrightnessKeys/BrightnessKeyDecoder.hpp"

namespace norvane::Automation {

std::optional<BrightnessKeyPress> BrightnessKeyDecoder::decode(std::int64_t subtype,
                                                               std::int64_t data1) {
    if (subtype != auxControlSubtype) {
        return std::nullopt;
    }
    const auto word = static_cast<std::uint64_t>(data1);
    // One test for "not negative" and "key down": the sign bit must be clear
    // and the state byte 0x0A.
    constexpr std::uint64_t signAndState = 0x800000000000FF00ULL;
    if ((word & signAndState) != 0x0A00) {
        return std::nullopt;
    }
    BrightnessKey key;
    switch ((word >> 16) & 0xFFFF) {
        case 2:
            key = BrightnessKey::up;
            break;
        case 3:
            key = BrightnessKey::down;
            break;
        default:
            return std::nullopt;
    }
    return BrightnessKeyPress{key, (word & 1) == 1};
}

}  // namespace norvane::Automation
