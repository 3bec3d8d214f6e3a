#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <utility>

#include "CoreTypes/Error.hpp"

namespace norvane::Platform {

/// Something the service manager can register: the app itself as a login
/// item, or a launch daemon named by its property list's file name.
struct ServiceTarget {
    enum class Kind { loginItem, daemon };

    Kind kind = Kind::loginItem;
    /// Empty for the login item.
    std::string plistName;

    static ServiceTarget mainApp() { return {Kind::loginItem, {}}; }
    static ServiceTarget daemon(std::string plistName) {
        return {Kind::daemon, std::move(plistName)};
    }

    bool operator==(const ServiceTarget&) const = default;
    auto operator<=>(const ServiceTarget&) const = default;
};

/// The service manager's raw status numbers. Other numbers may appear.
struct ServiceStatusRaw {
    ServiceStatusRaw() = delete;
    static constexpr std::int64_t notRegistered = 0;
    static constexpr std::int64_t enabled = 1;
    static constexpr std::int64_t requiresApproval = 2;
    static constexpr std::int64_t notFound = 3;
};

/// A refusal of the service manager, with the system's own wording.
class ServiceManagerError final : public norvane::Error {
public:
    ServiceManagerError(std::int64_t code, std::string localizedDescription)
        : code_(code), localizedDescription_(std::move(localizedDescription)) {}

    [[nodiscard]] std::int64_t code() const { return code_; }
    [[nodiscard]] const std::string& localizedDescription() const { return localizedDescription_; }
    /// The localized description.
    [[nodiscard]] std::string description() const override { return localizedDescription_; }

    bool operator==(const ServiceManagerError& o) const {
        return code_ == o.code_ && localizedDescription_ == o.localizedDescription_;
    }

private:
    std::int64_t code_;
    std::string localizedDescription_;
};

/// The system's registry of login items and launch daemons. Every call asks
/// the system afresh; safe from any thread.
class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    /// The raw status (see ServiceStatusRaw).
    virtual std::int64_t status(const ServiceTarget& target) = 0;
    /// Throws ServiceManagerError when the system refuses.
    virtual void registerService(const ServiceTarget& target) = 0;
    /// Throws ServiceManagerError when the system refuses.
    virtual void unregisterService(const ServiceTarget& target) = 0;
};

}  // namespace norvane::Platform
