/*
 * Collects framebuffer and AV-service proxy records from the registry and uses them to find the
 * one proxy that belongs to a given display. Framebuffer records pair an identity with a port
 * label, proxy records pair a port label with a service, and AVServiceMatching picks an index from
 * the two lists. References are counted by hand: proxies are retained as they are listed, and the
 * lookup releases them once it has taken its own reference to the chosen one.
 */
#include "DDCKit/Registry/IORegistryDisplayScan.hpp"

#include "CoreTypes/Logging/Log.hpp"
#include "DDCKit/Registry/IORegistryReading.hpp"
#include "DDCKit/Registry/RegistryProperties.hpp"
#include "DDCKit/Transport/AVServiceMatching.hpp"

namespace norvane::DDCKit::IORegistryDisplayScan {

namespace {

using Platform::IORegistry;
using Platform::RegistryDictionary;
using Platform::RegistryObject;

// How far up a framebuffer's port node may sit.
constexpr std::size_t kPortSearchDepth = 24;

std::optional<DisplayIdentity> identity(const RegistryDictionary* product) {
    if (product == nullptr) {
        return std::nullopt;
    }
    const auto vendor = RegistryProperties::low32(*product, "LegacyManufacturerID");
    const auto model = RegistryProperties::low32(*product, "ProductID");
    // Vendor and model are both required, while a missing serial becomes 0, which
    // DisplayIdentity::matches accepts against any serial.
    if (!vendor || !model) {
        return std::nullopt;
    }
    return DisplayIdentity{*vendor, *model,
                           RegistryProperties::low32(*product, "SerialNumber").value_or(0)};
}

FramebufferRecord framebufferRecord(IORegistry& registry, RegistryObject service) {
    const auto attributes = RegistryProperties::displayAttributes(registry, service);
    const RegistryDictionary* product =
        attributes ? RegistryProperties::dictionary(*attributes, "ProductAttributes") : nullptr;
    // A record is returned even without product attributes, so its identity and product name may
    // be empty.
    FramebufferRecord record;
    record.portLabel = IORegistryReading::ancestorName(registry, service, "disp", kPortSearchDepth);
    record.identity = identity(product);
    if (product != nullptr) {
        record.productName = RegistryProperties::string(*product, "ProductName");
    }
    return record;
}

AVServiceCandidate candidate(IORegistry& registry, RegistryObject service) {
    AVServiceCandidate c;
    RegistryObject parent = 0;
    if (registry.parentEntry(service, parent) == Platform::RegistryStatusCode::success) {
        if (auto name = IORegistryReading::name(registry, parent)) {
            // Without a colon, find returns npos and substr keeps the whole name; "port0:av"
            // becomes "port0".
            c.portLabel = name->substr(0, name->find(':'));
        }
        registry.release(parent);
    }
    const auto location = registry.property(service, "Location");
    c.isExternal = location && location->asString() != nullptr && *location->asString() == "External";
    return c;
}

}  // namespace

const std::vector<std::string>& framebufferClasses() {
    static const std::vector<std::string> classes{"IOMobileFramebufferShim", "AppleCLCD2"};
    return classes;
}

std::vector<FramebufferRecord> framebufferRecords(IORegistry& registry) {
    std::vector<FramebufferRecord> records;
    for (const auto& className : framebufferClasses()) {
        IORegistryReading::forEachService(registry, className, [&](RegistryObject service) {
            records.push_back(framebufferRecord(registry, service));
        });
    }
    return records;
}

std::vector<AVServiceProxy> avServiceProxies(IORegistry& registry) {
    std::vector<AVServiceProxy> proxies;
    IORegistryReading::forEachService(registry, "DCPAVServiceProxy", [&](RegistryObject service) {
        // forEachService releases the service after this callback, so the extra reference keeps
        // the handle valid in the returned list.
        registry.retain(service);
        proxies.push_back(AVServiceProxy{candidate(registry, service), service});
    });
    return proxies;
}

RegistryObject avServiceProxy(IORegistry& registry, const DisplayIdentity& identity) {
    const auto framebuffers = framebufferRecords(registry);
    const auto proxies = avServiceProxies(registry);
    std::vector<AVServiceCandidate> candidates;
    // Built in the same order as proxies, so the index the matching returns can be used on proxies
    // as well.
    for (const auto& p : proxies) {
        candidates.push_back(p.candidate);
    }
    const auto index = AVServiceMatching::candidateIndex(identity, framebuffers, candidates);
    RegistryObject chosen = 0;
    if (index) {
        chosen = proxies[*index].service;
        // Taken before the loop below releases every listed proxy, the chosen one included; this
        // reference goes to the caller.
        registry.retain(chosen);
    } else {
        CoreTypes::Log::ddc().debug("No unambiguous AV service for display vendor %u",
                                    identity.vendorNumber);
    }
    for (const auto& p : proxies) {
        registry.release(p.service);
    }
    return chosen;
}

}  // namespace norvane::DDCKit::IORegistryDisplayScan
