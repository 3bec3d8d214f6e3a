#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "DDCKit/Transport/DisplayQueues.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"
#include "DDCKit/Transport/IOKitI2C.hpp"
#include "DDCKit/Transport/RegistryHandle.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::DDCKit {

/// Reaches a display's DDC/CI device through its framebuffer's I2C
/// interface, found in the registry and kept per display until a request on
/// it fails. Each platform request runs on the display's queue
/// ("ddc.fb.<id>"), bounded by the timeout.
///
/// A framebuffer request sends and reads the reply in one go, while callers
/// write and then read: a write that expects a reply (Get VCP Feature,
/// Capabilities Request) is only kept as the display's pending request,
/// which the next read sends. Every other write goes out at once.
class IntelI2CTransport final : public I2CTransport {
public:
    /// Over the installed platform.
    explicit IntelI2CTransport(CoreTypes::Duration timeout);
    IntelI2CTransport(CoreTypes::Duration timeout, const Platform::PlatformServices& platform);

    void probeChannel(std::uint32_t displayID) override;
    void write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) override;
    /// Throws `transferFailed` when no request is pending.
    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t displayID) override;

private:
    // Shared by the cache and every request that uses it, so the interface
    // is given back only when neither needs it any more.
    using InterfaceHandle = RegistryHandle;

    std::shared_ptr<InterfaceHandle> interface(std::uint32_t displayID);
    std::vector<std::uint8_t> send(const std::shared_ptr<InterfaceHandle>& interface,
                                   std::span<const std::uint8_t> message, std::size_t replyBytes,
                                   std::uint32_t displayID);

    CoreTypes::Duration timeout_;
    std::shared_ptr<Platform::IORegistry> registry_;
    std::shared_ptr<Platform::DisplayServices> displays_;
    std::shared_ptr<CoreTypes::Clock> clock_;
    CoreTypes::LockBox<std::map<std::uint32_t, std::shared_ptr<InterfaceHandle>>> interfaces_;
    CoreTypes::LockBox<std::map<std::uint32_t, std::vector<std::uint8_t>>> pendingRequests_;
    // Last, so that its workers are joined before anything they use goes.
    DisplayQueues queues_{"ddc.fb."};
};

}  // namespace norvane::DDCKit
