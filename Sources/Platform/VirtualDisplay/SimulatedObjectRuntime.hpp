#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"
#include "Platform/VirtualDisplay/ObjectRuntime.hpp"

namespace norvane::Platform {

/// An instance of the simulated runtime: a bag of properties that its
/// class's message handlers read and write.
class SimulatedObject final : public RuntimeObject,
                              public std::enable_shared_from_this<SimulatedObject> {
public:
    SimulatedObject(ClassRef cls, std::string className, std::uint64_t number)
        : class_(std::move(cls)), className_(std::move(className)), number_(number) {}

    /// The class it was allocated from.
    [[nodiscard]] const ClassRef& runtimeClass() const { return class_; }

    [[nodiscard]] const std::string& className() const { return className_; }
    /// Counts up per runtime from 1, in allocation order.
    [[nodiscard]] std::uint64_t number() const { return number_; }

    [[nodiscard]] MessageValue property(const std::string& name) const;
    void setProperty(const std::string& name, MessageValue value);
    /// Something that lives exactly as long as the object (a display lease).
    void attach(std::shared_ptr<void> resource);
    [[nodiscard]] bool hasAttachment() const;

private:
    const ClassRef class_;
    const std::string className_;
    const std::uint64_t number_;
    mutable std::mutex mutex_;
    std::map<std::string, MessageValue> properties_;
    std::vector<std::shared_ptr<void>> attachments_;
};

/// One message as it was sent, for tests to check what was asked and in
/// which order. Arguments are kept as text so that the record holds no
/// object alive: numbers in decimal, texts quoted, sizes {w, h}, points
/// (x, y), objects <Class#number>, lists [..], nil for nothing.
struct SentMessage {
    std::string className;
    /// 0 for a message to the class itself ("alloc").
    std::uint64_t objectNumber = 0;
    std::string selector;
    std::vector<std::string> arguments{};

    bool operator==(const SentMessage&) const = default;
};

/// How the simulated virtual-display classes misbehave, for tests and
/// machine descriptions.
struct VirtualDisplayFaults {
    /// Densities (pixels per inch, from the descriptor's width and physical
    /// size) at which the display object refuses its descriptor.
    std::vector<double> refuseDescriptorAtPPI{};
    /// Densities at which it refuses its settings.
    std::vector<double> refuseSettingsAtPPI{};
    /// The display object answers display ID 0 (its display still appears).
    bool assignZeroDisplayID = false;
    /// A new display starts out mirroring the main display.
    bool leaveMirrored = false;
    /// A new display runs at half its size until a mode is selected.
    bool wrongSizeUntilModeSelected = false;
    /// How long a display stays listed after its object is destroyed.
    CoreTypes::Duration removalDelay{0};
    /// Not a fault: the headroom the screen of a display gets when its modes
    /// carry a transfer function (HDR). Standard displays get 1.
    double hdrHeadroom = kDefaultHDRHeadroom;

    static constexpr double kDefaultHDRHeadroom = 2.0;

    bool operator==(const VirtualDisplayFaults&) const = default;
};

/// A deterministic object runtime. It holds the platform's private
/// virtual-display classes (registered at construction); a display object
/// that accepts its descriptor adds a display to the simulated display
/// services, and destroying it removes the display again.
///
/// Any class can be registered, removed or changed, so callers' checks of
/// missing classes and selectors can be exercised.
class SimulatedObjectRuntime final : public ObjectRuntime {
public:
    static constexpr std::string_view kRootClass = "NSObject";
    static constexpr std::string_view kDescriptorClass = "CGVirtualDisplayDescriptor";
    static constexpr std::string_view kModeClass = "CGVirtualDisplayMode";
    static constexpr std::string_view kSettingsClass = "CGVirtualDisplaySettings";
    static constexpr std::string_view kDisplayClass = "CGVirtualDisplay";

    struct Call {
        SimulatedObjectRuntime& runtime;
        const std::shared_ptr<SimulatedObject>& self;
        const std::vector<MessageValue>& arguments;
    };
    using Handler = std::function<MessageValue(const Call&)>;

    /// Without display services, display objects refuse every descriptor.
    explicit SimulatedObjectRuntime(std::shared_ptr<SimulatedDisplayServices> displays);
    ~SimulatedObjectRuntime() override;
    SimulatedObjectRuntime(const SimulatedObjectRuntime&) = delete;
    SimulatedObjectRuntime& operator=(const SimulatedObjectRuntime&) = delete;

    /// The "virtualDisplays" section of a machine description:
    ///   {"missingClasses": [name...], "missingSelectors": {class: [selector...]},
    ///    "notDerivedFromRoot": [name...], "refuseDescriptorAtPPI": [ppi...],
    ///    "refuseSettingsAtPPI": [ppi...], "assignZeroDisplayID": bool,
    ///    "leaveMirrored": bool, "wrongSizeUntilModeSelected": bool,
    ///    "removalDelay": seconds, "hdrHeadroom": 1 or more}
    /// Every key is optional. Throws DecodingError.
    void applyDescription(const CoreTypes::Json& section);

    // MARK: ObjectRuntime

    [[nodiscard]] ClassRef lookUpClass(std::string_view name) const override;
    [[nodiscard]] std::string className(const ClassRef& cls) const override;
    [[nodiscard]] bool derivesFromRootClass(const ClassRef& cls) const override;
    [[nodiscard]] bool instancesRespond(const ClassRef& cls,
                                        std::string_view selector) const override;
    ObjectRef allocate(const ClassRef& cls) override;
    [[nodiscard]] bool responds(const ObjectRef& object, std::string_view selector) const override;
    MessageValue send(const ObjectRef& object, std::string_view selector,
                      std::vector<MessageValue> arguments = {}) override;

    // MARK: Classes

    /// Adds or replaces a class.
    void registerClass(std::string name, std::map<std::string, Handler, std::less<>> selectors,
                       bool derivesFromRoot = true);
    /// False when there was no such class. Objects already made keep working.
    bool removeClass(std::string_view name);
    /// False when the class or the selector was missing. Applies to objects
    /// already made too.
    bool removeSelector(std::string_view className, std::string_view selector);
    bool setDerivesFromRootClass(std::string_view className, bool derives);

    // MARK: Faults

    void setFaults(VirtualDisplayFaults faults);
    [[nodiscard]] VirtualDisplayFaults faults() const;

    // MARK: Inspection

    [[nodiscard]] std::vector<SentMessage> messages() const;
    /// The selectors of `messages()`, in order.
    [[nodiscard]] std::vector<std::string> selectors() const;
    void clearMessages();
    /// Display objects alive that hold a display.
    [[nodiscard]] std::size_t liveDisplayCount() const;

private:
    class SimulatedClass;
    struct Shared;

    [[nodiscard]] std::shared_ptr<SimulatedClass> own(const ClassRef& cls) const;
    void registerVirtualDisplayClasses();
    MessageValue initWithDescriptor(const Call& call);
    MessageValue applySettings(const Call& call);

    std::shared_ptr<Shared> shared_;
};

}  // namespace norvane::Platform
