#pragma once

#include <cstdint>
#include <optional>

namespace norvane::Platform {

/// Event types a tap may see.
struct EventTapEventType {
    EventTapEventType() = delete;
    static constexpr std::uint32_t systemDefined = 14;
    /// Sent to a tap the system switched off because its callback was slow.
    static constexpr std::uint32_t tapDisabledByTimeout = 0xFFFFFFFE;
    /// Sent to a tap the system switched off on the user's behalf.
    static constexpr std::uint32_t tapDisabledByUserInput = 0xFFFFFFFF;
};

/// The two words of a system-defined event that the application framework
/// exposes.
struct SystemDefinedFields {
    std::int16_t subtype = 0;
    std::int64_t data1 = 0;

    bool operator==(const SystemDefinedFields&) const = default;
};

/// One event passing through a tap.
struct TapEvent {
    std::uint32_t type = 0;
    /// Absent when the event cannot be read as an application-framework
    /// event (always absent for the tap-disabled notifications).
    std::optional<SystemDefinedFields> fields;

    bool operator==(const TapEvent&) const = default;
};

/// The tap's callback: returns `event` (possibly changed) to let it through,
/// or nullptr to swallow it. `userData` is handed back unchanged, not owned.
using EventTapCallback = TapEvent* (*)(std::uint32_t type, TapEvent* event, void* userData);

/// Where and how a tap is inserted.
struct EventTapRequest {
    static constexpr std::uint32_t sessionTap = 1;
    static constexpr std::uint32_t headInsert = 0;
    /// An active tap: it may swallow or change events.
    static constexpr std::uint32_t defaultOptions = 0;

    std::uint32_t location = sessionTap;
    std::uint32_t placement = headInsert;
    std::uint32_t options = defaultOptions;
    /// Bit n set: events of type n reach the tap.
    std::uint64_t eventMask = 0;

    bool operator==(const EventTapRequest&) const = default;
};

/// Taps on the login session's event stream and the accessibility trust
/// that active taps need. A tap's callback runs on the main thread once its
/// source is on the main run loop and the tap is enabled.
class EventTapHost {
public:
    virtual ~EventTapHost() = default;

    /// Whether the user trusts this process for accessibility; never prompts.
    [[nodiscard]] virtual bool isProcessTrusted() const = 0;

    /// A new, disabled tap, or 0 when the system refuses one.
    virtual std::uint64_t createTap(const EventTapRequest& request, EventTapCallback callback,
                                    void* userData) = 0;
    /// Makes the tap's run-loop source and adds it to the main run loop in
    /// the common modes; returns the source.
    virtual std::uint64_t addToMainRunLoop(std::uint64_t tap) = 0;
    /// Removes the source from the main run loop and releases it.
    virtual void removeFromMainRunLoop(std::uint64_t source) = 0;
    virtual void enableTap(std::uint64_t tap, bool enabled) = 0;
    /// Releases the tap; no event reaches its callback afterwards.
    virtual void releaseTap(std::uint64_t tap) = 0;
};

}  // namespace norvane::Platform
