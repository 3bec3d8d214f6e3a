#pragma once

#include <memory>

#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"
#include "DDCKit/Transport/PlatformFacts.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::DDCKit::I2CTransportFactory {

/// The one transport a process uses for DDC/CI: the AV-service transport on
/// arm64 machines, the framebuffer transport on others, and the inert one
/// (after a log line) where neither can work. Never fails. `timeout` bounds
/// every single platform transfer.
std::shared_ptr<I2CTransport> makeDefault(CoreTypes::Duration timeout,
                                          const PlatformFacts& platform);
/// The same over the given platform facilities.
std::shared_ptr<I2CTransport> makeDefault(CoreTypes::Duration timeout,
                                          const PlatformFacts& platform,
                                          const Platform::PlatformServices& services);

}  // namespace norvane::DDCKit::I2CTransportFactory
