#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "Platform/ServiceManager/ServiceManager.hpp"

namespace norvane::Platform {

/// The service manager of a simulated machine. It knows the login item
/// (not registered at first) and the daemons it was told about; any other
/// daemon is reported notFound and cannot be registered. A successful
/// register makes the target enabled, or requiresApproval when the target
/// was set to need the user's approval; unregister makes it notRegistered.
class SimulatedServiceManager final : public ServiceManager {
public:
    /// The code of the refusal for a daemon the machine does not know.
    static constexpr std::int64_t serviceNotFoundCode = 3;

    struct Call {
        enum class Operation { status, registerService, unregisterService };
        Operation operation = Operation::status;
        ServiceTarget target;

        bool operator==(const Call&) const = default;
    };

    SimulatedServiceManager();

    std::int64_t status(const ServiceTarget& target) override;
    void registerService(const ServiceTarget& target) override;
    void unregisterService(const ServiceTarget& target) override;

    // The machine. Each setter makes an unknown daemon known.

    /// Applies a machine description's "serviceManager" section:
    ///   {"loginItem": {"status": 0, "requiresApproval": false},
    ///    "daemons": [{"plistName": "…", "status": 0, "requiresApproval": false}]}
    /// Every key is optional; a status is a raw number. Throws DecodingError.
    void applyDescription(const CoreTypes::Json& section);

    /// Makes a daemon known, with the given raw status.
    void addDaemon(const std::string& plistName,
                   std::int64_t status = ServiceStatusRaw::notRegistered);
    /// Sets the raw status, any number.
    void setStatus(const ServiceTarget& target, std::int64_t status);
    /// Whether a registration waits for the user's approval.
    void setRequiresApproval(const ServiceTarget& target, bool required);
    /// The user approves in the system's settings: requiresApproval becomes
    /// enabled.
    void approve(const ServiceTarget& target);

    // Faults; each stays in force until cleared with nullopt.

    void failRegister(const ServiceTarget& target, std::optional<ServiceManagerError> error);
    void failUnregister(const ServiceTarget& target, std::optional<ServiceManagerError> error);

    // Inspection.

    /// The most calls kept for inspection. The app runs on this machine too and
    /// reads the status for every status request, so the log must not grow
    /// for as long as it runs.
    static constexpr std::size_t callLogLimit = 1024;

    /// The calls made through the interface, oldest first: the last
    /// `callLogLimit` of them.
    [[nodiscard]] std::vector<Call> calls() const;
    /// The calls other than status reads.
    [[nodiscard]] std::vector<Call> changes() const;
    void clearCalls();
    /// The raw status without recording a call.
    [[nodiscard]] std::int64_t peekStatus(const ServiceTarget& target) const;

private:
    struct Entry {
        std::int64_t status = ServiceStatusRaw::notRegistered;
        bool requiresApproval = false;
        std::optional<ServiceManagerError> registerError;
        std::optional<ServiceManagerError> unregisterError;
    };

    Entry& entryLocked(const ServiceTarget& target);
    void logLocked(Call::Operation operation, const ServiceTarget& target);
    static ServiceManagerError notFound(const ServiceTarget& target);

    mutable std::mutex mutex_;
    std::map<ServiceTarget, Entry> entries_;
    std::deque<Call> calls_;
};

}  // namespace norvane::Platform
