/*
 * Holds the process-wide services in one optional behind one mutex. Reading fills in the defaults
 * if nothing is installed, and installing replaces the whole set. The scoped guard builds on both:
 * it saves the current set, installs its own and moves the saved one back when destroyed.
 */
#include "Platform/PlatformServices.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace norvane::Platform {

namespace {

std::mutex& globalMutex() {
    static std::mutex m;
    return m;
}

// Empty until something is installed; the defaults are made on first use.
std::optional<PlatformServices>& installed() {
    static std::optional<PlatformServices> services;
    return services;
}

PlatformServices defaults() {
    auto clock = CoreTypes::SystemClock::shared();
    return PlatformServices{
        .clock = clock,
        .displays = nullptr,
        .processes = std::make_shared<PosixProcessRunner>(clock),
        .objectRuntime = nullptr,
        .osVersion = {},
        .processorFamily = hostProcessorFamily(),
        .notifications = std::make_shared<NotificationCenter>(),
        .keyValueStore = nullptr,
        .workspaceNotifications = std::make_shared<NotificationCenter>(),
        .codeSigning = std::make_shared<UnavailableCodeSigning>(),
    };
}

}  // namespace

PlatformServices current() {
    std::lock_guard lock(globalMutex());
    auto& services = installed();
    if (!services) {
        services = defaults();
    }
    // The caller gets a copy that shares the service objects; a later install does not change it.
    return *services;
}

void install(PlatformServices services) {
    std::lock_guard lock(globalMutex());
    installed() = std::move(services);
}

// With nothing installed yet, this creates the defaults, and those are what the destructor puts
// back.
ScopedPlatform::ScopedPlatform(PlatformServices services) : previous_(current()) {
    install(std::move(services));
}

ScopedPlatform::~ScopedPlatform() {
    install(std::move(previous_));
}

}  // namespace norvane::Platform
