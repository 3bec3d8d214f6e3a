#pragma once

#include <cstddef>
#include <functional>

namespace norvane::CoreTypes {

/// Folds `value` into `seed` (the boost mixing step, widened to 64 bits).
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

/// One hash over several values, in the order given.
template <class... T>
std::size_t hashValues(const T&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, std::hash<T>{}(values)), ...);
    return seed;
}

}  // namespace norvane::CoreTypes
