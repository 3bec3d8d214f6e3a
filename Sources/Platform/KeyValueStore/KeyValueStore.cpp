/*
 * Decides whether one write fits a store's limits, from sizes and counts alone, without touching
 * the stored values.
 */
#include "Platform/KeyValueStore/KeyValueStore.hpp"

namespace norvane::Platform {

bool KeyValueStoreLimits::accepts(std::string_view key, std::size_t valueBytes,
                                  std::size_t totalBytesWithoutKey,
                                  std::size_t keyCountWithoutKey) const {
    if (key.empty() || key.size() > maxKeyBytes || valueBytes > maxValueBytes) {
        return false;
    }
    if (keyCountWithoutKey + 1 > maxKeys) {
        return false;
    }
    // Subtraction keeps the sum from wrapping for absurd limits or sizes.
    const std::size_t entry = key.size() + valueBytes;
    // With a limit of 100 and 90 bytes already held, an entry of 10 passes and one of 11 is
    // refused.
    return totalBytesWithoutKey <= maxTotalBytes && entry <= maxTotalBytes - totalBytesWithoutKey;
}

}  // namespace norvane::Platform
