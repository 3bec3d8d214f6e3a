#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "Platform/Input/EventTapHost.hpp"

namespace norvane::Platform {

/// Event taps of a simulated machine. Events are posted synchronously on
/// the calling thread, which stands for the main thread. A fresh host is
/// not trusted for accessibility.
class SimulatedEventTapHost final : public EventTapHost {
public:
    struct TapInfo {
        std::uint64_t ref = 0;
        EventTapRequest request;
        bool enabled = false;
        bool onMainRunLoop = false;

        bool operator==(const TapInfo&) const = default;
    };

    [[nodiscard]] bool isProcessTrusted() const override;
    std::uint64_t createTap(const EventTapRequest& request, EventTapCallback callback,
                            void* userData) override;
    std::uint64_t addToMainRunLoop(std::uint64_t tap) override;
    void removeFromMainRunLoop(std::uint64_t source) override;
    void enableTap(std::uint64_t tap, bool enabled) override;
    void releaseTap(std::uint64_t tap) override;

    // The machine and its faults.

    /// Applies the event-tap part of a machine description's "input"
    /// section: "accessibilityTrusted" (default false) and
    /// "eventTapsAvailable" (default true). Throws DecodingError.
    void applyDescription(const CoreTypes::Json& input);
    void setTrusted(bool trusted);
    /// Refuses every new tap, as the system does when taps are unavailable.
    /// An untrusted process is refused active taps as well.
    void setRefusesTaps(bool refuses);

    // Events.

    /// Posts a system-defined event. Returns true when it got past every tap
    /// and reached the system.
    bool postSystemDefined(std::int16_t subtype, std::int64_t data1);
    /// Posts an event that cannot be read as an application-framework event.
    bool postUnreadable(std::uint32_t type);
    /// The system switches every running tap off and tells each one.
    void disableTapsByTimeout();
    void disableTapsByUserInput();

    // Inspection.

    /// Live taps, first in line first.
    [[nodiscard]] std::vector<TapInfo> taps() const;
    /// Events that reached the system, oldest first.
    [[nodiscard]] std::vector<TapEvent> systemEvents() const;

private:
    struct Tap {
        std::uint64_t ref = 0;
        EventTapRequest request;
        EventTapCallback callback = nullptr;
        void* userData = nullptr;
        bool enabled = false;
        std::uint64_t source = 0;
    };

    bool post(TapEvent event);
    void disableTaps(std::uint32_t notification);

    mutable std::mutex mutex_;
    bool trusted_ = false;
    bool refusesTaps_ = false;
    std::uint64_t nextRef_ = 1;
    std::vector<Tap> taps_;
    std::vector<TapEvent> systemEvents_;
};

}  // namespace norvane::Platform
