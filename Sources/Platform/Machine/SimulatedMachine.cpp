/*
 * Builds a set of simulated facilities from one JSON description and hands them out together. The
 * text, whether embedded or read from a file, goes through fromDescription, which parses it and
 * runs the private constructor. The constructor creates the facilities in dependency order,
 * passing the shared clock, displays and notification centers to those that need them, and applies
 * a section only when it is present and not null. Decoding and file-reading errors leave the
 * factory functions as MachineDescriptionError.
 */
#include "Platform/Machine/SimulatedMachine.hpp"

#include <cstdlib>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "Platform/KeyValueStore/KeyValueStoreDescription.hpp"

namespace norvane::Platform {

namespace {

// Kept as a description so that the default goes through the same reader as
// any file; facilities added later add their section here.
constexpr std::string_view kDefaultDescription = R"json({
  "displays": [
    {
      "displayID": 1,
      "name": "Built-in Retina Display",
      "vendorNumber": 1552,
      "modelNumber": 41014,
      "serialNumber": 0,
      "builtin": true,
      "uuid": "4A1B6C2E-8F3D-4E57-9A61-0C2B7D9E3F10",
      "origin": [0, 0],
      "modes": [
        {"pixelWidth": 3024, "pixelHeight": 1964, "pointWidth": 1512, "pointHeight": 982, "refreshRate": 120},
        {"pixelWidth": 3024, "pixelHeight": 1964, "pointWidth": 1512, "pointHeight": 982, "refreshRate": 60},
        {"pixelWidth": 3456, "pixelHeight": 2234, "pointWidth": 1728, "pointHeight": 1117, "refreshRate": 120},
        {"pixelWidth": 2560, "pixelHeight": 1664, "pointWidth": 1280, "pointHeight": 832, "refreshRate": 120},
        {"pixelWidth": 1512, "pixelHeight": 982, "pointWidth": 1512, "pointHeight": 982, "refreshRate": 120},
        {"pixelWidth": 3024, "pixelHeight": 1964, "pointWidth": 1512, "pointHeight": 982, "refreshRate": 120}
      ],
      "currentMode": 0,
      "gammaTableCapacity": 1024
    },
    {
      "displayID": 2,
      "name": "U27 4K Monitor",
      "vendorNumber": 4268,
      "modelNumber": 41290,
      "serialNumber": 811282004,
      "builtin": false,
      "uuid": "9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21",
      "origin": [1512, 0],
      "modes": [
        {"pixelWidth": 3840, "pixelHeight": 2160, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 60},
        {"pixelWidth": 3840, "pixelHeight": 2160, "pointWidth": 3840, "pointHeight": 2160, "refreshRate": 60},
        {"pixelWidth": 5120, "pixelHeight": 2880, "pointWidth": 2560, "pointHeight": 1440, "refreshRate": 60},
        {"pixelWidth": 2560, "pixelHeight": 1440, "pointWidth": 2560, "pointHeight": 1440, "refreshRate": 60},
        {"pixelWidth": 1920, "pixelHeight": 1080, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 60},
        {"pixelWidth": 1920, "pixelHeight": 1080, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 59.94},
        {"pixelWidth": 3840, "pixelHeight": 2160, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 30},
        {"pixelWidth": 3840, "pixelHeight": 2160, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 60}
      ],
      "currentMode": 0,
      "gammaTableCapacity": 256
    }
  ],
  "monitors": [
    {
      "displayID": 2,
      "vcp": [
        {"code": 16, "value": 70, "maximum": 100},
        {"code": 18, "value": 50, "maximum": 100},
        {"code": 96, "value": 15, "maximum": 18},
        {"code": 98, "value": 30, "maximum": 100},
        {"code": 214, "value": 1, "maximum": 5}
      ],
      "capabilities": "(prot(monitor)type(lcd)model(U27 4K)cmds(01 02 03 07 0C E3 F3)vcp(10 12 60(0F 11 12) 62 D6(01 04 05))mccs_ver(2.1))",
      "registry": {
        "productAttributes": {"WeekOfManufacture": 14, "YearOfManufacture": 2023}
      }
    }
  ],
  "system": {"osVersion": [15, 5, 0], "processorFamily": "arm64"},
  "virtualDisplays": {},
  "keyValueStore": {"kind": "file"},
  "input": {
    "accessibilityTrusted": true
  },
  "serviceManager": {
    "loginItem": {"status": 0},
    "daemons": [
      {"plistName": "net.norvane.daemon.plist", "status": 0}
    ]
  },
  "workspace": {
    "applications": [
      {"bundleIdentifier": "org.example.Browser", "bundlePath": "/Applications/Browser.app"},
      {"bundleIdentifier": "org.example.Mail", "bundlePath": "/Applications/Mail.app"},
      {"bundleIdentifier": "org.example.Notes", "bundlePath": "/Applications/Notes.app"},
      {"bundleIdentifier": "org.example.Terminal", "bundlePath": "/Applications/Utilities/Terminal.app"}
    ],
    "running": [
      {"processIdentifier": 401, "bundleIdentifier": "org.example.Browser", "bundlePath": "/Applications/Browser.app", "activationPolicy": "regular"},
      {"processIdentifier": 402, "bundleIdentifier": "org.example.Notes", "bundlePath": "/Applications/Notes.app", "activationPolicy": "regular"}
    ],
    "frontmost": 401,
    "windows": [
      {"ownerProcessIdentifier": 401, "layer": 0, "bounds": [120, 80, 1100, 760]},
      {"ownerProcessIdentifier": 402, "layer": 0, "bounds": [1700, 200, 900, 700]}
    ]
  },
  "screens": {
    "dock": {"displayID": 1, "edge": "bottom", "size": 70}
  }
})json";

}  // namespace

std::string_view SimulatedMachine::defaultDescription() {
    return kDefaultDescription;
}

// The order of the steps matters: displays come before everything that takes displays_, the
// "system" section before the I/O registry, and notifications_ before the screens, the workspace
// and the key-value store. Moving a step up could hand a null pointer or a default value to a
// facility.
SimulatedMachine::SimulatedMachine(const CoreTypes::Json& description,
                                   std::shared_ptr<CoreTypes::Clock> clock)
    : clock_(std::move(clock)) {
    std::vector<SimulatedDisplay> displays;
    if (auto it = description.find("displays"); it != description.end() && !it->is_null()) {
        displays = SimulatedDisplayServices::decodeDescription(*it);
    }
    // Made even when the section is absent, with an empty list, because the power tool, object
    // runtime, registry and screens below all take displays_. The member clock_ is used here and
    // below since the clock parameter has been moved from.
    displays_ = std::make_shared<SimulatedDisplayServices>(clock_, std::move(displays));

    hotKeys_ = std::make_shared<SimulatedHotKeyCenter>();
    eventTaps_ = std::make_shared<SimulatedEventTapHost>();
    // One section feeds two facilities: the hot keys and the event taps are each given the whole
    // of it.
    if (auto it = description.find("input"); it != description.end() && !it->is_null()) {
        hotKeys_->applyDescription(*it);
        eventTaps_->applyDescription(*it);
    }
    serviceManager_ = std::make_shared<SimulatedServiceManager>();
    if (auto it = description.find("serviceManager"); it != description.end() && !it->is_null()) {
        serviceManager_->applyDescription(*it);
    }

    processes_ = std::make_shared<SimulatedProcessRunner>(clock_);
    // The lambda holds its own shared pointer to the displays instead of capturing this, so the
    // program stays valid if the process runner outlives the machine.
    processes_->installProgram(kPowerTool, [displays = displays_](const auto& arguments) {
        // The whole argument list must match: "displaysleepnow" alone returns 0, while an empty
        // list or one extra argument returns 1 and leaves the displays as they were.
        if (arguments == std::vector<std::string>{"displaysleepnow"}) {
            displays->setAllAsleep(true);
            return 0;
        }
        return 1;
    });

    if (auto it = description.find("system"); it != description.end() && !it->is_null()) {
        osVersion_ = OperatingSystemVersion::decodeDescription(*it, kDefaultOSVersion);
        // A section without a processor family gives x86_64, the same value the member starts with
        // when there is no "system" section at all. The embedded default therefore has to name
        // "arm64" itself.
        processorFamily_ = decodeProcessorFamily(*it).value_or(ProcessorFamily::x86_64);
    }
    objectRuntime_ = std::make_shared<SimulatedObjectRuntime>(displays_);
    if (auto it = description.find("virtualDisplays"); it != description.end() && !it->is_null()) {
        objectRuntime_->applyDescription(*it);
    }

    // Takes the whole description instead of one section, and needs processorFamily_ to be final
    // by now; built before the "system" step, it would be given x86_64 whatever the description
    // said.
    ioRegistry_ = SimulatedIORegistry::fromDescription(description, processorFamily_, displays_,
                                                       clock_);

    notifications_ = std::make_shared<NotificationCenter>();
    screens_ = std::make_shared<SimulatedScreens>(displays_, notifications_);
    if (auto it = description.find("screens"); it != description.end() && !it->is_null()) {
        screens_->applyDescription(*it);
    }
    // With no screens there is no front element to read, so the pointer keeps its initial
    // location. Otherwise half the size is added to the origin: a frame at (0, 0) of 1512 by 982
    // puts the pointer at (756, 491).
    if (const auto all = screens_->screens(); !all.empty()) {
        const auto frame = all.front().frame.standardized();
        pointer_->set({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    }
    // A second center, distinct from notifications_; the workspace is given both, in this order.
    // Both parameters take the same type, so swapping them would still compile.
    workspaceNotifications_ = std::make_shared<NotificationCenter>();
    workspace_ = std::make_shared<SimulatedWorkspace>(workspaceNotifications_, notifications_);
    if (auto it = description.find("workspace"); it != description.end() && !it->is_null()) {
        workspace_->applyDescription(*it);
    }
    // Without this section keyValueStore_ stays null, so users of the pointer must check it. The
    // store gets the same center as the screens, which is where its external-change notification
    // is posted.
    if (auto it = description.find("keyValueStore"); it != description.end() && !it->is_null()) {
        keyValueStore_ = makeKeyValueStore(*it, notifications_);
    }
}

// The try block spans both parsing and construction, so a DecodingError from any section reader is
// converted too. The error for a non-object, such as the text "[]", is already of the outgoing
// type and passes the handler untouched.
std::shared_ptr<SimulatedMachine> SimulatedMachine::fromDescription(
    std::string_view jsonText, std::shared_ptr<CoreTypes::Clock> clock) {
    try {
        const auto json = CoreTypes::parseJson(jsonText);
        if (!json.is_object()) {
            throw MachineDescriptionError("a machine description must be a JSON object");
        }
        // The constructor is private, so std::make_shared could not call it; new inside a member
        // function can.
        return std::shared_ptr<SimulatedMachine>(new SimulatedMachine(json, std::move(clock)));
    } catch (const CoreTypes::DecodingError& e) {
        throw MachineDescriptionError(e.description());
    }
}

// Reading and building have separate handlers, so the message tells an unreadable file from one
// whose content is unusable.
std::shared_ptr<SimulatedMachine> SimulatedMachine::fromFile(
    const std::filesystem::path& path, std::shared_ptr<CoreTypes::Clock> clock) {
    // Far beyond any machine worth describing.
    constexpr std::size_t kReadCap = 16u * 1024u * 1024u;
    std::string text;
    try {
        text = CoreTypes::readRegularFile(path, kReadCap);
    } catch (const CoreTypes::RegularFileError& e) {
        throw MachineDescriptionError("cannot read machine description " + path.string() + ": " +
                                      e.description());
    }
    try {
        return fromDescription(text, std::move(clock));
    } catch (const MachineDescriptionError& e) {
        // Rethrown only to put the path in front, as in "m.json: a machine description must be a
        // JSON object".
        throw MachineDescriptionError(path.string() + ": " + e.reason());
    }
}

// The embedded text is parsed at run time like any other, so a mistake made while editing it shows
// up as an exception here and not as a build error.
std::shared_ptr<SimulatedMachine> SimulatedMachine::makeDefault(
    std::shared_ptr<CoreTypes::Clock> clock) {
    return fromDescription(kDefaultDescription, std::move(clock));
}

std::shared_ptr<SimulatedMachine> SimulatedMachine::fromEnvironment(
    std::shared_ptr<CoreTypes::Clock> clock) {
    const char* file = std::getenv(kEnvironmentVariable);
    // An empty variable counts as unset. Once a file is named, a failure to load it is thrown to
    // the caller and does not fall back to the default machine.
    if (file != nullptr && *file != '\0') {
        return fromFile(file, std::move(clock));
    }
    return makeDefault(std::move(clock));
}

PlatformServices SimulatedMachine::services() const {
    // Designated initializers must follow the order in which PlatformServices declares its
    // members, so a new facility has to be added at the matching place. The keyValueStore entry
    // may be null.
    return PlatformServices{.clock = clock_,
                            .displays = displays_,
                            .processes = processes_,
                            .objectRuntime = objectRuntime_,
                            .osVersion = osVersion_,
                            .processorFamily = processorFamily_,
                            .notifications = notifications_,
                            .keyValueStore = keyValueStore_,
                            .hotKeys = hotKeys_,
                            .eventTaps = eventTaps_,
                            .serviceManager = serviceManager_,
                            .workspaceNotifications = workspaceNotifications_,
                            .workspace = workspace_,
                            .screens = screens_,
                            .codeSigning = codeSigning_,
                            .application = application_,
                            .userNotifications = userNotifications_,
                            .updateFramework = updateFramework_,
                            .ioRegistry = ioRegistry_,
                            .pointer = pointer_};
}

}  // namespace norvane::Platform
