/*
 * Answers an EDID query by comparing a display's identity numbers with the product attributes of
 * the framebuffers in the registry. The display ID is first turned into vendor, model and serial
 * numbers. The framebuffers are then collected class by class, and the first one that fits is
 * turned into a summary. The result is empty when either service is absent or nothing fits.
 */
#include "DDCKit/Registry/IORegistryEDIDReader.hpp"

#include <utility>
#include <vector>

#include "DDCKit/Registry/DisplayIdentity.hpp"
#include "DDCKit/Registry/IORegistryDisplayScan.hpp"
#include "DDCKit/Registry/IORegistryReading.hpp"
#include "DDCKit/Registry/RegistryProperties.hpp"
#include "Platform/PlatformServices.hpp"

namespace norvane::DDCKit {

namespace {

using Platform::RegistryDictionary;
namespace Properties = RegistryProperties;

constexpr const char* kNativeWidth = "NativeFormatHorizontalPixels";
constexpr const char* kNativeHeight = "NativeFormatVerticalPixels";

// Every framebuffer's product attributes, each with the native size that its
// display attributes give (and none of its own).
std::vector<RegistryDictionary> productAttributes(Platform::IORegistry& registry) {
    std::vector<RegistryDictionary> out;
    for (const auto& className : IORegistryDisplayScan::framebufferClasses()) {
        IORegistryReading::forEachService(registry, className, [&](Platform::RegistryObject s) {
            const auto attributes = Properties::displayAttributes(registry, s);
            const auto* product =
                attributes ? Properties::dictionary(*attributes, "ProductAttributes") : nullptr;
            // Leaves only the callback, so the walk goes on with the next framebuffer.
            if (product == nullptr) {
                return;
            }
            // A copy, because the native size is merged in and the record has to outlive the
            // callback.
            RegistryDictionary copy = *product;
            for (const char* key : {kNativeWidth, kNativeHeight}) {
                if (auto it = attributes->find(key); it != attributes->end()) {
                    copy.insert_or_assign(key, it->second);
                } else {
                    // Without this, a size key already inside the product attributes would survive
                    // and be reported as the native size.
                    copy.erase(key);
                }
            }
            out.push_back(std::move(copy));
        });
    }
    return out;
}

bool describes(const RegistryDictionary& product, const DisplayIdentity& identity) {
    // An empty optional equals no number, so a product lacking its vendor or model never fits,
    // even when the display's own number is 0.
    if (Properties::low32(product, "LegacyManufacturerID") != identity.vendorNumber ||
        Properties::low32(product, "ProductID") != identity.modelNumber) {
        return false;
    }
    const auto serial = Properties::low32(product, "SerialNumber").value_or(0);
    // A 0 on either side counts as unknown: display serial 0 fits product serial 7, but 5 does
    // not.
    return identity.serialNumber == 0 || serial == 0 || serial == identity.serialNumber;
}

CoreTypes::DisplayEDIDSummary summary(const RegistryDictionary& product,
                                      const DisplayIdentity& identity) {
    // The serial comes from the product, not from the identity, so the two can differ when one of
    // them is 0.
    return CoreTypes::DisplayEDIDSummary{
        .manufacturerCode = Properties::string(product, "ManufacturerID"),
        .vendorNumber = identity.vendorNumber,
        .modelNumber = identity.modelNumber,
        .serialNumber = Properties::low32(product, "SerialNumber").value_or(0),
        .productName = Properties::string(product, "ProductName"),
        .weekOfManufacture = Properties::integer(product, "WeekOfManufacture"),
        .yearOfManufacture = Properties::integer(product, "YearOfManufacture"),
        .nativePixelWidth = Properties::integer(product, kNativeWidth),
        .nativePixelHeight = Properties::integer(product, kNativeHeight),
    };
}

}  // namespace

IORegistryEDIDReader::IORegistryEDIDReader()
    : IORegistryEDIDReader(Platform::current().ioRegistry, Platform::current().displays) {}

IORegistryEDIDReader::IORegistryEDIDReader(std::shared_ptr<Platform::IORegistry> registry,
                                           std::shared_ptr<Platform::DisplayServices> displays)
    : registry_(std::move(registry)), displays_(std::move(displays)) {}

std::optional<CoreTypes::DisplayEDIDSummary> IORegistryEDIDReader::edidSummary(
    std::uint32_t displayID) const {
    if (!registry_ || !displays_) {
        return std::nullopt;
    }
    const auto identity = DisplayIdentity::of(*displays_, displayID);
    // The first fit wins, in the order of framebufferClasses() and then of the registry.
    for (const auto& product : productAttributes(*registry_)) {
        if (describes(product, identity)) {
            return summary(product, identity);
        }
    }
    return std::nullopt;
}

}  // namespace norvane::DDCKit
