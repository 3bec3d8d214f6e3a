/*
 * Carries DDC transfers over framebuffer requests, in which a question and its answer form one
 * transaction. A write that expects an answer is therefore only parked for its display, and the
 * next read sends it and collects the reply; other writes go out at once. Interfaces are cached
 * per display until a request fails or times out. The cache and the parked requests each have
 * their own lock, and bus work runs on the display's queue.
 */
#include "DDCKit/Transport/IntelI2CTransport.hpp"

#include <utility>

#include "DDCKit/Registry/DisplayIdentity.hpp"
#include "DDCKit/Transport/BoundedCall.hpp"

namespace norvane::DDCKit {

namespace {

// Opcodes of the requests that the display answers.
constexpr std::uint8_t kGetVCPFeature = 0x01;
constexpr std::uint8_t kCapabilitiesRequest = 0xF3;

}  // namespace

IntelI2CTransport::IntelI2CTransport(CoreTypes::Duration timeout)
    : IntelI2CTransport(timeout, Platform::current()) {}

// Accepts a platform without registry or display services; the first lookup then throws
// unreachable.
IntelI2CTransport::IntelI2CTransport(CoreTypes::Duration timeout,
                                     const Platform::PlatformServices& platform)
    : timeout_(timeout),
      registry_(platform.ioRegistry),
      displays_(platform.displays),
      clock_(platform.clock ? platform.clock : CoreTypes::SystemClock::shared()) {}

// The registry is searched outside the lock, so a slow search for one display does not hold up
// cached lookups for others.
std::shared_ptr<IntelI2CTransport::InterfaceHandle> IntelI2CTransport::interface(
    std::uint32_t displayID) {
    if (auto cached = interfaces_.withLock([&](auto& interfaces) {
            auto it = interfaces.find(displayID);
            return it == interfaces.end() ? nullptr : it->second;
        })) {
        return cached;
    }
    if (!registry_ || !displays_) {
        throw I2CError::unreachable();
    }
    const auto found = IOKitI2C::interface(*registry_, DisplayIdentity::of(*displays_, displayID));
    if (found == 0) {
        throw I2CError::unreachable();
    }
    auto made = std::make_shared<InterfaceHandle>(registry_, found);
    // An entry stored meanwhile by a concurrent first lookup is replaced; its
    // interface goes back when its own requests end.
    interfaces_.withLock([&](auto& interfaces) { interfaces.insert_or_assign(displayID, made); });
    return made;
}

std::vector<std::uint8_t> IntelI2CTransport::send(const std::shared_ptr<InterfaceHandle>& interface,
                                                  std::span<const std::uint8_t> message,
                                                  std::size_t replyBytes,
                                                  std::uint32_t displayID) {
    // The message starts at its length byte, so the host address is added here: 82 01 10 and a
    // checksum go out as 51 82 01 10 and the checksum, in hex.
    std::vector<std::uint8_t> wire{kHostAddress};
    wire.insert(wire.end(), message.begin(), message.end());
    auto queue = queues_.queue(displayID);
    // The closure shares ownership of the registry and the interface and owns the wire bytes,
    // since after a timeout it runs on without this call.
    auto outcome = BoundedCall::run(
        timeout_, *queue, *clock_,
        [registry = registry_, interface, wire = std::move(wire), replyBytes] {
            return IOKitI2C::transact(*registry, interface->object(), wire, replyBytes);
        });
    // An empty outcome is the timeout and must be tested before the status is read. Either failure
    // drops the cached interface, so the next call searches for the display again.
    if (!outcome || outcome->status != Platform::RegistryStatusCode::success) {
        interfaces_.withLock([&](auto& interfaces) { interfaces.erase(displayID); });
        throw outcome ? I2CError::transferFailed() : I2CError::timedOut();
    }
    return std::move(outcome->reply);
}

void IntelI2CTransport::probeChannel(std::uint32_t displayID) {
    (void)interface(displayID);
}

void IntelI2CTransport::write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) {
    // Looked up even when the request is only parked, so that a display with no path fails on the
    // write already.
    auto handle = interface(displayID);
    // Byte 0 is the length and byte 1 the opcode. A message shorter than two bytes has no opcode
    // and is sent at once.
    if (bytes.size() >= 2 && (bytes[1] == kGetVCPFeature || bytes[1] == kCapabilitiesRequest)) {
        pendingRequests_.withLock([&](auto& pending) {
            // A second request before a read replaces the first, so the read answers the newest
            // one.
            pending.insert_or_assign(displayID, std::vector(bytes.begin(), bytes.end()));
        });
        return;
    }
    (void)send(handle, bytes, 0, displayID);
}

std::vector<std::uint8_t> IntelI2CTransport::read(std::size_t count, std::uint32_t displayID) {
    // Comes before the request is taken, so a failed lookup leaves it parked for a later read.
    auto handle = interface(displayID);
    auto request = pendingRequests_.withLock([&](auto& pending) {
        std::optional<std::vector<std::uint8_t>> taken;
        // Taking the request out under the lock means it is sent at most once. A second read
        // without a new write finds nothing and throws, so a retry has to begin with the write.
        if (auto node = pending.extract(displayID)) {
            taken = std::move(node.mapped());
        }
        return taken;
    });
    if (!request) {
        throw I2CError::transferFailed();
    }
    return send(handle, *request, count, displayID);
}

}  // namespace norvane::DDCKit
