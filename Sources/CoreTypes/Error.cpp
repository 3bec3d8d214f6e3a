/*
 * Builds an error's text on first request and caches it under a mutex until assignment drops it.
 */
#include "CoreTypes/Error.hpp"

namespace norvane {

Error& Error::operator=(const Error& other) noexcept {
    if (this != &other) {
        std::exception::operator=(other);
        std::lock_guard lock(whatMutex_);
        whatText_.reset();
    }
    return *this;
}

const char* Error::what() const noexcept {
    std::lock_guard lock(whatMutex_);
    if (!whatText_) {
        try {
            whatText_ = description();
        } catch (...) {
            // An exception leaving this noexcept function would terminate the program.
            whatText_ = "error";
        }
    }
    return whatText_->c_str();
}

}  // namespace norvane
