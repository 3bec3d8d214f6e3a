/*
 * Carries DDC transfers over the AV-service functions. A transfer takes the display's cached or
 * newly opened handle, runs the platform function on the display's queue with a deadline, and
 * passes the status to a common check that drops the handle on failure, so the next call searches
 * the registry again. The handle map is shared between calling threads; its lock is not held
 * during a registry search or a transfer.
 */
#include "DDCKit/Transport/AppleSiliconI2CTransport.hpp"

#include <utility>
#include <vector>

#include "CoreTypes/Logging/Log.hpp"
#include "DDCKit/Registry/DisplayIdentity.hpp"
#include "DDCKit/Registry/IORegistryDisplayScan.hpp"
#include "DDCKit/Transport/BoundedCall.hpp"

namespace norvane::DDCKit {

std::shared_ptr<AppleSiliconI2CTransport> AppleSiliconI2CTransport::make(
    CoreTypes::Duration timeout) {
    return make(timeout, Platform::current());
}

std::shared_ptr<AppleSiliconI2CTransport> AppleSiliconI2CTransport::make(
    CoreTypes::Duration timeout, const Platform::PlatformServices& platform) {
    // A platform without a registry is treated like one without the functions, so a transport
    // built here has a non-null registry_.
    auto symbols = platform.ioRegistry ? AVServiceSymbols::resolve(*platform.ioRegistry)
                                       : std::nullopt;
    if (!symbols) {
        CoreTypes::Log::ddc().log("IOAVService symbols unavailable; hardware DDC disabled");
        return nullptr;
    }
    return std::make_shared<AppleSiliconI2CTransport>(std::move(*symbols), timeout, platform);
}

// Needs a registry, which handle() dereferences without a test. The display services may be null,
// in which case an uncached lookup throws unreachable, and a missing clock is replaced by the
// shared system clock.
AppleSiliconI2CTransport::AppleSiliconI2CTransport(AVServiceSymbols::Resolved symbols,
                                                   CoreTypes::Duration timeout,
                                                   const Platform::PlatformServices& platform)
    : symbols_(std::move(symbols)),
      timeout_(timeout),
      registry_(platform.ioRegistry),
      displays_(platform.displays),
      clock_(platform.clock ? platform.clock : CoreTypes::SystemClock::shared()) {}

// The lock covers only the lookup and the later store, so two threads can both miss and each open
// a service. A failed lookup stores nothing, so the next call tries again.
std::shared_ptr<AVServiceHandle> AppleSiliconI2CTransport::handle(std::uint32_t displayID) {
    if (auto cached = handles_.withLock([&](auto& handles) {
            auto it = handles.find(displayID);
            return it == handles.end() ? nullptr : it->second;
        })) {
        return cached;
    }
    if (!displays_) {
        throw I2CError::unreachable();
    }
    const auto identity = DisplayIdentity::of(*displays_, displayID);
    const auto service = IORegistryDisplayScan::avServiceProxy(*registry_, identity);
    if (service == 0) {
        throw I2CError::unreachable();
    }
    const auto object = symbols_.createWithService(service);
    // The proxy is needed only to create the object. Its reference goes back before the result is
    // tested, since the throw below would otherwise leak it.
    registry_->release(service);
    if (object == 0) {
        throw I2CError::unreachable();
    }
    auto made = std::make_shared<AVServiceHandle>(registry_, object);
    // A handle stored meanwhile by a concurrent first lookup is replaced; it
    // goes when its own transfers end.
    handles_.withLock([&](auto& handles) { handles.insert_or_assign(displayID, made); });
    return made;
}

// An empty status means that the deadline passed; it compares unequal to success and so also drops
// the handle. Erasing the entry does not pull the handle from under work that is still running,
// because that work holds its own shared pointer.
void AppleSiliconI2CTransport::confirm(std::optional<Platform::RegistryStatus> status,
                                       std::uint32_t displayID) {
    if (status == Platform::RegistryStatusCode::success) {
        return;
    }
    handles_.withLock([&](auto& handles) { handles.erase(displayID); });
    throw status ? I2CError::transferFailed() : I2CError::timedOut();
}

void AppleSiliconI2CTransport::probeChannel(std::uint32_t displayID) {
    (void)handle(displayID);
}

void AppleSiliconI2CTransport::write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) {
    auto service = handle(displayID);
    auto queue = queues_.queue(displayID);
    // The closure owns the handle, the function and a copy of the bytes, because after a timeout
    // it may still run when the caller's span is gone.
    const auto status = BoundedCall::run(
        timeout_, *queue, *clock_,
        [service, write = symbols_.writeI2C, bytes = std::vector(bytes.begin(), bytes.end())] {
            return write(service->object(), kChipAddress, kHostAddress, bytes);
        });
    confirm(status, displayID);
}

std::vector<std::uint8_t> AppleSiliconI2CTransport::read(std::size_t count,
                                                         std::uint32_t displayID) {
    auto service = handle(displayID);
    auto queue = queues_.queue(displayID);
    auto result = BoundedCall::run(timeout_, *queue, *clock_, [service, read = symbols_.readI2C, count] {
        // The buffer belongs to the work and travels back with the status, so a read that ends
        // after the deadline writes only to its own memory.
        std::vector<std::uint8_t> buffer(count, 0);
        const auto status = read(service->object(), kChipAddress, kHostAddress, buffer);
        return std::pair{status, std::move(buffer)};
    });
    // Must come before the return: it throws when result is empty, so the dereference below is
    // reached only with a value.
    confirm(result ? std::optional(result->first) : std::nullopt, displayID);
    return std::move(result->second);
}

}  // namespace norvane::DDCKit
