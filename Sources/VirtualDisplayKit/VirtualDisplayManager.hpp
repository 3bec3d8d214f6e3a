#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "CoreTypes/Protocols/VirtualDisplayManaging.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "VirtualDisplayKit/LiveDisplayProbing.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"
#include "VirtualDisplayKit/PrivateAPI/RetainedDisplay.hpp"
#include "VirtualDisplayKit/VirtualDisplayAvailabilityGate.hpp"

namespace norvane::VirtualDisplayKit {

/// The result of a successful density ladder climb.
struct LadderRung {
    /// The accepted display, held until the manager keeps or drops it.
    std::shared_ptr<RetainedDisplay> display;
    /// The density it was accepted at.
    double ppi = 0;
};

/// One look for a display in the live list.
struct DisplayLookup {
    /// False when the list could not be read; then `snapshot` says nothing.
    bool listRead = false;
    std::optional<LiveDisplaySnapshot> snapshot{};
};

/// Makes virtual displays through the private interface, checks that each
/// appeared as asked, keeps them alive until released, and cleans up after
/// displays an earlier process left behind.
///
/// Thread-safe. Only the held displays are behind the lock; creation and
/// the waits run on the caller's thread without it, so other calls proceed
/// meanwhile (a display still being checked is not held yet).
class VirtualDisplayManager final : public CoreTypes::VirtualDisplayManaging {
public:
    static constexpr CoreTypes::Duration defaultSettleTimeout = std::chrono::seconds(6);
    static constexpr CoreTypes::Duration defaultPollInterval = std::chrono::milliseconds(50);

    /// Resolves the private classes and runs the gate against the
    /// process-wide platform, on its clock.
    explicit VirtualDisplayManager(std::shared_ptr<LiveDisplayProbing> probe);
    /// `builder` may be null (the classes were not found).
    VirtualDisplayManager(VirtualDisplayGateOutcome outcome,
                          std::shared_ptr<NativeVirtualDisplayMaking> builder,
                          std::shared_ptr<LiveDisplayProbing> probe,
                          std::shared_ptr<CoreTypes::Clock> clock,
                          CoreTypes::Duration settleTimeout = defaultSettleTimeout,
                          CoreTypes::Duration pollInterval = defaultPollInterval);
    /// Lets go of every held display.
    ~VirtualDisplayManager() override;
    VirtualDisplayManager(const VirtualDisplayManager&) = delete;
    VirtualDisplayManager& operator=(const VirtualDisplayManager&) = delete;

    [[nodiscard]] CoreTypes::VirtualDisplayAvailability availability() const override {
        return availability_;
    }
    [[nodiscard]] const VirtualDisplayGateOutcome& outcome() const { return outcome_; }

    CoreTypes::VirtualDisplayHandle create(const CoreTypes::VirtualDisplaySpec& spec,
                                           std::stop_token stop = {}) override;
    void release(const CoreTypes::VirtualDisplayHandle& handle) override;
    std::int64_t releaseOrphans(std::stop_token stop = {}) override;

    /// The display IDs currently held, in ascending order.
    [[nodiscard]] std::vector<std::uint32_t> retainedDisplayIDs() const;

    // The working steps of `create`, usable on their own.

    /// Tries each density of the display's ladder until the builder accepts one.
    /// Throws the last rung's VirtualDisplayError.
    LadderRung climbLadder(const CoreTypes::VirtualDisplaySpec& spec);
    /// Each waits up to the settle timeout; throws VirtualDisplayError.
    void verifyPresence(std::uint32_t displayID, std::stop_token stop = {});
    void verifyUnmirrored(std::uint32_t displayID, std::stop_token stop = {});
    void verifyMode(std::uint32_t displayID, const CoreTypes::VirtualDisplaySpec& spec,
                    std::stop_token stop = {});

    [[nodiscard]] DisplayLookup snapshot(std::uint32_t displayID) const;
    /// The active displays with that vendor number in the probe's order;
    /// nothing when the list could not be read.
    [[nodiscard]] std::optional<std::vector<std::uint32_t>> taggedDisplayIDs(
        std::uint32_t vendorID) const;

private:
    struct Setup {
        VirtualDisplayGateOutcome outcome;
        std::shared_ptr<NativeVirtualDisplayMaking> builder;
        std::shared_ptr<CoreTypes::Clock> clock;
    };
    static Setup setupFromPlatform();
    VirtualDisplayManager(Setup setup, std::shared_ptr<LiveDisplayProbing> probe);

    enum class Look { passed, failed, unreadable };
    /// Runs the test, and the action when the test failed; then waits for
    /// the settle timeout, polling, until an attempt succeeds.
    bool poll(const std::function<Look()>& test, const std::function<bool()>& action,
              const std::stop_token& stop);
    bool attempt(const std::function<Look()>& test, const std::function<bool()>& action);

    const CoreTypes::VirtualDisplayAvailability availability_;
    const VirtualDisplayGateOutcome outcome_;
    const std::shared_ptr<NativeVirtualDisplayMaking> builder_;
    const std::shared_ptr<LiveDisplayProbing> probe_;
    const std::shared_ptr<CoreTypes::Clock> clock_;
    const CoreTypes::Duration settleTimeout_;
    const CoreTypes::Duration pollInterval_;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<RetainedDisplay>> retained_;
};

}  // namespace norvane::VirtualDisplayKit
