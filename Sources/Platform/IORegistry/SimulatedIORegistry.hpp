#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "Platform/IORegistry/IORegistry.hpp"
#include "Platform/IORegistry/SimulatedMonitor.hpp"
#include "Platform/System/ProcessorFamily.hpp"

namespace norvane::Platform {

/// How a transfer reached a monitor.
enum class I2CPath { avService, framebuffer };
enum class BusOperation { write, read, request };

/// One transfer on a simulated monitor's bus, as recorded.
struct BusTransfer {
    CoreTypes::Clock::Instant started{};
    CoreTypes::Clock::Instant finished{};
    std::uint32_t displayID = 0;
    I2CPath path = I2CPath::avService;
    BusOperation operation = BusOperation::write;
    /// AV-service transfers: the addresses the caller passed.
    std::uint32_t chipAddress = 0;
    std::uint32_t dataAddress = 0;
    /// Framebuffer requests: the request as it was sent.
    std::optional<I2CRequest> request{};
    /// The bytes after the address byte, the host address included.
    std::vector<std::uint8_t> sent{};
    std::vector<std::uint8_t> received{};
    RegistryStatus status = RegistryStatusCode::success;
    /// Another transfer on the same monitor was under way when this began.
    bool overlapped = false;

    bool operator==(const BusTransfer&) const = default;
};

/// A call made with a handle the caller no longer held (or never had).
struct HandleMisuse {
    std::string call;
    std::uint64_t handle = 0;

    bool operator==(const HandleMisuse&) const = default;
};

/// A deterministic registry with fault injection.
///
/// It counts the references callers hold on every object and records every
/// call made with a handle that holds none, so tests can assert that
/// nothing leaks and nothing is used after release. Entries of the tree live
/// as long as the registry; iterators and AV-service objects go with their
/// last reference, and their handles are never reused.
///
/// Every display has a monitor on its bus (one that does not speak DDC/CI
/// unless described). The functions it exports call back into it: they are
/// valid while it lives.
class SimulatedIORegistry final : public IORegistry {
public:
    /// An entry's property computed when read; nothing leaves it absent.
    using ComputedProperty = std::function<std::optional<RegistryValue>()>;
    using ComputedDictionary = std::function<std::optional<RegistryDictionary>()>;

    explicit SimulatedIORegistry(std::shared_ptr<CoreTypes::Clock> clock);
    ~SimulatedIORegistry() override;
    SimulatedIORegistry(const SimulatedIORegistry&) = delete;
    SimulatedIORegistry& operator=(const SimulatedIORegistry&) = delete;

    /// The registry of a machine description: the tree for `family` built
    /// over the displays of `displays`, whose identities it reads live, with
    /// the monitors of the "monitors" section, and without the functions
    /// the "system" section lists under "missingFunctions". Throws
    /// DecodingError.
    static std::shared_ptr<SimulatedIORegistry> fromDescription(
        const CoreTypes::Json& description, ProcessorFamily family,
        const std::shared_ptr<SimulatedDisplayServices>& displays,
        std::shared_ptr<CoreTypes::Clock> clock);

    // MARK: IORegistry

    RegistryStatus matchingServices(std::string_view className, RegistryObject& iterator) override;
    RegistryObject nextService(RegistryObject iterator) override;
    RegistryStatus parentEntry(RegistryObject entry, RegistryObject& parent) override;
    RegistryStatus entryName(RegistryObject entry, RegistryName& name) override;
    std::optional<RegistryValue> property(RegistryObject entry, std::string_view key) override;
    RegistryStatus retain(RegistryObject object) override;
    RegistryStatus release(RegistryObject object) override;
    std::optional<RegistryDictionary> displayInfo(RegistryObject displayConnect) override;
    RegistryStatus i2cInterfaceCount(RegistryObject framebuffer, std::uint32_t& count) override;
    RegistryStatus i2cInterface(RegistryObject framebuffer, std::uint32_t bus,
                                RegistryObject& interface) override;
    RegistryStatus openI2CInterface(RegistryObject interface, I2CConnection& connection) override;
    RegistryStatus sendI2CRequest(I2CConnection connection, I2CRequest& request) override;
    RegistryStatus closeI2CInterface(I2CConnection connection) override;
    std::optional<MachineFunction> lookupFunction(std::string_view name) override;

    // MARK: Building

    /// Adds an entry under `parent` (0: a root) and returns its handle, which
    /// holds no reference. `displayID` ties it to that display's bus.
    RegistryObject addEntry(std::string className, std::string name, RegistryObject parent,
                            std::uint32_t displayID = 0);
    void setProperty(RegistryObject entry, std::string key, RegistryValue value);
    void setComputedProperty(RegistryObject entry, std::string key, ComputedProperty value);
    void setDisplayInfo(RegistryObject displayConnect, ComputedDictionary info);
    /// Gives a framebuffer one more I2C interface (bus 0, 1, ...).
    RegistryObject addI2CInterface(RegistryObject framebuffer);
    /// Puts a monitor on the display's bus, replacing the one there.
    std::shared_ptr<SimulatedMonitor> attachMonitor(std::uint32_t displayID,
                                                    MonitorSettings settings);
    void removeFunction(std::string_view name);

    // MARK: Inspection and faults

    /// Nothing for a display without a bus.
    [[nodiscard]] std::shared_ptr<SimulatedMonitor> monitor(std::uint32_t displayID) const;
    /// Shorthand for monitor(displayID)->injectFault; false without a bus.
    bool injectFault(std::uint32_t displayID, MonitorFault fault, int times = 1);
    [[nodiscard]] std::vector<BusTransfer> transfers() const;
    void clearTransfers();
    /// How many times the services of a class were asked for.
    [[nodiscard]] std::size_t matchingCalls(std::string_view className) const;
    /// Called with the class name at the start of every `matchingServices`,
    /// outside every lock, so a test can hold a lookup there.
    void setMatchingHook(std::function<void(std::string_view className)> hook);
    /// References callers hold, counting each open I2C connection as one.
    [[nodiscard]] std::int64_t liveReferences() const;
    [[nodiscard]] std::vector<HandleMisuse> misuses() const;

private:
    enum class Kind { entry, iterator, avService };
    struct Object {
        Kind kind = Kind::entry;
        std::int64_t references = 0;
        std::uint32_t displayID = 0;
        // Entries.
        std::string className;
        std::string name;
        RegistryObject parent = 0;
        std::map<std::string, RegistryValue, std::less<>> properties;
        std::map<std::string, ComputedProperty, std::less<>> computed;
        ComputedDictionary displayInfo;
        std::vector<RegistryObject> interfaces;
        // Iterators.
        std::vector<RegistryObject> items;
        std::size_t position = 0;
    };
    struct Connection {
        RegistryObject interface = 0;
        std::uint32_t displayID = 0;
    };

    // The object when the caller holds a reference to it; otherwise records
    // the misuse and gives nothing.
    Object* heldLocked(const char* call, RegistryObject handle, Kind kind);
    RegistryObject newObjectLocked(Object object);
    // Bookkeeping around one transfer, outside the lock for the bus part.
    std::shared_ptr<SimulatedMonitor> beginTransferLocked(std::uint32_t displayID,
                                                          bool& overlapped);
    void endTransfer(BusTransfer transfer, const char* call, RegistryObject heldHandle,
                     Kind heldKind);

    RegistryObject createAVService(RegistryObject service);
    RegistryStatus avServiceRead(RegistryObject avService, std::uint32_t chipAddress,
                                 std::uint32_t dataAddress, std::span<std::uint8_t> buffer);
    RegistryStatus avServiceWrite(RegistryObject avService, std::uint32_t chipAddress,
                                  std::uint32_t dataAddress, std::span<const std::uint8_t> bytes);

    std::shared_ptr<CoreTypes::Clock> clock_;

    mutable std::mutex mutex_;
    std::map<RegistryObject, Object> objects_;
    RegistryObject nextObject_ = 1;
    std::map<I2CConnection, Connection> connections_;
    I2CConnection nextConnection_ = 1;
    std::map<std::uint32_t, std::shared_ptr<SimulatedMonitor>> monitors_;
    std::map<std::uint32_t, int> inFlight_;
    std::set<std::string, std::less<>> missingFunctions_;
    std::map<std::string, std::size_t, std::less<>> matchingCalls_;
    std::function<void(std::string_view)> matchingHook_;
    std::vector<BusTransfer> transfers_;
    std::vector<HandleMisuse> misuses_;
};

}  // namespace norvane::Platform
