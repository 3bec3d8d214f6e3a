#pragma once

#include <compare>
#include <memory>
#include <mutex>
#include <string>

namespace norvane::CoreTypes {

/// A point in wall-clock time: seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    /// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
    static constexpr double kReferenceDateUnixSeconds = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date fromUnixSeconds(double unixSeconds) {
        return Date{unixSeconds - kReferenceDateUnixSeconds};
    }
    [[nodiscard]] double unixSeconds() const {
        return secondsSinceReferenceDate + kReferenceDateUnixSeconds;
    }
    [[nodiscard]] Date adding(double seconds) const {
        return Date{secondsSinceReferenceDate + seconds};
    }

    /// strftime-style formatting in UTC; fractions of a second are dropped.
    [[nodiscard]] std::string formatUTC(const char* strftimeFormat) const;

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

/// Where "now" comes from for stamps, backup names and expiry. Separate from
/// the monotonic `Clock` so tests can pin the date without touching timers.
class WallClock {
public:
    virtual ~WallClock() = default;
    [[nodiscard]] virtual Date now() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    [[nodiscard]] Date now() const override;
    static std::shared_ptr<SystemWallClock> shared();
};

class ManualWallClock final : public WallClock {
public:
    explicit ManualWallClock(Date start = Date{}) : now_(start) {}
    [[nodiscard]] Date now() const override;
    void set(Date date);
    void advance(double seconds);

private:
    mutable std::mutex mutex_;
    Date now_;
};

}  // namespace norvane::CoreTypes
