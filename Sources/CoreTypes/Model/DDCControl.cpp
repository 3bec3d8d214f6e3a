/*
 * Gives a control its text forms, with `textForm` built on `caseName` so both use one spelling.
 */
#include "CoreTypes/Model/DDCControl.hpp"

namespace norvane::CoreTypes {

std::string_view caseName(DDCControl control) {
    // With no default label, a compiler that warns about unhandled enumerators points here when a
    // control is added.
    switch (control) {
        case DDCControl::brightness:
            return "brightness";
        case DDCControl::contrast:
            return "contrast";
        case DDCControl::volume:
            return "volume";
        case DDCControl::inputSource:
            return "inputSource";
        case DDCControl::powerMode:
            return "powerMode";
    }
    // Only reachable through a cast from an unknown code.
    return "unknown";
}

std::string textForm(DDCControl control) {
    return "CoreTypes.DDCControl." + std::string(caseName(control));
}

}  // namespace norvane::CoreTypes
