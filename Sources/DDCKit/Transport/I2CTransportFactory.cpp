/*
 * Decides between the transports by testing for the registry first and the processor type second.
 * Each dead end leads to the inert transport, so callers get a usable object, never a null
 * pointer.
 */
#include "DDCKit/Transport/I2CTransportFactory.hpp"

#include "CoreTypes/Logging/Log.hpp"
#include "DDCKit/Transport/AppleSiliconI2CTransport.hpp"
#include "DDCKit/Transport/IntelI2CTransport.hpp"

namespace norvane::DDCKit::I2CTransportFactory {

namespace {

std::shared_ptr<I2CTransport> unavailable() {
    CoreTypes::Log::ddc().log(
        "No DDC transport available; hardware controls will report unsupported");
    return std::make_shared<UnavailableI2CTransport>();
}

}  // namespace

std::shared_ptr<I2CTransport> makeDefault(CoreTypes::Duration timeout,
                                          const PlatformFacts& platform) {
    return makeDefault(timeout, platform, Platform::current());
}

std::shared_ptr<I2CTransport> makeDefault(CoreTypes::Duration timeout,
                                          const PlatformFacts& platform,
                                          const Platform::PlatformServices& services) {
    // There is no I2C bus to reach without the registry facility.
    if (!services.ioRegistry) {
        return unavailable();
    }
    if (platform.isAppleSilicon) {
        // A null result means that the AV-service functions are missing. The framebuffer transport
        // is not tried as a substitute on these machines.
        if (auto transport = AppleSiliconI2CTransport::make(timeout, services)) {
            return transport;
        }
        return unavailable();
    }
    // Construction only stores the services. A display without an I2C interface shows up later, as
    // unreachable from the calls made for it.
    return std::make_shared<IntelI2CTransport>(timeout, services);
}

}  // namespace norvane::DDCKit::I2CTransportFactory
