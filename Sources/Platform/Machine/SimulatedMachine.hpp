#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "CoreTypes/Error.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Application/SimulatedApplication.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "Platform/IORegistry/SimulatedIORegistry.hpp"
#include "Platform/Input/SimulatedEventTapHost.hpp"
#include "Platform/Input/SimulatedHotKeyCenter.hpp"
#include "Platform/Input/PointerLocation.hpp"
#include "Platform/KeyValueStore/KeyValueStore.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/PlatformServices.hpp"
#include "Platform/Process/SimulatedProcessRunner.hpp"
#include "Platform/Screens/SimulatedScreens.hpp"
#include "Platform/Security/SimulatedCodeSigning.hpp"
#include "Platform/ServiceManager/SimulatedServiceManager.hpp"
#include "Platform/System/OperatingSystemVersion.hpp"
#include "Platform/UpdateFramework/SimulatedUpdateFramework.hpp"
#include "Platform/UserNotifications/SimulatedUserNotificationCenter.hpp"
#include "Platform/VirtualDisplay/SimulatedObjectRuntime.hpp"
#include "Platform/Workspace/SimulatedWorkspace.hpp"

namespace norvane::Platform {

/// A machine description that cannot be used.
class MachineDescriptionError final : public norvane::Error {
public:
    explicit MachineDescriptionError(std::string reason) : reason_(std::move(reason)) {}
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] std::string description() const override { return reason_; }

private:
    std::string reason_;
};

/// One consistent simulated machine across all facilities, built from a
/// machine description: a JSON object with one section per facility
/// ("displays", "system", "virtualDisplays", "keyValueStore", "input",
/// "serviceManager", "workspace", "screens", and later "monitors", ...), each
/// read by that facility's
/// own code. A missing section leaves its facility empty (no input section:
/// an untrusted process and no hot keys held elsewhere; no service-manager
/// section: only the login item, not registered); sections of facilities this
/// build does not know are ignored.
///
/// The same physical displays appear in every facility: facilities that
/// describe a display further refer to it by its "displayID".
///
/// The process runner knows "/usr/bin/pmset": "displaysleepnow" puts every
/// simulated display to sleep and exits 0; other arguments exit 1.
///
/// Code signing trusts no bundle until a test registers one, and there is no
/// disk-image tool, so the updater fails closed. The application object, the
/// user notifications and the update framework are stand-ins that record
/// what was asked of them.
///
/// The private virtual-display classes belong to the system, so they are
/// there unless "virtualDisplays" takes them away or makes them misbehave;
/// without a "system" section the machine runs `kDefaultOSVersion`, and
/// without its "processorFamily" the machine is not arm64.
///
/// The screens are the displays' (see SimulatedScreens); "screens" places the
/// native Dock. "workspace" lists the installed and running applications and
/// the window list; without it the session runs nothing.
///
/// The I/O registry shows the displays connected when the machine is made,
/// as a machine of its processor family would: arm64 machines have a
/// framebuffer and an AV-service proxy per display, others framebuffers with
/// I2C interfaces and display-connect objects. "monitors" lists the
/// monitors that speak DDC/CI, by "displayID" (see SimulatedIORegistry);
/// the displays it leaves out have nothing at the DDC/CI address.
///
/// "keyValueStore" describes the user's cloud store (see makeKeyValueStore);
/// the default machine keeps it in a folder of the home folder, so that every
/// instance of the app on the machine shares it, as Macs of one account do.
class SimulatedMachine {
public:
    static constexpr const char* kEnvironmentVariable = "NORVANE_SIMULATED_MACHINE";
    static constexpr const char* kPowerTool = "/usr/bin/pmset";
    static constexpr OperatingSystemVersion kDefaultOSVersion{15, 5, 0};

    /// The embedded default, an arm64 machine: a built-in HiDPI panel at
    /// (0,0), main, and one external 4K monitor to its right; the native Dock
    /// 70 points tall at the bottom of the built-in panel; a few applications,
    /// two of them running.
    static std::string_view defaultDescription();

    /// Throws MachineDescriptionError when the text is not a usable description.
    static std::shared_ptr<SimulatedMachine> fromDescription(
        std::string_view jsonText, std::shared_ptr<CoreTypes::Clock> clock);
    /// Throws MachineDescriptionError when the file cannot be read or used.
    static std::shared_ptr<SimulatedMachine> fromFile(const std::filesystem::path& path,
                                                      std::shared_ptr<CoreTypes::Clock> clock);
    static std::shared_ptr<SimulatedMachine> makeDefault(std::shared_ptr<CoreTypes::Clock> clock);
    /// The file named by NORVANE_SIMULATED_MACHINE when set and not empty,
    /// else the default. Throws MachineDescriptionError for a bad file.
    static std::shared_ptr<SimulatedMachine> fromEnvironment(
        std::shared_ptr<CoreTypes::Clock> clock);

    /// Every facility, for installing as the process-wide platform.
    [[nodiscard]] PlatformServices services() const;

    [[nodiscard]] const std::shared_ptr<CoreTypes::Clock>& clock() const { return clock_; }
    [[nodiscard]] const std::shared_ptr<SimulatedDisplayServices>& displays() const {
        return displays_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedProcessRunner>& processes() const {
        return processes_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedObjectRuntime>& objectRuntime() const {
        return objectRuntime_;
    }
    [[nodiscard]] const OperatingSystemVersion& osVersion() const { return osVersion_; }
    [[nodiscard]] ProcessorFamily processorFamily() const { return processorFamily_; }
    [[nodiscard]] const std::shared_ptr<NotificationCenter>& notifications() const {
        return notifications_;
    }
    /// Null when the description has no "keyValueStore" section.
    [[nodiscard]] const std::shared_ptr<KeyValueStore>& keyValueStore() const {
        return keyValueStore_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedHotKeyCenter>& hotKeys() const { return hotKeys_; }
    [[nodiscard]] const std::shared_ptr<SimulatedEventTapHost>& eventTaps() const {
        return eventTaps_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedServiceManager>& serviceManager() const {
        return serviceManager_;
    }
    [[nodiscard]] const std::shared_ptr<NotificationCenter>& workspaceNotifications() const {
        return workspaceNotifications_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedWorkspace>& workspace() const {
        return workspace_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedScreens>& screens() const { return screens_; }
    /// Trusts nothing until a test registers a bundle.
    [[nodiscard]] const std::shared_ptr<SimulatedCodeSigning>& codeSigning() const {
        return codeSigning_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedApplication>& application() const {
        return application_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedUserNotificationCenter>& userNotifications() const {
        return userNotifications_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedUpdateFramework>& updateFramework() const {
        return updateFramework_;
    }
    [[nodiscard]] const std::shared_ptr<SimulatedIORegistry>& ioRegistry() const {
        return ioRegistry_;
    }
    /// Starts in the middle of the first screen.
    [[nodiscard]] const std::shared_ptr<SimulatedPointerLocation>& pointer() const {
        return pointer_;
    }

private:
    SimulatedMachine(const CoreTypes::Json& description, std::shared_ptr<CoreTypes::Clock> clock);

    std::shared_ptr<CoreTypes::Clock> clock_;
    std::shared_ptr<SimulatedDisplayServices> displays_;
    std::shared_ptr<SimulatedProcessRunner> processes_;
    std::shared_ptr<SimulatedObjectRuntime> objectRuntime_;
    OperatingSystemVersion osVersion_ = kDefaultOSVersion;
    ProcessorFamily processorFamily_ = ProcessorFamily::x86_64;
    std::shared_ptr<NotificationCenter> notifications_;
    std::shared_ptr<KeyValueStore> keyValueStore_;
    std::shared_ptr<SimulatedHotKeyCenter> hotKeys_;
    std::shared_ptr<SimulatedEventTapHost> eventTaps_;
    std::shared_ptr<SimulatedServiceManager> serviceManager_;
    std::shared_ptr<NotificationCenter> workspaceNotifications_;
    std::shared_ptr<SimulatedWorkspace> workspace_;
    std::shared_ptr<SimulatedScreens> screens_;
    std::shared_ptr<SimulatedCodeSigning> codeSigning_ = std::make_shared<SimulatedCodeSigning>();
    std::shared_ptr<SimulatedApplication> application_ = std::make_shared<SimulatedApplication>();
    std::shared_ptr<SimulatedUserNotificationCenter> userNotifications_ =
        std::make_shared<SimulatedUserNotificationCenter>();
    std::shared_ptr<SimulatedUpdateFramework> updateFramework_ =
        std::make_shared<SimulatedUpdateFramework>();
    std::shared_ptr<SimulatedIORegistry> ioRegistry_;
    std::shared_ptr<SimulatedPointerLocation> pointer_ = std::make_shared<SimulatedPointerLocation>();
};

}  // namespace norvane::Platform
