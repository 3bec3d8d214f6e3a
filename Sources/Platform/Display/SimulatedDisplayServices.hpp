#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Display/DisplayServices.hpp"

namespace norvane::Platform {

/// One display of the simulated machine, as described and as it is now.
struct SimulatedDisplay {
    /// 0 when adding: the next free ID is given.
    std::uint32_t displayID = 0;
    /// The product name, for facilities that show or read it (screens, EDID).
    std::string name;
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    bool isBuiltin = false;
    bool isAsleep = false;
    /// No UUID makes callers fall back to vendor-model-serial.
    std::optional<CoreTypes::Uuid> uuid;
    /// False: the UUID exists but no text can be made from it.
    bool uuidTextAvailable = true;
    /// Top-left corner in global coordinates. For a display that mirrors
    /// another, the bounds take the mirrored display's origin instead.
    CoreTypes::Point origin;
    /// Point size of the bounds; replaced by the current mode's point size
    /// whenever there is a current mode.
    CoreTypes::Size size;
    /// Every mode in the platform's order, duplicates included. A modeID of 0
    /// is numbered by position (1, 2, ...) when the display is added or edited.
    std::vector<DisplayMode> modes;
    /// Index into `modes`.
    std::optional<std::size_t> currentModeIndex;
    /// False: the platform gives no mode object for the display.
    bool reportsCurrentMode = true;
    /// False: the platform gives no mode list for the display.
    bool modeListAvailable = true;
    /// The display this one mirrors, or kNullDisplayID.
    std::uint32_t mirrorOf = kNullDisplayID;
    std::uint32_t gammaTableCapacity = 256;
    /// Turned by 90 or 270 degrees: the bounds are the current mode's point
    /// size turned, while the modes stay as they were made.
    bool onItsSide = false;
    /// The most extended-dynamic-range headroom its screen can give; 1 for
    /// a standard-range display.
    double edrHeadroom = 1.0;
    /// How long the display takes to take a new configuration, as a monitor
    /// that resynchronises does: completing one returns only once the
    /// slowest connected display has taken it.
    CoreTypes::Duration configurationDelay{0};

    bool operator==(const SimulatedDisplay&) const = default;
};

/// The display-services calls that can be made to fail.
enum class DisplayCall {
    activeDisplayCount,  // getActiveDisplayList with an empty buffer
    activeDisplayList,   // getActiveDisplayList with a buffer
    beginConfiguration,
    configureOrigin,
    configureMode,
    configureMirror,
    completeConfiguration,
    cancelConfiguration,
    setGammaTable,
};

struct OriginStep {
    std::uint32_t displayID = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const OriginStep&) const = default;
};
struct ModeStep {
    std::uint32_t displayID = 0;
    DisplayMode mode;
    bool operator==(const ModeStep&) const = default;
};
struct MirrorStep {
    std::uint32_t displayID = 0;
    std::uint32_t mirrorOf = kNullDisplayID;
    bool operator==(const MirrorStep&) const = default;
};
using ConfigurationStep = std::variant<OriginStep, ModeStep, MirrorStep>;

/// One configure call and what it answered; only steps answered with
/// success are staged.
struct StagedStep {
    ConfigurationStep step;
    DisplayStatus result = DisplayStatusCode::success;
    bool operator==(const StagedStep&) const = default;
};

enum class ConfigurationOutcome { open, completed, cancelled };

/// Everything asked of one configuration, for tests to check.
struct ConfigurationRecord {
    ConfigurationHandle handle = 0;
    std::vector<StagedStep> steps{};
    /// The option and answer of the last complete call, if one was made.
    std::optional<ConfigureOption> completeOption{};
    std::optional<DisplayStatus> completeResult{};
    ConfigurationOutcome outcome = ConfigurationOutcome::open;
};

/// One reconfiguration callback as it was delivered.
struct DeliveredChange {
    std::uint32_t displayID = 0;
    std::uint32_t flags = 0;
    bool operator==(const DeliveredChange&) const = default;
};

/// A deterministic display configuration with fault injection.
///
/// A completed configuration is applied all at once or not at all; the
/// display placed at (0,0) becomes main. Every change (commit, added or
/// removed display) is announced as a burst of callbacks, a begin step per
/// display and then the change itself, delivered on the thread that made the
/// change (the clock's thread for delayed changes), outside every lock.
///
/// Make it with std::make_shared when using the delayed add and remove.
class SimulatedDisplayServices final
    : public DisplayServices,
      public std::enable_shared_from_this<SimulatedDisplayServices> {
public:
    explicit SimulatedDisplayServices(std::shared_ptr<CoreTypes::Clock> clock,
                                      std::vector<SimulatedDisplay> displays = {});
    ~SimulatedDisplayServices() override;
    SimulatedDisplayServices(const SimulatedDisplayServices&) = delete;
    SimulatedDisplayServices& operator=(const SimulatedDisplayServices&) = delete;

    /// Reads the "displays" section of a machine description: an array of
    /// display objects. Throws DecodingError.
    static std::vector<SimulatedDisplay> decodeDescription(const CoreTypes::Json& section);

    // MARK: DisplayServices

    DisplayStatus getActiveDisplayList(std::span<std::uint32_t> buffer,
                                       std::uint32_t& count) override;
    [[nodiscard]] std::uint32_t vendorNumber(std::uint32_t displayID) const override;
    [[nodiscard]] std::uint32_t modelNumber(std::uint32_t displayID) const override;
    [[nodiscard]] std::uint32_t serialNumber(std::uint32_t displayID) const override;
    [[nodiscard]] bool isBuiltin(std::uint32_t displayID) const override;
    [[nodiscard]] bool isMain(std::uint32_t displayID) const override;
    [[nodiscard]] bool isAsleep(std::uint32_t displayID) const override;
    [[nodiscard]] CoreTypes::Rect bounds(std::uint32_t displayID) const override;
    std::optional<DisplayMode> currentMode(std::uint32_t displayID) override;
    [[nodiscard]] std::optional<std::vector<DisplayMode>> allModes(
        std::uint32_t displayID, bool includeDuplicateLowResolution) const override;
    [[nodiscard]] std::optional<CoreTypes::Uuid> displayUUID(
        std::uint32_t displayID) const override;
    [[nodiscard]] std::optional<std::string> uuidText(const CoreTypes::Uuid& uuid) const override;
    [[nodiscard]] std::uint32_t mirrorsDisplay(std::uint32_t displayID) const override;
    DisplayStatus beginConfiguration(ConfigurationHandle& handle) override;
    DisplayStatus configureOrigin(ConfigurationHandle handle, std::uint32_t displayID,
                                  std::int32_t x, std::int32_t y) override;
    DisplayStatus configureMode(ConfigurationHandle handle, std::uint32_t displayID,
                                const DisplayMode& mode) override;
    DisplayStatus configureMirror(ConfigurationHandle handle, std::uint32_t displayID,
                                  std::uint32_t mirrorOf) override;
    DisplayStatus completeConfiguration(ConfigurationHandle handle,
                                        ConfigureOption option) override;
    DisplayStatus cancelConfiguration(ConfigurationHandle handle) override;
    DisplayStatus registerReconfigurationCallback(ReconfigurationCallback callback,
                                                  void* userInfo) override;
    DisplayStatus removeReconfigurationCallback(ReconfigurationCallback callback,
                                                void* userInfo) override;
    [[nodiscard]] std::uint32_t gammaTableCapacity(std::uint32_t displayID) const override;
    [[nodiscard]] std::optional<GammaTable> gammaTable(std::uint32_t displayID) const override;
    DisplayStatus setGammaTable(std::uint32_t displayID, const GammaTable& table) override;

    // MARK: Changing the machine (announced with callbacks)

    /// Connects a display at the end of the list and returns its ID. The
    /// first display of an empty machine becomes main at (0,0).
    std::uint32_t addDisplay(SimulatedDisplay display);
    /// Disconnects a display; false when it is not connected. When the main
    /// display goes, the first remaining one becomes main and everything is
    /// moved so that it sits at (0,0).
    bool removeDisplay(std::uint32_t displayID);
    /// The same, later on the clock.
    CoreTypes::ScheduledTask addDisplayAfter(CoreTypes::Duration delay, SimulatedDisplay display);
    CoreTypes::ScheduledTask removeDisplayAfter(CoreTypes::Duration delay, std::uint32_t displayID);

    /// Display sleep: every display's asleep flag (no callbacks).
    void setAllAsleep(bool asleep);

    // MARK: Fault injection (no callbacks)

    /// Changes a connected display's description in place; false when it is
    /// not connected. For faults such as a missing UUID or mode.
    bool updateDisplay(std::uint32_t displayID, const std::function<void(SimulatedDisplay&)>& edit);

    static constexpr int kAlways = -1;
    /// The next `times` calls of `call` (kAlways: every call), for any display
    /// or only for `displayID`, answer `code` and change nothing.
    void injectError(DisplayCall call, DisplayStatus code, int times = 1,
                     std::optional<std::uint32_t> displayID = std::nullopt);
    void clearInjectedErrors();
    /// Begin answers success without a configuration handle.
    void setBeginReturnsNoHandle(bool on);
    /// After the display's next committed mode change, `currentMode` keeps
    /// answering the previous mode (and the bounds keep its size) for the
    /// next `checks` calls of `currentMode` for that display.
    void setModeLag(std::uint32_t displayID, int checks);
    /// The display's gamma writes answer success and change nothing, as
    /// a display with a broken transfer table does.
    void setGammaWritesIgnored(std::uint32_t displayID, bool ignored);

    // MARK: Inspection

    /// The connected displays as they are now, in list order.
    [[nodiscard]] std::vector<SimulatedDisplay> displays() const;
    [[nodiscard]] std::optional<SimulatedDisplay> display(std::uint32_t displayID) const;
    [[nodiscard]] std::uint32_t mainDisplayID() const;
    /// Every configuration begun, in order.
    [[nodiscard]] std::vector<ConfigurationRecord> configurations() const;
    [[nodiscard]] std::size_t registeredCallbackCount() const;

private:
    struct DisplayState {
        SimulatedDisplay display;
        std::optional<GammaTable> gamma{};
        bool gammaWritesIgnored = false;
        int lagForNextChange = 0;
        std::optional<std::size_t> pendingModeIndex{};
        int pendingChecksLeft = 0;
    };
    struct OpenConfiguration {
        std::vector<ConfigurationStep> staged;
    };
    struct InjectedError {
        DisplayCall call;
        DisplayStatus code;
        int remaining;
        std::optional<std::uint32_t> displayID;
    };
    struct Registration {
        ReconfigurationCallback callback;
        void* userInfo;
    };

    [[nodiscard]] const DisplayState* findLocked(std::uint32_t displayID) const;
    DisplayState* findLocked(std::uint32_t displayID);
    std::optional<DisplayStatus> takeInjectedLocked(DisplayCall call,
                                                    std::optional<std::uint32_t> displayID);
    ConfigurationRecord* recordLocked(ConfigurationHandle handle);
    DisplayStatus stageLocked(DisplayCall call, ConfigurationHandle handle, std::uint32_t displayID,
                              ConfigurationStep step);
    [[nodiscard]] bool stepValidLocked(const ConfigurationStep& step) const;
    void settleMainLocked();
    std::uint32_t addLocked(SimulatedDisplay display, std::vector<DeliveredChange>& burst);
    void deliver(const std::vector<DeliveredChange>& burst);

    std::shared_ptr<CoreTypes::Clock> clock_;

    mutable std::mutex mutex_;
    std::vector<DisplayState> displays_;
    std::uint32_t mainID_ = kNullDisplayID;
    std::uint32_t nextDisplayID_ = 1;
    ConfigurationHandle nextHandle_ = 1;
    std::map<ConfigurationHandle, OpenConfiguration> open_;
    std::vector<ConfigurationRecord> records_;
    std::vector<InjectedError> injected_;
    bool beginWithoutHandle_ = false;

    // Held while callbacks run, so that removal waits for running calls.
    // Recursive: a callback may cause another burst on the same thread.
    mutable std::recursive_mutex callbackMutex_;
    std::vector<Registration> callbacks_;
};

}  // namespace norvane::Platform
