#pragma once

#include <optional>
#include <utility>

namespace norvane::testing {

/// Runs `f` and returns the `Error` it throws, or nothing when it returns.
/// Any other exception propagates and fails the test.
template <class Error, class F>
std::optional<Error> thrownError(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace norvane::testing
