#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "DDCKit/Transport/AVServiceSymbols.hpp"
#include "DDCKit/Transport/DisplayQueues.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"
#include "DDCKit/Transport/RegistryHandle.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::DDCKit {

/// An owned AV-service object.
using AVServiceHandle = RegistryHandle;

/// Reaches an external display's DDC/CI device through the I2C functions of
/// its AV service, which it finds in the registry and keeps per display
/// until a transfer on it fails. Each transfer runs on the display's queue
/// ("ddc.i2c.<id>"), bounded by the timeout.
class AppleSiliconI2CTransport final : public I2CTransport {
public:
    /// Over the installed platform. Nothing, after a log line, when the
    /// machine lacks any of the AV-service functions.
    static std::shared_ptr<AppleSiliconI2CTransport> make(CoreTypes::Duration timeout);
    static std::shared_ptr<AppleSiliconI2CTransport> make(
        CoreTypes::Duration timeout, const Platform::PlatformServices& platform);

    void probeChannel(std::uint32_t displayID) override;
    void write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) override;
    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t displayID) override;

    AppleSiliconI2CTransport(AVServiceSymbols::Resolved symbols, CoreTypes::Duration timeout,
                             const Platform::PlatformServices& platform);

private:
    std::shared_ptr<AVServiceHandle> handle(std::uint32_t displayID);
    void confirm(std::optional<Platform::RegistryStatus> status, std::uint32_t displayID);

    AVServiceSymbols::Resolved symbols_;
    CoreTypes::Duration timeout_;
    std::shared_ptr<Platform::IORegistry> registry_;
    std::shared_ptr<Platform::DisplayServices> displays_;
    std::shared_ptr<CoreTypes::Clock> clock_;
    CoreTypes::LockBox<std::map<std::uint32_t, std::shared_ptr<AVServiceHandle>>> handles_;
    // Last, so that its workers are joined before anything they use goes.
    DisplayQueues queues_{"ddc.i2c."};
};

}  // namespace norvane::DDCKit
