#pragma once

#include <memory>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Application/Application.hpp"
#include "Platform/Display/DisplayServices.hpp"
#include "Platform/Input/EventTapHost.hpp"
#include "Platform/IORegistry/IORegistry.hpp"
#include "Platform/Input/HotKeyCenter.hpp"
#include "Platform/Input/PointerLocation.hpp"
#include "Platform/KeyValueStore/KeyValueStore.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Screens/ScreenServices.hpp"
#include "Platform/Security/CodeSigning.hpp"
#include "Platform/ServiceManager/ServiceManager.hpp"
#include "Platform/System/OperatingSystemVersion.hpp"
#include "Platform/System/ProcessorFamily.hpp"
#include "Platform/UpdateFramework/UpdateFramework.hpp"
#include "Platform/UserNotifications/UserNotificationCenter.hpp"
#include "Platform/VirtualDisplay/ObjectRuntime.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::Platform {

/// Every operating-system facility of one machine. Each facility adds one
/// member; a member may be null where the machine lacks the facility.
/// Every member has a default initialiser, so that designated initialisers
/// need name only the facilities they care about.
struct PlatformServices {
    /// The monotonic clock the machine runs on.
    std::shared_ptr<CoreTypes::Clock> clock{};
    std::shared_ptr<DisplayServices> displays{};
    std::shared_ptr<ProcessRunner> processes{};
    /// The runtime that holds the private virtual-display classes.
    std::shared_ptr<ObjectRuntime> objectRuntime{};
    /// As the process information reports it.
    OperatingSystemVersion osVersion{};
    ProcessorFamily processorFamily = ProcessorFamily::x86_64;
    /// The default notification centre of the process.
    std::shared_ptr<NotificationCenter> notifications{};
    /// The user's cloud key-value store; it posts its external changes on
    /// `notifications`.
    std::shared_ptr<KeyValueStore> keyValueStore{};
    std::shared_ptr<HotKeyCenter> hotKeys{};
    std::shared_ptr<EventTapHost> eventTaps{};
    std::shared_ptr<ServiceManager> serviceManager{};
    /// The workspace's own notification centre (application launches,
    /// activations, space changes, session changes), apart from the default one.
    std::shared_ptr<NotificationCenter> workspaceNotifications{};
    /// The desktop session; it posts on `workspaceNotifications`.
    std::shared_ptr<Workspace> workspace{};
    /// The application framework's screens; changes are posted on `notifications`.
    std::shared_ptr<ScreenServices> screens{};
    /// Signature checks of downloaded code.
    std::shared_ptr<CodeSigning> codeSigning{};
    /// The application object; the app's entry point provides it.
    std::shared_ptr<Application> application{};
    /// The current user's notification centre.
    std::shared_ptr<UserNotificationCenter> userNotifications{};
    /// An update framework loaded from the app bundle, where there is one.
    std::shared_ptr<UpdateFramework> updateFramework{};
    /// The registry of driver objects, with the displays' I2C buses.
    std::shared_ptr<IORegistry> ioRegistry{};
    /// The pointer's location.
    std::shared_ptr<PointerLocating> pointer{};
};

/// The process-wide machine, for code that calls the platform as a global.
/// Until one is installed: the system clock and the real process runner,
/// and no display services, object runtime, cloud key-value store, hot keys,
/// event taps, service manager, workspace, screens, application object, user
/// notifications, update framework or I/O registry (Linux has none of its own
/// here), on an unknown system version (0.0.0) and the host's processor
/// family, with a default and a workspace notification centre of its own and
/// code signing that refuses everything.
PlatformServices current();

/// Installs `services` as the process-wide machine.
void install(PlatformServices services);

/// Installs a machine for its lifetime and puts the previous one back.
/// Guards nest; destroy them in reverse order.
class ScopedPlatform {
public:
    explicit ScopedPlatform(PlatformServices services);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    PlatformServices previous_;
};

}  // namespace norvane::Platform
