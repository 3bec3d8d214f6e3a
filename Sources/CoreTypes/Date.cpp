/*
 * Formats dates as UTC text and reads the time from the system clock or a mutex-guarded settable
 * value.
 */
#include "CoreTypes/Date.hpp"

#include <chrono>
#include <cmath>
#include <ctime>

namespace norvane::CoreTypes {

std::string Date::formatUTC(const char* strftimeFormat) const {
    // Floor, since a cast alone rounds toward zero: -0.5 must give -1 (23:59:59), not 0.
    const auto secs = static_cast<std::time_t>(std::floor(unixSeconds()));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[128];
    // Zero when the text and its terminator exceed 128 bytes; the result is then empty.
    const auto n = std::strftime(buf, sizeof buf, strftimeFormat, &tm);
    return std::string(buf, n);
}

Date SystemWallClock::now() const {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnixSeconds(std::chrono::duration<double>(since).count());
}

std::shared_ptr<SystemWallClock> SystemWallClock::shared() {
    static auto clock = std::make_shared<SystemWallClock>();
    return clock;
}

Date ManualWallClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualWallClock::set(Date date) {
    std::lock_guard lock(mutex_);
    now_ = date;
}

void ManualWallClock::advance(double seconds) {
    // One lock spans read and write, so concurrent advances all count.
    std::lock_guard lock(mutex_);
    now_ = now_.adding(seconds);
}

}  // namespace norvane::CoreTypes
