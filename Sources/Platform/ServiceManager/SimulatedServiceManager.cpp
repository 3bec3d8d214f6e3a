/*
 * Keeps an in-memory registry of service targets, each with a raw status, an approval flag and
 * optional forced errors. Calls through the interface are logged and then act on existing entries
 * only, while the machine-side setters create a missing entry, which is how a daemon becomes
 * known. One mutex guards both registry and log. The helpers ending in `Locked` expect it to be
 * held already and must not take it, as it is not recursive.
 */
#include "Platform/ServiceManager/SimulatedServiceManager.hpp"

#include <algorithm>
#include <iterator>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Platform {

SimulatedServiceManager::SimulatedServiceManager() {
    // The login item is known from the start, so registering it is not refused as not found.
    entries_[ServiceTarget::mainApp()] = Entry{};
}

std::int64_t SimulatedServiceManager::status(const ServiceTarget& target) {
    std::lock_guard lock(mutex_);
    logLocked(Call::Operation::status, target);
    const auto it = entries_.find(target);
    return it == entries_.end() ? ServiceStatusRaw::notFound : it->second.status;
}

void SimulatedServiceManager::registerService(const ServiceTarget& target) {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so refused attempts appear in the log too.
    logLocked(Call::Operation::registerService, target);
    const auto it = entries_.find(target);
    if (it == entries_.end()) {
        throw notFound(target);
    }
    Entry& e = it->second;
    if (e.registerError) {
        // Throws a copy and leaves the status untouched. The stored error stays, so later attempts
        // fail as well until it is cleared.
        throw *e.registerError;
    }
    // The flag is applied on every registration: a target already enabled goes back from 1 to 2
    // when approval is required.
    e.status = e.requiresApproval ? ServiceStatusRaw::requiresApproval : ServiceStatusRaw::enabled;
}

void SimulatedServiceManager::unregisterService(const ServiceTarget& target) {
    std::lock_guard lock(mutex_);
    logLocked(Call::Operation::unregisterService, target);
    const auto it = entries_.find(target);
    // An unknown target is refused, whereas a known one that is not registered passes and stays as
    // it is.
    if (it == entries_.end()) {
        throw notFound(target);
    }
    Entry& e = it->second;
    if (e.unregisterError) {
        throw *e.unregisterError;
    }
    e.status = ServiceStatusRaw::notRegistered;
}

void SimulatedServiceManager::applyDescription(const CoreTypes::Json& section) {
    using namespace CoreTypes;
    const CodingPath root{"serviceManager"};
    const Coding::ObjectReader r(section, root);
    // The setters lock the mutex themselves, so it must not be held here. An omitted key resets
    // its field to the default, even for a target that is already known.
    const auto apply = [this](const Coding::ObjectReader& item, const ServiceTarget& target) {
        setStatus(target, item.value<std::int64_t>("status", ServiceStatusRaw::notRegistered));
        setRequiresApproval(target, item.value<bool>("requiresApproval", false));
    };
    if (const Json* item = r.find("loginItem"); item != nullptr && !item->is_null()) {
        apply(Coding::ObjectReader(*item, r.pathFor("loginItem")), ServiceTarget::mainApp());
    }
    if (const Json* daemons = r.find("daemons"); daemons != nullptr && !daemons->is_null()) {
        const CodingPath path = r.pathFor("daemons");
        if (!daemons->is_array()) {
            Coding::throwTypeMismatch(path, "an array", *daemons);
        }
        for (std::size_t i = 0; i < daemons->size(); ++i) {
            const Coding::ObjectReader d((*daemons)[i], Coding::appendingIndex(path, i));
            // The name is decoded before either setter runs, so a daemon without one throws before
            // it gets an entry. Daemons earlier in the array stay applied.
            apply(d, ServiceTarget::daemon(d.required<std::string>("plistName")));
        }
    }
}

void SimulatedServiceManager::addDaemon(const std::string& plistName, std::int64_t status) {
    std::lock_guard lock(mutex_);
    // For a daemon already known, only the status changes; its approval flag and forced errors
    // remain.
    entryLocked(ServiceTarget::daemon(plistName)).status = status;
}

void SimulatedServiceManager::setStatus(const ServiceTarget& target, std::int64_t status) {
    std::lock_guard lock(mutex_);
    entryLocked(target).status = status;
}

void SimulatedServiceManager::setRequiresApproval(const ServiceTarget& target, bool required) {
    std::lock_guard lock(mutex_);
    entryLocked(target).requiresApproval = required;
}

void SimulatedServiceManager::approve(const ServiceTarget& target) {
    std::lock_guard lock(mutex_);
    Entry& e = entryLocked(target);
    // Any other status is left alone, so approving a target that is not registered does not enable
    // it.
    if (e.status == ServiceStatusRaw::requiresApproval) {
        e.status = ServiceStatusRaw::enabled;
    }
}

void SimulatedServiceManager::failRegister(const ServiceTarget& target,
                                           std::optional<ServiceManagerError> error) {
    std::lock_guard lock(mutex_);
    entryLocked(target).registerError = std::move(error);
}

void SimulatedServiceManager::failUnregister(const ServiceTarget& target,
                                             std::optional<ServiceManagerError> error) {
    std::lock_guard lock(mutex_);
    entryLocked(target).unregisterError = std::move(error);
}

void SimulatedServiceManager::logLocked(Call::Operation operation, const ServiceTarget& target) {
    // Calls are added only here, one at a time, so the size cannot pass the limit and a test for
    // equality is enough. At 1024 calls the oldest makes room for the new one.
    if (calls_.size() == callLogLimit) {
        calls_.pop_front();
    }
    calls_.push_back({operation, target});
}

std::vector<SimulatedServiceManager::Call> SimulatedServiceManager::calls() const {
    std::lock_guard lock(mutex_);
    return {calls_.begin(), calls_.end()};
}

// Filters the retained log only, so 1024 status reads after a registration push that registration
// out of the result.
std::vector<SimulatedServiceManager::Call> SimulatedServiceManager::changes() const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [](const Call& c) { return c.operation != Call::Operation::status; });
    return out;
}

void SimulatedServiceManager::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::int64_t SimulatedServiceManager::peekStatus(const ServiceTarget& target) const {
    std::lock_guard lock(mutex_);
    // Uses find, because operator[] would make an unknown target known merely by looking at it.
    const auto it = entries_.find(target);
    return it == entries_.end() ? ServiceStatusRaw::notFound : it->second.status;
}

SimulatedServiceManager::Entry& SimulatedServiceManager::entryLocked(const ServiceTarget& target) {
    // Inserts a default entry when there is none: not registered, no approval needed, no forced
    // errors. The reference is to be used only while the lock is held.
    return entries_[target];
}

ServiceManagerError SimulatedServiceManager::notFound(const ServiceTarget& target) {
    // The login item has an empty property list name, so the message calls it "app".
    const std::string name = target.kind == ServiceTarget::Kind::daemon ? target.plistName : "app";
    return ServiceManagerError(serviceNotFoundCode, "No service named “" + name + "” was found.");
}

}  // namespace norvane::Platform
