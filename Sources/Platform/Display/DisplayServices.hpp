#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Platform {

/// Result codes of the display services: 0 is success, anything else an
/// error code that callers pass on in their reasons as a signed number.
using DisplayStatus = std::int32_t;

namespace DisplayStatusCode {
inline constexpr DisplayStatus success = 0;
inline constexpr DisplayStatus failure = 1000;
inline constexpr DisplayStatus illegalArgument = 1001;
inline constexpr DisplayStatus invalidConnection = 1002;
inline constexpr DisplayStatus invalidContext = 1003;
inline constexpr DisplayStatus cannotComplete = 1004;
inline constexpr DisplayStatus notImplemented = 1006;
inline constexpr DisplayStatus rangeCheck = 1007;
inline constexpr DisplayStatus invalidOperation = 1010;
inline constexpr DisplayStatus noneAvailable = 1011;
}  // namespace DisplayStatusCode

/// "No display": as a mirror source it means "mirror nothing".
inline constexpr std::uint32_t kNullDisplayID = 0;

/// One mode a display can run in. `modeID` tells apart modes that are equal
/// in every other field (the platform lists low-resolution duplicates).
struct DisplayMode {
    std::int32_t modeID = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t pointWidth = 0;
    std::int64_t pointHeight = 0;
    double refreshRate = 0;

    bool operator==(const DisplayMode&) const = default;
};

/// How long a completed configuration lasts.
enum class ConfigureOption : std::uint32_t {
    forAppOnly = 0,
    forSession = 1,
    permanently = 2,
};

/// Bits of the summary passed to reconfiguration callbacks.
namespace DisplayChangeFlag {
inline constexpr std::uint32_t beginConfiguration = 1u << 0;
inline constexpr std::uint32_t moved = 1u << 1;
inline constexpr std::uint32_t setMain = 1u << 2;
inline constexpr std::uint32_t setMode = 1u << 3;
inline constexpr std::uint32_t added = 1u << 4;
inline constexpr std::uint32_t removed = 1u << 5;
inline constexpr std::uint32_t enabled = 1u << 8;
inline constexpr std::uint32_t disabled = 1u << 9;
inline constexpr std::uint32_t mirror = 1u << 10;
inline constexpr std::uint32_t unmirror = 1u << 11;
}  // namespace DisplayChangeFlag

/// Called for every step of every display reconfiguration, many times per
/// change, on a thread of the services' choosing. Must return quickly and
/// must not register or remove callbacks.
using ReconfigurationCallback = void (*)(std::uint32_t displayID, std::uint32_t flags,
                                         void* userInfo);

/// A pending display configuration; 0 is no configuration.
using ConfigurationHandle = std::uint64_t;

/// Gamma ramps of one display, one value in 0...1 per entry and channel.
struct GammaTable {
    std::vector<float> red;
    std::vector<float> green;
    std::vector<float> blue;

    bool operator==(const GammaTable&) const = default;
};

/// The machine's display configuration services. Every call is thread-safe.
/// Queries about a display that is not connected answer zero, false or
/// nothing, as the platform does.
class DisplayServices {
public:
    virtual ~DisplayServices() = default;

    /// With an empty `buffer`, sets `count` to the number of active displays.
    /// Otherwise fills `buffer` with up to its size of active display IDs in
    /// the platform's order and sets `count` to how many were written.
    virtual DisplayStatus getActiveDisplayList(std::span<std::uint32_t> buffer,
                                               std::uint32_t& count) = 0;

    [[nodiscard]] virtual std::uint32_t vendorNumber(std::uint32_t displayID) const = 0;
    [[nodiscard]] virtual std::uint32_t modelNumber(std::uint32_t displayID) const = 0;
    [[nodiscard]] virtual std::uint32_t serialNumber(std::uint32_t displayID) const = 0;
    [[nodiscard]] virtual bool isBuiltin(std::uint32_t displayID) const = 0;
    [[nodiscard]] virtual bool isMain(std::uint32_t displayID) const = 0;
    [[nodiscard]] virtual bool isAsleep(std::uint32_t displayID) const = 0;
    /// Global display coordinates in points; the main display sits at (0,0).
    [[nodiscard]] virtual CoreTypes::Rect bounds(std::uint32_t displayID) const = 0;

    /// Nothing when the platform has no mode object for the display. Each
    /// call counts as one look at the display (see the simulation's lag).
    virtual std::optional<DisplayMode> currentMode(std::uint32_t displayID) = 0;
    /// Every mode of the display in the platform's order; with
    /// `includeDuplicateLowResolution` the duplicates are listed too. Nothing
    /// when the platform gives no list.
    [[nodiscard]] virtual std::optional<std::vector<DisplayMode>> allModes(
        std::uint32_t displayID, bool includeDuplicateLowResolution) const = 0;

    /// The display's ColorSync UUID, when the platform has one.
    [[nodiscard]] virtual std::optional<CoreTypes::Uuid> displayUUID(
        std::uint32_t displayID) const = 0;
    /// The 36-character text of a UUID the services handed out; nothing
    /// when it cannot be made.
    [[nodiscard]] virtual std::optional<std::string> uuidText(
        const CoreTypes::Uuid& uuid) const = 0;

    /// The display this one mirrors, or kNullDisplayID.
    [[nodiscard]] virtual std::uint32_t mirrorsDisplay(std::uint32_t displayID) const = 0;

    // Configuration transactions: begin, stage any number of changes, then
    // complete (everything is applied together) or cancel (nothing is).
    virtual DisplayStatus beginConfiguration(ConfigurationHandle& handle) = 0;
    virtual DisplayStatus configureOrigin(ConfigurationHandle handle, std::uint32_t displayID,
                                          std::int32_t x, std::int32_t y) = 0;
    virtual DisplayStatus configureMode(ConfigurationHandle handle, std::uint32_t displayID,
                                        const DisplayMode& mode) = 0;
    /// `mirrorOf` kNullDisplayID takes the display out of any mirror set.
    virtual DisplayStatus configureMirror(ConfigurationHandle handle, std::uint32_t displayID,
                                          std::uint32_t mirrorOf) = 0;
    virtual DisplayStatus completeConfiguration(ConfigurationHandle handle,
                                                ConfigureOption option) = 0;
    virtual DisplayStatus cancelConfiguration(ConfigurationHandle handle) = 0;

    /// The same function and user pointer may be registered once.
    virtual DisplayStatus registerReconfigurationCallback(ReconfigurationCallback callback,
                                                          void* userInfo) = 0;
    /// Returns once no call of that callback is running any more, so the
    /// user pointer may be destroyed afterwards.
    virtual DisplayStatus removeReconfigurationCallback(ReconfigurationCallback callback,
                                                        void* userInfo) = 0;

    /// Number of entries per channel the display's gamma table takes; 0 when
    /// it has none.
    [[nodiscard]] virtual std::uint32_t gammaTableCapacity(std::uint32_t displayID) const = 0;
    [[nodiscard]] virtual std::optional<GammaTable> gammaTable(std::uint32_t displayID) const = 0;
    virtual DisplayStatus setGammaTable(std::uint32_t displayID, const GammaTable& table) = 0;
};

}  // namespace norvane::Platform
