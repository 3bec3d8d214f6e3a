#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "DDCKit/Registry/DisplayIdentity.hpp"
#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit::IOKitI2C {

/// How one framebuffer I2C request ended.
struct Outcome {
    /// 0 is success.
    Platform::RegistryStatus status = Platform::RegistryStatusCode::success;
    std::vector<std::uint8_t> reply{};

    bool operator==(const Outcome&) const = default;
};

/// The I2C interface of the first display-connect object that matches the
/// identity and whose framebuffer has one, with a reference for the caller;
/// 0 when there is none.
Platform::RegistryObject interface(Platform::IORegistry& registry, const DisplayIdentity& identity);

/// Opens the interface, sends `send` to the DDC/CI device and, when
/// `replyBytes` is not 0, reads that many bytes of its reply after the
/// request's 40 ms minimum reply delay, then closes it. The reply is given
/// whatever the status.
Outcome transact(Platform::IORegistry& registry, Platform::RegistryObject interface,
                 std::span<const std::uint8_t> send, std::size_t replyBytes);

}  // namespace norvane::DDCKit::IOKitI2C
