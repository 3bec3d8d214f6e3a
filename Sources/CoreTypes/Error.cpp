#include "CoreTypes/Error.hpp"

namespace norvane {

const char* Error::what() const noexcept {
    std::call_once(whatOnce_, [this] {
        try {
            whatText_ = description();
        } catch (...) {
            whatText_ = "error";
        }
    });
    return whatText_.c_str();
}

}  // namespace norvane
