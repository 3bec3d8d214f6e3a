#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DisplayKit/ChangeDebouncer.hpp"
#include "Platform/Display/DisplayServices.hpp"

namespace norvane::DisplayKit {

/// The one reader of the live display configuration, and the one place that
/// commits an arrangement.
///
/// Registers for the platform's reconfiguration callbacks while it lives;
/// each burst of them becomes one topology on `changes()`, `interval` after
/// the burst's last callback.
class DisplayProvider final : public CoreTypes::DisplayProviding {
public:
    /// The app uses 0.3 s and 5 s.
    DisplayProvider(std::shared_ptr<Platform::DisplayServices> services,
                    std::shared_ptr<CoreTypes::Clock> clock,
                    CoreTypes::Duration changeDebounceInterval, CoreTypes::Duration settleTimeout);
    ~DisplayProvider() override;
    DisplayProvider(const DisplayProvider&) = delete;
    DisplayProvider& operator=(const DisplayProvider&) = delete;

    [[nodiscard]] CoreTypes::DisplayTopology snapshot() override;
    [[nodiscard]] CoreTypes::Subscription<CoreTypes::DisplayTopology> changes() override;
    /// Throws DisplayError::modeListUnavailable.
    [[nodiscard]] std::vector<CoreTypes::DisplayModeInfo> availableModes(
        std::uint32_t displayID) override;
    /// Waits until every display the plan names is in a settled topology (at
    /// most the settle timeout; then it goes on with a live snapshot), plans
    /// and validates the frames, and commits un-mirroring, modes and origins
    /// as one permanent configuration. Throws DisplayError. Callers run one
    /// apply at a time.
    void apply(const CoreTypes::LayoutPlan& plan, std::stop_token stop = {}) override;

    /// The live topology. Throws DisplayError::enumerationFailed when the
    /// active display list cannot be read.
    static CoreTypes::DisplayTopology takeSnapshot(Platform::DisplayServices& services);
    /// The lasting reference of a display: its ColorSync UUID, else
    /// "vendor-model-serial" in decimal (logged as an error each time).
    static CoreTypes::DisplayRef ref(Platform::DisplayServices& services, std::uint32_t displayID);
    /// The platform's modes of the display, duplicates included, in its
    /// order. Throws DisplayError::modeListUnavailable when there are none.
    static std::vector<Platform::DisplayMode> rawModes(Platform::DisplayServices& services,
                                                       std::uint32_t displayID);

    [[nodiscard]] ChangeDebouncer& debouncer() { return *debouncer_; }
    [[nodiscard]] CoreTypes::Duration settleTimeout() const { return settleTimeout_; }

private:
    static std::vector<std::uint32_t> activeDisplayIDs(Platform::DisplayServices& services);
    CoreTypes::DisplayTopology settledTopology(const CoreTypes::LayoutPlan& plan,
                                               std::stop_token stop);
    static void commit(Platform::DisplayServices& services, const CoreTypes::LayoutPlan& plan);
    static void stageUnmirroring(Platform::DisplayServices& services,
                                 const std::vector<std::uint32_t>& displayIDs,
                                 Platform::ConfigurationHandle configuration);
    static void stageModeChanges(Platform::DisplayServices& services,
                                 const std::vector<CoreTypes::ModeChange>& changes,
                                 Platform::ConfigurationHandle configuration);
    static void stagePlacements(Platform::DisplayServices& services,
                                const std::vector<CoreTypes::DisplayPlacement>& placements,
                                Platform::ConfigurationHandle configuration);

    std::shared_ptr<Platform::DisplayServices> services_;
    std::shared_ptr<CoreTypes::Clock> clock_;
    std::shared_ptr<ChangeDebouncer> debouncer_;
    CoreTypes::Duration settleTimeout_;
};

}  // namespace norvane::DisplayKit
