// Builds a simulated registry from a machine description: the tree a machine
// of the given processor family shows for its displays, and the monitors on
// their buses.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Platform/IORegistry/SimulatedIORegistry.hpp"

namespace norvane::Platform {

namespace {

using CoreTypes::CodingPath;
using CoreTypes::Json;
namespace Coding = CoreTypes::Coding;

// Keys of a framebuffer's attributes and a display-connect object's
// information dictionary.
constexpr const char* kDisplayAttributes = "DisplayAttributes";
// Nested inside the display attributes: the dictionary of identity values that the description may
// change key by key.
constexpr const char* kProductAttributes = "ProductAttributes";
constexpr const char* kMaxEntryName = "an entry name of at most 128 bytes";

// A value the description sets: present, or explicitly null (removed).
using Override = std::optional<RegistryValue>;
using Overrides = std::map<std::string, Override>;

// Picks the registry kind from the JSON kind and calls itself for nested objects, where null
// members are dropped: {"a": 1, "b": null} becomes a dictionary with just "a". Callers deal with a
// null at the top themselves, because here it would turn into data.
RegistryValue registryValue(const Json& j) {
    if (j.is_object()) {
        RegistryDictionary d;
        for (const auto& [key, value] : j.items()) {
            if (!value.is_null()) {
                d.emplace(key, registryValue(value));
            }
        }
        return RegistryValue::dictionary(std::move(d));
    }
    if (j.is_string()) {
        return RegistryValue::string(j.get<std::string>());
    }
    if (j.is_number_integer()) {
        return RegistryValue::integer(j.get<std::int64_t>());
    }
    // Anything else stands for data of some other kind.
    const auto text = j.dump();
    return RegistryValue::data(std::vector<std::uint8_t>(text.begin(), text.end()));
}

Overrides readOverrides(const Coding::ObjectReader& r, std::string_view key) {
    // Keeps three cases apart: a key that is missing leaves the normal value alone, a null is
    // stored as an empty override and removes it, and anything else replaces it. An absent or null
    // section changes nothing, while one of another type throws.
    Overrides out;
    const Json* section = r.find(key);
    if (section == nullptr || section->is_null()) {
        return out;
    }
    if (!section->is_object()) {
        Coding::throwTypeMismatch(r.pathFor(key), "an object", *section);
    }
    for (const auto& [name, value] : section->items()) {
        out[name] = value.is_null() ? Override{} : Override{registryValue(value)};
    }
    return out;
}

void apply(const Overrides& overrides, RegistryDictionary& d) {
    // Changes are made to a dictionary already filled with the normal values, so it has to run
    // last. Removing a key that is not there has no effect.
    for (const auto& [key, value] : overrides) {
        if (value) {
            d.insert_or_assign(key, *value);
        } else {
            d.erase(key);
        }
    }
}

// A name given as text or, for names that are not UTF-8, as byte values.
std::string readName(const Json& j, const CodingPath& path) {
    std::string name;
    if (j.is_array()) {
        for (std::size_t i = 0; i < j.size(); ++i) {
            // Each element is one raw byte, so [255, 65] gives a two-byte name that no JSON string
            // could carry.
            name.push_back(static_cast<char>(Coding::readUInt8(j[i], Coding::appendingIndex(path, i))));
        }
    } else {
        name = Coding::readString(j, path);
    }
    // The limit counts bytes, not characters, and holds for both forms. Without it entryName would
    // cut the name short without a word.
    if (name.size() > sizeof(RegistryName)) {
        Coding::throwDataCorrupted(path, std::string("Expected ") + kMaxEntryName + ".");
    }
    return name;
}

// Absent: the fallback; null: none; otherwise the name.
std::optional<std::string> readOptionalName(const Coding::ObjectReader& r, std::string_view key,
                                            std::optional<std::string> fallback) {
    // The fallback stands in just for a missing key. Null has to stay distinct from that, since it
    // is how a description asks for the node to be left out.
    const Json* v = r.find(key);
    if (v == nullptr) {
        return fallback;
    }
    if (v->is_null()) {
        return std::nullopt;
    }
    return readName(*v, r.pathFor(key));
}

// The three-letter manufacturer code packed into an EDID vendor number.
std::optional<std::string> manufacturerCode(std::uint32_t vendor) {
    std::string code;
    // Three 5-bit fields, highest first, with 1 for A: 0x0443 holds 1, 2 and 3 and gives "ABC".
    // The top bit of the 16-bit number is not looked at.
    for (int shift : {10, 5, 0}) {
        const auto letter = (vendor >> shift) & 0x1F;
        // Five bits can also hold 0 and 27 to 31, which stand for no letter. One such field makes
        // the whole code absent, so a vendor number of 0 has none.
        if (letter < 1 || letter > 26) {
            return std::nullopt;
        }
        code.push_back(static_cast<char>('A' + letter - 1));
    }
    return code;
}

// What one item of the "monitors" section says: how the monitor behaves on its bus, and how its
// display appears in the tree. The registry part stays an empty object when not given, so each
// later read from it falls back to its default.
struct MonitorEntry {
    MonitorSettings settings;
    // Registry shape.
    Json registry = Json::object();
};

MonitorSettings readSettings(const Coding::ObjectReader& r) {
    MonitorSettings s;
    // A monitor that is described speaks DDC unless it says otherwise; fromDescription does the
    // opposite for displays without a description.
    s.speaksDDC = r.value<bool>("ddc", true);
    if (const Json* vcp = r.find("vcp"); vcp != nullptr && !vcp->is_null()) {
        const auto path = r.pathFor("vcp");
        if (!vcp->is_array()) {
            Coding::throwTypeMismatch(path, "an array", *vcp);
        }
        for (std::size_t i = 0; i < vcp->size(); ++i) {
            const Coding::ObjectReader f((*vcp)[i], Coding::appendingIndex(path, i));
            // The code is required, the rest has defaults. A code listed twice keeps the later
            // item as a whole, with nothing merged from the first.
            s.features[f.required<std::uint8_t>("code")] =
                VCPFeature{f.value<std::uint16_t>("value", 0), f.value<std::uint16_t>("maximum", 100),
                           f.value<bool>("momentary", false)};
        }
    }
    s.capabilities = r.optional<std::string>("capabilities");
    s.fragmentLength = r.value<std::uint8_t>("fragmentLength", 32);
    // Both ends are allowed: 1 and 120 pass, 0 and 121 throw.
    if (s.fragmentLength == 0 || s.fragmentLength > 120) {
        Coding::throwDataCorrupted(r.pathFor("fragmentLength"), "Expected 1 to 120 bytes.");
    }
    s.minimumReplyDelay = std::chrono::milliseconds(r.value<std::uint32_t>("minimumReplyDelayMs", 40));
    return s;
}

std::map<std::uint32_t, MonitorEntry> readMonitors(const Json& description,
                                                   const std::vector<SimulatedDisplay>& displays) {
    // Keyed by display ID so that fromDescription can look up each connected display. A missing or
    // null section leaves the map empty.
    std::map<std::uint32_t, MonitorEntry> out;
    auto it = description.find("monitors");
    if (it == description.end() || it->is_null()) {
        return out;
    }
    const CodingPath root{"monitors"};
    if (!it->is_array()) {
        Coding::throwTypeMismatch(root, "an array", *it);
    }
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Coding::ObjectReader r((*it)[i], Coding::appendingIndex(root, i));
        const auto id = r.required<std::uint32_t>("displayID");
        // An ID that no display has is an error rather than ignored, so a mistyped ID cannot leave
        // a monitor quietly unattached.
        if (std::none_of(displays.begin(), displays.end(),
                         [&](const SimulatedDisplay& d) { return d.displayID == id; })) {
            Coding::throwDataCorrupted(r.pathFor("displayID"),
                                       "No display with ID " + std::to_string(id) + ".");
        }
        MonitorEntry entry{readSettings(r)};
        if (const Json* reg = r.find("registry"); reg != nullptr && !reg->is_null()) {
            (void)Coding::ObjectReader(*reg, r.pathFor("registry"));
            entry.registry = *reg;
        }
        // When two items name the same display, the later one replaces the earlier one entirely.
        out.insert_or_assign(id, std::move(entry));
    }
    return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> largestMode(const SimulatedDisplay& d) {
    std::optional<std::pair<std::int64_t, std::int64_t>> best;
    for (const auto& m : d.modes) {
        // Compares by area: 3840 x 2160 is 8294400 pixels and beats 3440 x 1440 with 4953600. The
        // strict comparison keeps the first of equal modes, and a display without modes gives
        // nothing.
        if (!best || m.pixelWidth * m.pixelHeight > best->first * best->second) {
            best = std::pair{m.pixelWidth, m.pixelHeight};
        }
    }
    return best;
}

// "DisplayAttributes" as the framebuffer publishes it now: the display's
// identity as display services report it, with the description's changes.
SimulatedIORegistry::ComputedProperty displayAttributesOf(
    std::weak_ptr<SimulatedDisplayServices> services, std::uint32_t displayID, Overrides product,
    std::optional<std::optional<std::pair<std::int64_t, std::int64_t>>> nativePixels) {
    // Everything is captured by copy, as the function outlives this call inside the registry. The
    // services are held weakly, so the registry does not keep them alive; once they or the display
    // are gone, the property reads as absent.
    return [=]() -> std::optional<RegistryValue> {
        auto displays = services.lock();
        const auto d = displays ? displays->display(displayID) : std::nullopt;
        if (!d) {
            return std::nullopt;
        }
        RegistryDictionary p{
            {"LegacyManufacturerID", RegistryValue::integer(d->vendorNumber)},
            {"ProductID", RegistryValue::integer(d->modelNumber)},
            {"SerialNumber", RegistryValue::integer(d->serialNumber)},
            {"ProductName", RegistryValue::string(d->name)},
        };
        // Added before the overrides are applied, so that the description can replace or remove it
        // like the other keys. A vendor number that spells no code leaves the key out.
        if (auto code = manufacturerCode(d->vendorNumber)) {
            p.emplace("ManufacturerID", RegistryValue::string(*code));
        }
        apply(product, p);
        RegistryDictionary attributes{{kProductAttributes, RegistryValue::dictionary(std::move(p))}};
        // An unset outer optional means the description was silent, and the largest mode is used.
        // Set but empty inside means no native size, so both keys are left out. Set with a pair
        // means that size.
        if (const auto native = nativePixels ? *nativePixels : largestMode(*d)) {
            attributes.emplace("NativeFormatHorizontalPixels", RegistryValue::integer(native->first));
            attributes.emplace("NativeFormatVerticalPixels", RegistryValue::integer(native->second));
        }
        return RegistryValue::dictionary(std::move(attributes));
    };
}

SimulatedIORegistry::ComputedDictionary displayInfoOf(
    std::weak_ptr<SimulatedDisplayServices> services, std::uint32_t displayID, Overrides info) {
    // Reads the identity afresh on each call, with the services held weakly as above. Here the
    // overrides act on the dictionary itself, not on one nested in it.
    return [=]() -> std::optional<RegistryDictionary> {
        auto displays = services.lock();
        const auto d = displays ? displays->display(displayID) : std::nullopt;
        if (!d) {
            return std::nullopt;
        }
        RegistryDictionary out{
            {"DisplayVendorID", RegistryValue::integer(d->vendorNumber)},
            {"DisplayProductID", RegistryValue::integer(d->modelNumber)},
            {"DisplaySerialNumber", RegistryValue::integer(d->serialNumber)},
        };
        apply(info, out);
        return out;
    };
}

}  // namespace

std::shared_ptr<SimulatedIORegistry> SimulatedIORegistry::fromDescription(
    const Json& description, ProcessorFamily family,
    const std::shared_ptr<SimulatedDisplayServices>& displays,
    std::shared_ptr<CoreTypes::Clock> clock) {
    // A decoding error thrown further down discards the half-built registry, since nothing but
    // this pointer owns it yet.
    auto registry = std::make_shared<SimulatedIORegistry>(std::move(clock));
    if (auto system = description.find("system"); system != description.end() && !system->is_null()) {
        const Coding::ObjectReader r(*system, CodingPath{"system"});
        for (const auto& name : r.value<std::vector<std::string>>("missingFunctions", {})) {
            registry->removeFunction(name);
        }
    }

    // The list is taken once, so the shape of the tree and the set of monitors are fixed from here
    // on. Just the identities are read again later, through the callbacks.
    const auto connected = displays->displays();
    auto monitors = readMonitors(description, connected);
    const RegistryObject root = registry->addEntry("IORegistryEntry", "Root", 0);
    int builtins = 0;
    int externals = 0;
    int index = 0;
    for (const auto& d : connected) {
        auto found = monitors.find(d.displayID);
        // A display that is not described still gets a monitor and the full default tree, but its
        // monitor does not speak DDC.
        MonitorEntry entry = found != monitors.end() ? std::move(found->second) : MonitorEntry{};
        if (found == monitors.end()) {
            entry.settings.speaksDDC = false;
        }
        registry->attachMonitor(d.displayID, entry.settings);

        const CodingPath path{"monitors", "registry"};
        const Coding::ObjectReader r(entry.registry, path);
        const std::weak_ptr<SimulatedDisplayServices> services = displays;

        // Every family other than arm64 gets this shape: a framebuffer under the root, with its
        // I2C interfaces and one display-connect entry as children. The continue at the end keeps
        // the AV-service part below for arm64.
        if (family != ProcessorFamily::arm64) {
            const auto framebuffer = registry->addEntry(
                "AppleIntelFramebuffer", "AppleIntelFramebuffer@" + std::to_string(index++), root,
                d.displayID);
            // With 0 the framebuffer is still there but i2cInterfaceCount reports none, as for a
            // display that cannot be reached over I2C.
            const auto buses = r.value<std::uint32_t>("i2cBuses", 1);
            for (std::uint32_t bus = 0; bus < buses; ++bus) {
                registry->addI2CInterface(framebuffer);
            }
            const auto connect =
                registry->addEntry("IODisplayConnect", "display0", framebuffer, d.displayID);
            registry->setDisplayInfo(
                connect, displayInfoOf(services, d.displayID, readOverrides(r, "displayInfo")));
            continue;
        }

        // Built-in and external displays are numbered apart: one built-in and two external ones
        // become disp0, dispext0 and dispext1. The counter moves even when the description names
        // the port itself, so the other displays keep their default names.
        const std::string defaultPort = d.isBuiltin ? "disp" + std::to_string(builtins++)
                                                    : "dispext" + std::to_string(externals++);
        const auto port = readOptionalName(r, "port", defaultPort);
        // A null port leaves the node out, and the framebuffer then hangs directly under the root.
        const RegistryObject portNode =
            port ? registry->addEntry("IOService", *port, root, d.displayID) : root;

        const auto framebufferClass = r.value<std::string>("framebufferClass", "AppleCLCD2");
        const auto framebuffer =
            registry->addEntry(framebufferClass, framebufferClass, portNode, d.displayID);
        if (r.value<bool>("displayAttributes", true)) {
            // The key being there sets the outer optional and an actual size sets the inner one,
            // which gives displayAttributesOf its three cases.
            std::optional<std::optional<std::pair<std::int64_t, std::int64_t>>> native;
            if (r.contains("nativePixels")) {
                native.emplace();
                if (auto size = r.optional<std::vector<std::int64_t>>("nativePixels")) {
                    // Exactly two numbers are needed, because both are read by index just below.
                    if (size->size() != 2) {
                        Coding::throwDataCorrupted(r.pathFor("nativePixels"),
                                                   "Expected [width, height].");
                    }
                    native->emplace((*size)[0], (*size)[1]);
                }
            }
            // Set as a computed property so that the attributes follow the display's identity as
            // it changes, instead of freezing it at build time.
            registry->setComputedProperty(
                framebuffer, kDisplayAttributes,
                displayAttributesOf(services, d.displayID, readOverrides(r, "productAttributes"),
                                  native));
        }

        // Without a proxy entry there is nothing for createAVService to accept, so this display
        // cannot be reached through the AV service, although its monitor is attached.
        if (!r.value<bool>("avService", true)) {
            continue;
        }
        // The default name carries the port as a prefix: port dispext0 gives
        // "dispext0:dcpav-service", and without a port it is just "dcpav-service". That leaves a
        // name from which the proxy can be matched to its display's port.
        const auto proxyParent = readOptionalName(
            r, "proxyParent", (port ? *port + ":" : std::string()) + "dcpav-service");
        // A null proxyParent makes the proxy a root of its own, not a child of the port node, so
        // parentEntry on it gives notFound.
        const RegistryObject parent =
            proxyParent ? registry->addEntry("IOService", *proxyParent, portNode, d.displayID) : 0;
        const auto proxy =
            registry->addEntry("DCPAVServiceProxy", "DCPAVServiceProxy", parent, d.displayID);
        const Json* location = r.find("location");
        // A missing key gets the default for the kind of display, a null leaves the property out,
        // and any other value is used as it is, even when it is not a string.
        if (location == nullptr) {
            registry->setProperty(proxy, "Location",
                                  RegistryValue::string(d.isBuiltin ? "Embedded" : "External"));
        } else if (!location->is_null()) {
            registry->setProperty(proxy, "Location", registryValue(*location));
        }
    }
    return registry;
}

}  // namespace norvane::Platform
