#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "DDCKit/Registry/DisplayIdentity.hpp"
#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit {

/// A framebuffer of a connected display, as the registry describes it.
struct FramebufferRecord {
    /// Name of the nearest ancestor whose name begins with "disp".
    std::optional<std::string> portLabel{};
    /// The panel's identity, from the framebuffer's product attributes.
    std::optional<DisplayIdentity> identity{};
    std::optional<std::string> productName{};

    bool operator==(const FramebufferRecord&) const = default;
};

/// An AV-service proxy, as the matching sees it.
struct AVServiceCandidate {
    /// Name of the proxy's parent up to its first ":".
    std::optional<std::string> portLabel{};
    /// The proxy's "Location" is "External".
    bool isExternal = false;

    bool operator==(const AVServiceCandidate&) const = default;
};

/// A proxy with its record; `service` carries one reference for the caller
/// to release.
struct AVServiceProxy {
    AVServiceCandidate candidate;
    Platform::RegistryObject service = 0;
};

/// Reads the framebuffers and AV-service proxies of the connected displays
/// from the registry. Nothing is kept between calls; every reference taken
/// is released on every path, except those handed to the caller.
namespace IORegistryDisplayScan {

/// Registry classes of framebuffer objects, in the order they are scanned.
const std::vector<std::string>& framebufferClasses();

std::vector<FramebufferRecord> framebufferRecords(Platform::IORegistry& registry);
std::vector<AVServiceProxy> avServiceProxies(Platform::IORegistry& registry);

/// The AV-service proxy of one display with a reference for the caller, or
/// 0 (logged at debug level) when no single proxy can be told to be its.
Platform::RegistryObject avServiceProxy(Platform::IORegistry& registry,
                                        const DisplayIdentity& identity);

}  // namespace IORegistryDisplayScan

}  // namespace norvane::DDCKit
