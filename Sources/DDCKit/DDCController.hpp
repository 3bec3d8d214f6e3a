#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "CoreTypes/Protocols/DDCControlling.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/Gamma/GammaTable.hpp"
#include "DDCKit/Gamma/SoftwareBrightness.hpp"
#include "DDCKit/Protocol/DDCSession.hpp"
#include "DDCKit/Protocol/RetryPolicy.hpp"
#include "DDCKit/Protocol/Sleeping.hpp"
#include "DDCKit/Transport/I2CError.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"
#include "DDCKit/Transport/PlatformFacts.hpp"
#include "Platform/Display/DisplayServices.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::DDCKit {

/// The monitor controls over DDC/CI, with gamma dimming where DDC is missing.
///
/// The first call for a display probes it: the gamma self-test, the I2C
/// path, the capability string, and, when the string lists no VCP codes,
/// each control in turn. The result is kept while the display stays
/// connected; a display that display services report removed is forgotten,
/// so that a monitor coming back (or another under the same ID) is probed
/// afresh. One probe per display runs at a time: a call that finds the
/// display being probed waits for that probe and takes its result.
///
/// Thread-safe. No lock is held across a bus exchange or a pause, so calls
/// for other displays, and for the same display once probed, go on in
/// parallel. The calls block: never make them on the main thread.
class DDCController final : public CoreTypes::DDCControlling {
public:
    /// The shipped transfer time-out, the same as the policy's per attempt.
    static constexpr CoreTypes::Duration kTransferTimeout = CoreTypes::seconds(0.08);

    /// The production controller over the installed platform: the transport
    /// the factory chooses for it, the shipped retry policy, a sleeper on its
    /// clock and gamma dimming through its display services.
    DDCController();
    /// The same over the given platform facilities.
    explicit DDCController(const Platform::PlatformServices& services);

    /// `clock` times the capability fetch's deadline; `displays` (may be
    /// null) reports removed displays.
    DDCController(std::shared_ptr<I2CTransport> transport,
                  std::shared_ptr<GammaTableAccess> gamma, PlatformFacts platform,
                  RetryPolicy policy, std::shared_ptr<Sleeping> sleeper,
                  std::shared_ptr<CoreTypes::Clock> clock,
                  std::shared_ptr<Platform::DisplayServices> displays);

    ~DDCController() override;
    DDCController(const DDCController&) = delete;
    DDCController& operator=(const DDCController&) = delete;

    CoreTypes::DDCCapabilities capabilities(std::uint32_t displayID) override;
    std::int64_t read(CoreTypes::DDCControl control, std::uint32_t displayID) override;
    void write(CoreTypes::DDCControl control, std::int64_t value,
               std::uint32_t displayID) override;
    void setSoftwareBrightness(double level, std::uint32_t displayID) override;

private:
    using Maxima = std::map<std::uint8_t, std::uint16_t>;

    /// What one probe found.
    struct ProbeResult {
        CoreTypes::DDCCapabilities capabilities;
        std::optional<I2CError> channelFailure;
        Maxima maxima;
    };
    struct Probe {
        std::shared_future<ProbeResult> result;
    };
    /// A display as a call sees it, with the generation its answers belong to.
    struct Entry {
        CoreTypes::DDCCapabilities capabilities;
        std::optional<I2CError> channelFailure;
        std::uint64_t generation = 0;
    };

    Entry entry(std::uint32_t displayID);
    Entry supportedEntry(CoreTypes::DDCControl control, std::uint32_t displayID, bool writing);
    ProbeResult probeCapabilities(std::uint32_t displayID);
    std::set<CoreTypes::DDCControl> supportedControls(std::uint32_t displayID,
                                                      const std::optional<std::string>& text,
                                                      Maxima& maxima);
    std::set<CoreTypes::DDCControl> probeControlsIndividually(std::uint32_t displayID,
                                                              Maxima& maxima);
    void remember(const VCPReading& reading, std::uint32_t displayID, std::uint64_t generation);
    [[nodiscard]] std::uint64_t generationLocked(std::uint32_t displayID) const;
    void forget(std::uint32_t displayID);
    static void displayChanged(std::uint32_t displayID, std::uint32_t flags, void* controller);

    std::shared_ptr<I2CTransport> transport_;
    DDCSession session_;
    SoftwareBrightness softwareBrightness_;
    std::shared_ptr<Platform::DisplayServices> displays_;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, CoreTypes::DDCCapabilities> capabilityCache_;
    std::map<std::uint32_t, Maxima> maxima_;
    std::map<std::uint32_t, I2CError> channelFailures_;
    std::map<std::uint32_t, std::shared_ptr<Probe>> probes_;
    /// Bumped when a display is removed: answers of an older generation are
    /// about a monitor that has gone and are not stored.
    std::map<std::uint32_t, std::uint64_t> generations_;
};

/// Monitor controls for a machine without any: no controls, no software
/// brightness; touches neither bus nor gamma table.
class UnavailableDDCController final : public CoreTypes::DDCControlling {
public:
    CoreTypes::DDCCapabilities capabilities(std::uint32_t displayID) override;
    std::int64_t read(CoreTypes::DDCControl control, std::uint32_t displayID) override;
    void write(CoreTypes::DDCControl control, std::int64_t value,
               std::uint32_t displayID) override;
    void setSoftwareBrightness(double level, std::uint32_t displayID) override;
};

}  // namespace norvane::DDCKit
