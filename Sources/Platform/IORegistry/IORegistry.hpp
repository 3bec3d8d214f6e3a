#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace norvane::Platform {

/// A handle to an object of the registry: an entry, an iterator, an I2C
/// interface or an AV-service object; 0 is none. Every handle a call hands
/// out carries one reference that the caller gives back with `release`.
using RegistryObject = std::uint32_t;

/// Result of a registry or I2C call: 0 is success.
using RegistryStatus = std::int32_t;

namespace RegistryStatusCode {
inline constexpr RegistryStatus success = 0;
inline constexpr RegistryStatus error = static_cast<RegistryStatus>(0xE00002BC);
inline constexpr RegistryStatus noDevice = static_cast<RegistryStatus>(0xE00002C0);
inline constexpr RegistryStatus badArgument = static_cast<RegistryStatus>(0xE00002C2);
inline constexpr RegistryStatus notOpen = static_cast<RegistryStatus>(0xE00002CD);
inline constexpr RegistryStatus notFound = static_cast<RegistryStatus>(0xE00002F0);
}  // namespace RegistryStatusCode

/// An entry's name as the registry hands it out: raw bytes, zero-padded,
/// with no terminator when the name fills the buffer.
using RegistryName = std::array<char, 128>;

class RegistryValue;
using RegistryDictionary = std::map<std::string, RegistryValue, std::less<>>;

/// A property value: a dictionary, a string, an integer, or data of any
/// other kind.
class RegistryValue {
public:
    RegistryValue() = default;
    static RegistryValue integer(std::int64_t value);
    static RegistryValue string(std::string value);
    static RegistryValue dictionary(RegistryDictionary value);
    static RegistryValue data(std::vector<std::uint8_t> value);

    /// Each gives nothing when the value is of another kind.
    [[nodiscard]] const std::int64_t* asInteger() const;
    [[nodiscard]] const std::string* asString() const;
    [[nodiscard]] const RegistryDictionary* asDictionary() const;
    [[nodiscard]] const std::vector<std::uint8_t>* asData() const;

    friend bool operator==(const RegistryValue& a, const RegistryValue& b);

private:
    // Dictionaries are held through a pointer because they contain values.
    std::variant<std::vector<std::uint8_t>, std::int64_t, std::string,
                 std::shared_ptr<const RegistryDictionary>>
        value_;
};

/// A connection to an opened framebuffer I2C interface; 0 is none.
using I2CConnection = std::uint64_t;

namespace I2CTransactionType {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t simple = 1;
/// Reads a DDC/CI reply after the request's minimum reply delay.
inline constexpr std::uint32_t ddcciReply = 2;
}  // namespace I2CTransactionType

/// One framebuffer I2C request: a send and an optional reply, run together.
struct I2CRequest {
    std::uint32_t sendTransactionType = I2CTransactionType::none;
    std::uint32_t replyTransactionType = I2CTransactionType::none;
    /// 8-bit bus addresses (write and read form).
    std::uint32_t sendAddress = 0;
    std::uint32_t replyAddress = 0;
    std::uint32_t sendSubAddress = 0;
    std::uint32_t replySubAddress = 0;
    std::uint32_t commFlags = 0;
    /// Nanoseconds between the end of the send and the start of the reply.
    std::uint64_t minReplyDelay = 0;
    std::vector<std::uint8_t> sendBytes{};
    std::uint32_t replyLength = 0;
    /// Receives the reply; at least `replyLength` bytes.
    std::vector<std::uint8_t> replyBuffer{};
    /// The transaction's own outcome, set by the send call.
    RegistryStatus result = RegistryStatusCode::success;

    bool operator==(const I2CRequest&) const = default;
};

/// Makes an AV-service object for a registry service (the caller owns it);
/// 0 when it cannot.
using AVServiceCreateFunction = std::function<RegistryObject(RegistryObject service)>;
/// Reads `buffer.size()` bytes from the device at `chipAddress` (7-bit).
using AVServiceReadFunction =
    std::function<RegistryStatus(RegistryObject avService, std::uint32_t chipAddress,
                                 std::uint32_t dataAddress, std::span<std::uint8_t> buffer)>;
/// Writes `bytes` to the device at `chipAddress` (7-bit), after `dataAddress`.
using AVServiceWriteFunction =
    std::function<RegistryStatus(RegistryObject avService, std::uint32_t chipAddress,
                                 std::uint32_t dataAddress, std::span<const std::uint8_t> bytes)>;
/// A function the machine exports by name.
using MachineFunction =
    std::variant<AVServiceCreateFunction, AVServiceReadFunction, AVServiceWriteFunction>;

namespace MachineFunctionName {
inline constexpr std::string_view avServiceCreate = "IOAVServiceCreateWithService";
inline constexpr std::string_view avServiceReadI2C = "IOAVServiceReadI2C";
inline constexpr std::string_view avServiceWriteI2C = "IOAVServiceWriteI2C";
}  // namespace MachineFunctionName

/// The machine's registry of driver objects, the I2C interfaces of its
/// framebuffers, and the functions it exports by name. Every call is
/// thread-safe; the I2C calls block for as long as the bus takes.
class IORegistry {
public:
    virtual ~IORegistry() = default;

    // MARK: Registry

    /// An iterator over the services of exactly `className`, in registry
    /// order.
    virtual RegistryStatus matchingServices(std::string_view className,
                                            RegistryObject& iterator) = 0;
    /// The iterator's next service, or 0 at the end.
    virtual RegistryObject nextService(RegistryObject iterator) = 0;
    /// The entry's parent in the service plane.
    virtual RegistryStatus parentEntry(RegistryObject entry, RegistryObject& parent) = 0;
    virtual RegistryStatus entryName(RegistryObject entry, RegistryName& name) = 0;
    /// Nothing when the entry has no such property.
    virtual std::optional<RegistryValue> property(RegistryObject entry, std::string_view key) = 0;
    virtual RegistryStatus retain(RegistryObject object) = 0;
    virtual RegistryStatus release(RegistryObject object) = 0;

    // MARK: Framebuffer I2C

    /// The information dictionary of a display-connect object, with the
    /// preferred names only; nothing when it has none.
    virtual std::optional<RegistryDictionary> displayInfo(RegistryObject displayConnect) = 0;
    virtual RegistryStatus i2cInterfaceCount(RegistryObject framebuffer,
                                             std::uint32_t& count) = 0;
    /// The I2C interface of one bus of a framebuffer.
    virtual RegistryStatus i2cInterface(RegistryObject framebuffer, std::uint32_t bus,
                                        RegistryObject& interface) = 0;
    virtual RegistryStatus openI2CInterface(RegistryObject interface,
                                            I2CConnection& connection) = 0;
    /// Runs one request to its end; `request.result` tells how the bus
    /// transaction went, the return value whether the call could be made.
    virtual RegistryStatus sendI2CRequest(I2CConnection connection, I2CRequest& request) = 0;
    virtual RegistryStatus closeI2CInterface(I2CConnection connection) = 0;

    // MARK: Functions found by name

    /// Nothing when the machine does not export `name`.
    virtual std::optional<MachineFunction> lookupFunction(std::string_view name) = 0;
};

}  // namespace norvane::Platform
