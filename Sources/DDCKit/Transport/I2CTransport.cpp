/*
 * Makes each operation of the fallback transport throw without looking at its arguments, so
 * callers meet an ordinary I2CError and need no null check.
 */
#include "DDCKit/Transport/I2CTransport.hpp"

namespace norvane::DDCKit {

void UnavailableI2CTransport::probeChannel(std::uint32_t) {
    throw I2CError::serviceUnavailable();
}

void UnavailableI2CTransport::write(std::span<const std::uint8_t>, std::uint32_t) {
    throw I2CError::serviceUnavailable();
}

std::vector<std::uint8_t> UnavailableI2CTransport::read(std::size_t, std::uint32_t) {
    throw I2CError::serviceUnavailable();
}

}  // namespace norvane::DDCKit
