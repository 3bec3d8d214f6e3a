#pragma once

#include <cstdint>
#include <optional>

#include "Automation/BrightnessKeys/BrightnessKey.hpp"

namespace norvane::Automation::BrightnessKeyDecoder {

/// The system-defined event subtype of the media, volume and brightness keys.
inline constexpr std::int64_t auxControlSubtype = 8;

/// The brightness key press a system-defined event carries, if any. In
/// `data1`, bits 16-31 are the key (2 up, 3 down), bits 8-15 the key state
/// (0x0A down) and bit 0 the repeat flag. Key-ups, other keys, other
/// subtypes and negative words give nothing.
std::optional<BrightnessKeyPress> decode(std::int64_t subtype, std::int64_t data1);

}  // namespace norvane::Automation::BrightnessKeyDecoder
