/*
 * Gives an I2C error its text by using the index of the held alternative to pick a name.
 */
#include "DDCKit/Transport/I2CError.hpp"

#include <array>

namespace norvane::DDCKit {

std::string I2CError::description() const {
    // The order must follow the alternatives of Case: index 2 is TimedOut, so it reads "timedOut".
    static constexpr std::array<const char*, std::variant_size_v<Case>> kNames{
        "serviceUnavailable", "unreachable", "timedOut", "transferFailed"};
    return kNames[value_.index()];
}

}  // namespace norvane::DDCKit
