/*
 * Reaches a display's DDC/CI device through the I2C interfaces of its framebuffer. The search
 * walks the display-connect objects, compares identities and steps up to the parent framebuffer to
 * get an interface. A transaction then opens that interface, sends one request and closes it
 * again. Nothing is kept between calls: the caller holds the interface reference and passes it in
 * for each request.
 */
#include "DDCKit/Transport/IOKitI2C.hpp"

#include <algorithm>
#include <optional>

#include "DDCKit/Registry/IORegistryReading.hpp"
#include "DDCKit/Registry/RegistryProperties.hpp"

namespace norvane::DDCKit::IOKitI2C {

namespace {

using Platform::RegistryObject;
using Platform::RegistryStatusCode::success;

// The 7-bit address 0x37 shifted left by one, with the direction in the lowest bit: 0x37 << 1 is
// 0x6E for writing, and with the bit set 0x6F for reading.
constexpr std::uint32_t kDeviceWriteAddress = 0x6E;
constexpr std::uint32_t kDeviceReadAddress = 0x6F;
constexpr std::uint64_t kMinimumReplyDelayNanoseconds = 40'000'000;

// Vendor and model are required, while a missing serial number becomes 0, so a display that
// reports none can still be compared.
std::optional<DisplayIdentity> displayIdentity(Platform::IORegistry& registry,
                                               RegistryObject connect) {
    const auto info = registry.displayInfo(connect);
    if (!info) {
        return std::nullopt;
    }
    const auto vendor = RegistryProperties::low32(*info, "DisplayVendorID");
    const auto model = RegistryProperties::low32(*info, "DisplayProductID");
    if (!vendor || !model) {
        return std::nullopt;
    }
    return DisplayIdentity{*vendor, *model,
                           RegistryProperties::low32(*info, "DisplaySerialNumber").value_or(0)};
}

// The first bus of the framebuffer that gives an interface, or 0.
RegistryObject firstInterface(Platform::IORegistry& registry, RegistryObject framebuffer) {
    std::uint32_t count = 0;
    if (registry.i2cInterfaceCount(framebuffer, count) != success) {
        return 0;
    }
    // A bus that fails or yields 0 is passed over. If only bus 1 of three gives an interface, bus
    // 0 is skipped and bus 2 is not asked.
    for (std::uint32_t bus = 0; bus < count; ++bus) {
        RegistryObject interface = 0;
        if (registry.i2cInterface(framebuffer, bus, interface) == success && interface != 0) {
            return interface;
        }
    }
    return 0;
}

}  // namespace

RegistryObject interface(Platform::IORegistry& registry, const DisplayIdentity& identity) {
    RegistryObject found = 0;
    IORegistryReading::forEachService(registry, "IODisplayConnect", [&](RegistryObject connect) {
        // Once an interface is held, later objects are skipped; another match would overwrite
        // found and lose the reference it carries.
        if (found != 0) {
            return;
        }
        const auto connected = displayIdentity(registry, connect);
        if (!connected || !connected->matches(identity)) {
            return;
        }
        RegistryObject framebuffer = 0;
        if (registry.parentEntry(connect, framebuffer) != success) {
            return;
        }
        // This may leave found at 0, and then the walk goes on to the next matching object. The
        // framebuffer reference is given back in either case.
        found = firstInterface(registry, framebuffer);
        registry.release(framebuffer);
    });
    return found;
}

Outcome transact(Platform::IORegistry& registry, RegistryObject interface,
                 std::span<const std::uint8_t> send, std::size_t replyBytes) {
    Platform::I2CConnection connection = 0;
    if (registry.openI2CInterface(interface, connection) != success || connection == 0) {
        return Outcome{Platform::RegistryStatusCode::notOpen, {}};
    }
    // A replyBytes of 0 makes a send-only request with no reply transaction. The buffer still gets
    // one byte, so it is never empty, while replyLength stays 0.
    Platform::I2CRequest request{
        .sendTransactionType = Platform::I2CTransactionType::simple,
        .replyTransactionType = replyBytes > 0 ? Platform::I2CTransactionType::ddcciReply
                                               : Platform::I2CTransactionType::none,
        .sendAddress = kDeviceWriteAddress,
        .replyAddress = kDeviceReadAddress,
        .minReplyDelay = kMinimumReplyDelayNanoseconds,
        .sendBytes = std::vector(send.begin(), send.end()),
        .replyLength = static_cast<std::uint32_t>(replyBytes),
        .replyBuffer = std::vector<std::uint8_t>(std::max<std::size_t>(replyBytes, 1), 0),
    };
    const auto called = registry.sendI2CRequest(connection, request);
    // There are two results: a failure of the call itself wins, otherwise the status stored in the
    // request decides. Only replyBytes bytes are copied, so the spare byte of a send-only request
    // does not appear and its reply is empty.
    Outcome outcome{called != success ? called : request.result,
                    std::vector(request.replyBuffer.begin(),
                                request.replyBuffer.begin() + static_cast<std::ptrdiff_t>(replyBytes))};
    // Reached whatever the status, so that a successful open is paired with a close.
    registry.closeI2CInterface(connection);
    return outcome;
}

}  // namespace norvane::DDCKit::IOKitI2C
