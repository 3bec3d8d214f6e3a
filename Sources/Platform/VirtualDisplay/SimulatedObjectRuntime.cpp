/*
 * Imitates a dynamic object runtime in memory: classes map selectors to handlers, and objects hold
 * named properties. The send method finds the handler and records the message under the mutex,
 * then runs the handler with the mutex released. Descriptor, mode and settings objects only
 * collect properties; the display object turns a descriptor into a listed display and then applies
 * settings to it. A lease attached to the display object takes the display off the list when that
 * object dies. Faults, set directly or from a machine description, change how these steps answer.
 */
#include "Platform/VirtualDisplay/SimulatedObjectRuntime.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Text/NumberText.hpp"
#include "CoreTypes/Text/TextForm.hpp"

namespace norvane::Platform {

using CoreTypes::Duration;

// MARK: Objects

MessageValue SimulatedObject::property(const std::string& name) const {
    // A property that was never set reads as std::monostate, the runtime's "nothing", and not as
    // an error. The value is copied out under the lock, so a later setProperty cannot change what
    // the caller holds.
    std::lock_guard lock(mutex_);
    const auto it = properties_.find(name);
    return it != properties_.end() ? it->second : MessageValue{};
}

void SimulatedObject::setProperty(const std::string& name, MessageValue value) {
    std::lock_guard lock(mutex_);
    properties_[name] = std::move(value);
}

// Ties the life of a resource to this object. The type is erased, yet the shared pointer still
// runs the right destructor, which is how a DisplayLease gets to remove its display.
void SimulatedObject::attach(std::shared_ptr<void> resource) {
    std::lock_guard lock(mutex_);
    attachments_.push_back(std::move(resource));
}

bool SimulatedObject::hasAttachment() const {
    std::lock_guard lock(mutex_);
    return !attachments_.empty();
}

// MARK: Runtime state

class SimulatedObjectRuntime::SimulatedClass final : public RuntimeClass {
public:
    SimulatedClass(const void* owner, std::string name,
                   std::map<std::string, Handler, std::less<>> selectors, bool derivesFromRoot)
        : owner(owner),
          name(std::move(name)),
          selectors(std::move(selectors)),
          derivesFromRoot(derivesFromRoot) {}

    // Address of the Shared state of the runtime that made the class. It is only compared, to tell
    // this runtime's classes from another's, and never dereferenced.
    const void* const owner;
    const std::string name;
    // Both guarded by Shared::mutex.
    std::map<std::string, Handler, std::less<>> selectors;
    bool derivesFromRoot;
};

// State reached by the runtime's methods. The mutex guards the classes, faults, record and object
// counter; the display services pointer is set once in the constructor, and the live count is
// atomic, so both are read without it.
struct SimulatedObjectRuntime::Shared {
    std::shared_ptr<SimulatedDisplayServices> displays;
    // Shared with the leases, which may outlive the runtime.
    std::shared_ptr<std::atomic<std::size_t>> liveDisplays =
        std::make_shared<std::atomic<std::size_t>>(0);

    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<SimulatedClass>, std::less<>> classes;
    VirtualDisplayFaults faults;
    std::vector<SentMessage> record;
    // Starts at 1 because the record uses 0 for messages sent to a class rather than to an
    // instance.
    std::uint64_t nextObjectNumber = 1;
};

namespace {

constexpr double kMillimetersPerInch = 25.4;

std::string render(const MessageValue& value);

std::string renderObject(const ObjectRef& object) {
    // The cast gives null both for a nil reference and for an object that is not a
    // SimulatedObject; the test of the reference itself then tells the two apart.
    const auto* o = dynamic_cast<const SimulatedObject*>(object.get());
    if (o == nullptr) {
        return object ? "<object>" : "nil";
    }
    return "<" + o->className() + "#" + std::to_string(o->number()) + ">";
}

std::string qualityName(QualityOfService qos) {
    switch (qos) {
        case QualityOfService::background:
            return "background";
        case QualityOfService::utility:
            return "utility";
        case QualityOfService::defaultClass:
            return "default";
        case QualityOfService::userInitiated:
            return "userInitiated";
        case QualityOfService::userInteractive:
            return "userInteractive";
    }
    return "unknown";
}

// Has one overload for each alternative of MessageValue, since std::visit must be able to call it
// with whichever is held. An alternative added to the variant needs an overload here too.
struct Renderer {
    std::string operator()(std::monostate) const { return "nil"; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(std::uint32_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return CoreTypes::describeDouble(v); }
    std::string operator()(const std::string& v) const { return CoreTypes::quotedTextForm(v); }
    std::string operator()(const CoreTypes::Size& v) const {
        return "{" + CoreTypes::describeDouble(v.width) + ", " +
               CoreTypes::describeDouble(v.height) + "}";
    }
    std::string operator()(const CoreTypes::Point& v) const {
        return "(" + CoreTypes::describeDouble(v.x) + ", " + CoreTypes::describeDouble(v.y) + ")";
    }
    std::string operator()(const DispatchQueue& v) const {
        return "queue(" + qualityName(v.qualityOfService) + ")";
    }
    std::string operator()(const ObjectRef& v) const { return renderObject(v); }
    std::string operator()(const std::vector<ObjectRef>& v) const {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) {
            out += (i == 0 ? "" : ", ") + renderObject(v[i]);
        }
        return out + "]";
    }
};

std::string render(const MessageValue& value) {
    return std::visit(Renderer{}, value);
}

template <class T>
const T& argument(const SimulatedObjectRuntime::Call& call, std::size_t index) {
    // The kind must match exactly, with no conversion: a std::uint32_t sent where a double is
    // expected throws, as does an index past the end. The returned reference points into the
    // call's arguments and must not outlive them.
    const auto* v =
        index < call.arguments.size() ? std::get_if<T>(&call.arguments[index]) : nullptr;
    if (v == nullptr) {
        throw UnrecognizedSelector("-[" + call.self->className() + "]: argument " +
                                   std::to_string(index) + " has the wrong kind");
    }
    return *v;
}

template <class T>
T propertyOr(const SimulatedObject& object, const std::string& name, T fallback) {
    const auto value = object.property(name);
    // Unlike argument, this never throws for the wrong kind: an unset property and one holding
    // another type both give the fallback.
    const auto* v = std::get_if<T>(&value);
    return v != nullptr ? *v : fallback;
}

// Null for a nil reference and for an object of a foreign kind, so callers check once for both.
std::shared_ptr<SimulatedObject> asSimulated(const ObjectRef& object) {
    return std::dynamic_pointer_cast<SimulatedObject>(object);
}

MessageValue returnSelf(const SimulatedObjectRuntime::Call& call) {
    return ObjectRef(call.self);
}

// A property with a getter "name" and a setter "setName:" taking a T.
template <class T>
void addProperty(std::map<std::string, SimulatedObjectRuntime::Handler, std::less<>>& selectors,
                 const std::string& name) {
    // Index 3 is the first letter after "set", the only one that changes: "hiDPI" becomes
    // "setHiDPI:" and "queue" becomes "setQueue:".
    std::string setter = "set" + name + ":";
    // ASCII only: a Turkish locale's toupper leaves "i" as it is.
    if (setter[3] >= 'a' && setter[3] <= 'z') {
        setter[3] = static_cast<char>(setter[3] - 'a' + 'A');
    }
    selectors[name] = [name](const SimulatedObjectRuntime::Call& call) {
        return call.self->property(name);
    };
    // The argument is checked before anything is stored, so a setter called with the wrong kind
    // throws and leaves the old value in place.
    selectors[setter] = [name](const SimulatedObjectRuntime::Call& call) {
        call.self->setProperty(name, argument<T>(call, 0));
        return MessageValue{};
    };
}

bool densityListed(const std::vector<double>& list, double ppi) {
    return std::any_of(list.begin(), list.end(), [&](double d) {
        // Densities come from a division and rarely equal a listed number exactly. The tolerance
        // is a millionth of the listed value, but at least 1e-6: a listed 110 matches anything
        // within 0.00011 of it.
        return std::abs(d - ppi) <= 1e-6 * std::max(1.0, std::abs(d));
    });
}

// The density a descriptor describes: its full pixel width over its physical width.
std::optional<double> descriptorDensity(const SimulatedObject& descriptor) {
    const auto width = propertyOr<std::uint32_t>(descriptor, "maxPixelsWide", 0);
    const auto size = propertyOr<CoreTypes::Size>(descriptor, "sizeInMillimeters", {});
    // Written as a negation so that a NaN width is refused along with zero and negative ones; the
    // division below then has a positive divisor.
    if (width == 0 || !(size.width > 0)) {
        return std::nullopt;
    }
    // Pixels per millimetre times millimetres per inch: 5080 pixels over 508 mm is 10 per mm, or
    // 254 per inch.
    return static_cast<double>(width) / size.width * kMillimetersPerInch;
}

// Keeps a virtual display listed while its display object lives.
struct DisplayLease {
    std::shared_ptr<SimulatedDisplayServices> displays;
    std::uint32_t displayID = 0;
    Duration removalDelay{0};
    std::shared_ptr<std::atomic<std::size_t>> liveDisplays;

    DisplayLease(std::shared_ptr<SimulatedDisplayServices> d, std::uint32_t id, Duration delay,
                 std::shared_ptr<std::atomic<std::size_t>> live)
        : displays(std::move(d)),
          displayID(id),
          removalDelay(delay),
          liveDisplays(std::move(live)) {
        // Paired with the decrement in the destructor, so the count equals the number of leases
        // alive.
        ++*liveDisplays;
    }
    ~DisplayLease() {
        // The count falls as soon as the display object dies, even when a removal delay leaves the
        // display itself to be taken away later.
        --*liveDisplays;
        if (removalDelay > Duration::zero()) {
            displays->removeDisplayAfter(removalDelay, displayID);
        } else {
            displays->removeDisplay(displayID);
        }
    }
    // A copy would run the destructor a second time for the same display, lowering the count twice
    // and removing the display twice.
    DisplayLease(const DisplayLease&) = delete;
    DisplayLease& operator=(const DisplayLease&) = delete;
};

// A stable identifier for a virtual display made from its identity numbers.
CoreTypes::Uuid displayUUID(std::uint32_t vendor, std::uint32_t product, std::uint32_t serial) {
    // Each number fills four bytes, highest byte first, followed by a fixed word: a vendor of
    // 0x1234 gives the leading bytes 00 00 12 34. The same three numbers always give the same
    // identifier, so two displays that share them cannot be told apart by it.
    CoreTypes::Uuid uuid;
    const std::uint32_t words[] = {vendor, product, serial, 0x5649'5254u};
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::size_t b = 0; b < 4; ++b) {
            uuid.bytes[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * b));
        }
    }
    return uuid;
}

}  // namespace

// MARK: Runtime

SimulatedObjectRuntime::SimulatedObjectRuntime(std::shared_ptr<SimulatedDisplayServices> displays)
    : shared_(std::make_shared<Shared>()) {
    // May be null; initWithDescriptor: then answers nil instead of making a display.
    shared_->displays = std::move(displays);
    registerVirtualDisplayClasses();
}

SimulatedObjectRuntime::~SimulatedObjectRuntime() = default;

std::shared_ptr<SimulatedObjectRuntime::SimulatedClass> SimulatedObjectRuntime::own(
    const ClassRef& cls) const {
    auto* c = dynamic_cast<const SimulatedClass*>(cls.get());
    // Null references and foreign classes fail the cast, and classes of another
    // SimulatedObjectRuntime fail the owner test. Whether the class is still registered is not
    // asked, so a reference obtained before removeClass goes on working.
    if (c == nullptr || c->owner != shared_.get()) {
        throw UnrecognizedSelector("a class of another runtime");
    }
    // The const of ClassRef only limits outside callers. The object was created non-const in
    // registerClass, so casting the const away is well defined.
    return std::const_pointer_cast<SimulatedClass>(
        std::static_pointer_cast<const SimulatedClass>(cls));
}

ClassRef SimulatedObjectRuntime::lookUpClass(std::string_view name) const {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->classes.find(name);
    return it != shared_->classes.end() ? it->second : nullptr;
}

std::string SimulatedObjectRuntime::className(const ClassRef& cls) const {
    // The name is const from construction, so it can be read without the mutex.
    return own(cls)->name;
}

bool SimulatedObjectRuntime::derivesFromRootClass(const ClassRef& cls) const {
    const auto c = own(cls);
    std::lock_guard lock(shared_->mutex);
    return c->derivesFromRoot;
}

bool SimulatedObjectRuntime::instancesRespond(const ClassRef& cls,
                                              std::string_view selector) const {
    const auto c = own(cls);
    // The selector map can shrink at any time through removeSelector, hence the lock around the
    // search.
    std::lock_guard lock(shared_->mutex);
    return c->selectors.find(selector) != c->selectors.end();
}

ObjectRef SimulatedObjectRuntime::allocate(const ClassRef& cls) {
    const auto c = own(cls);
    std::lock_guard lock(shared_->mutex);
    const auto number = shared_->nextObjectNumber++;
    // Recorded with object number 0 because "alloc" goes to the class. The new object's own number
    // comes from a counter shared by all classes, so numbers follow the order of allocation.
    shared_->record.push_back(SentMessage{c->name, 0, "alloc", {}});
    return std::make_shared<SimulatedObject>(cls, c->name, number);
}

bool SimulatedObjectRuntime::responds(const ObjectRef& object, std::string_view selector) const {
    const auto o = asSimulated(object);
    // A nil or foreign object simply does not respond, but a simulated object of another runtime
    // makes own throw.
    return o != nullptr && instancesRespond(o->runtimeClass(), selector);
}

MessageValue SimulatedObjectRuntime::send(const ObjectRef& object, std::string_view selector,
                                          std::vector<MessageValue> arguments) {
    const auto self = asSimulated(object);
    if (!self) {
        throw UnrecognizedSelector(std::string(selector) + " sent to " + renderObject(object));
    }
    const auto cls = own(self->runtimeClass());
    Handler handler;
    {
        // Held only for lookup and recording. The handlers for initWithDescriptor: and
        // applySettings: take this same non-recursive mutex again through faults, so calling them
        // inside this block would deadlock.
        std::lock_guard lock(shared_->mutex);
        const auto it = cls->selectors.find(selector);
        if (it == cls->selectors.end()) {
            throw UnrecognizedSelector("-[" + cls->name + " " + std::string(selector) +
                                       "]: unrecognized selector");
        }
        // Copied, so that the handler can still run if its selector is removed once the lock is
        // released.
        handler = it->second;
        // Recorded before the handler runs, so a message whose arguments turn out to be of the
        // wrong kind still appears, while an unknown selector does not. Arguments are kept as
        // text: holding the references would keep display objects, and so their displays, alive.
        SentMessage message{cls->name, self->number(), std::string(selector), {}};
        for (const auto& a : arguments) {
            message.arguments.push_back(render(a));
        }
        shared_->record.push_back(std::move(message));
    }
    // Handlers may call into the display services, which deliver callbacks.
    return handler(Call{*this, self, arguments});
}

void SimulatedObjectRuntime::registerClass(std::string name,
                                           std::map<std::string, Handler, std::less<>> selectors,
                                           bool derivesFromRoot) {
    // The name is copied here because it is moved into the map as the key below.
    auto cls = std::make_shared<SimulatedClass>(shared_.get(), name, std::move(selectors),
                                                derivesFromRoot);
    std::lock_guard lock(shared_->mutex);
    // Registering a name again replaces the entry; references to the earlier class still point at
    // the earlier one.
    shared_->classes[std::move(name)] = std::move(cls);
}

bool SimulatedObjectRuntime::removeClass(std::string_view name) {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->classes.find(name);
    if (it == shared_->classes.end()) {
        return false;
    }
    // Only the lookup by name ends. Class references already handed out keep the class alive and
    // usable.
    shared_->classes.erase(it);
    return true;
}

bool SimulatedObjectRuntime::removeSelector(std::string_view className, std::string_view selector) {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->classes.find(className);
    if (it == shared_->classes.end()) {
        return false;
    }
    auto& selectors = it->second->selectors;
    const auto s = selectors.find(selector);
    if (s == selectors.end()) {
        return false;
    }
    // Edits the class object itself, so instances that already exist stop answering the selector
    // too, unlike the effect of removeClass.
    selectors.erase(s);
    return true;
}

bool SimulatedObjectRuntime::setDerivesFromRootClass(std::string_view className, bool derives) {
    std::lock_guard lock(shared_->mutex);
    const auto it = shared_->classes.find(className);
    if (it == shared_->classes.end()) {
        return false;
    }
    it->second->derivesFromRoot = derives;
    return true;
}

void SimulatedObjectRuntime::setFaults(VirtualDisplayFaults faults) {
    std::lock_guard lock(shared_->mutex);
    // Replaces the whole set. A display that already exists keeps the removal delay copied into
    // its lease, but its next applySettings: sees the new faults.
    shared_->faults = std::move(faults);
}

VirtualDisplayFaults SimulatedObjectRuntime::faults() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->faults;
}

std::vector<SentMessage> SimulatedObjectRuntime::messages() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->record;
}

std::vector<std::string> SimulatedObjectRuntime::selectors() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<std::string> out;
    out.reserve(shared_->record.size());
    for (const auto& m : shared_->record) {
        out.push_back(m.selector);
    }
    return out;
}

void SimulatedObjectRuntime::clearMessages() {
    std::lock_guard lock(shared_->mutex);
    shared_->record.clear();
}

std::size_t SimulatedObjectRuntime::liveDisplayCount() const {
    // Counts leases, not entries in the display services, so displays added to the services by
    // other means are not included.
    return shared_->liveDisplays->load();
}

// MARK: The virtual-display classes

void SimulatedObjectRuntime::registerVirtualDisplayClasses() {
    // A descriptor is a plain store of values: "init" returns the object unchanged, and nothing is
    // checked until a display is initialised with it.
    std::map<std::string, Handler, std::less<>> descriptor{{"init", returnSelf}};
    addProperty<DispatchQueue>(descriptor, "queue");
    addProperty<std::string>(descriptor, "name");
    addProperty<std::uint32_t>(descriptor, "maxPixelsWide");
    addProperty<std::uint32_t>(descriptor, "maxPixelsHigh");
    addProperty<CoreTypes::Size>(descriptor, "sizeInMillimeters");
    addProperty<std::uint32_t>(descriptor, "serialNum");
    addProperty<std::uint32_t>(descriptor, "serialNumber");
    addProperty<std::uint32_t>(descriptor, "vendorID");
    addProperty<std::uint32_t>(descriptor, "productID");
    addProperty<CoreTypes::Point>(descriptor, "redPrimary");
    addProperty<CoreTypes::Point>(descriptor, "greenPrimary");
    addProperty<CoreTypes::Point>(descriptor, "bluePrimary");
    addProperty<CoreTypes::Point>(descriptor, "whitePoint");
    registerClass(std::string(kDescriptorClass), std::move(descriptor));

    // Serves both initialisers. Without a fourth argument "transferFunction" stays unset, so its
    // getter answers nothing and applySettings reads it as 0.
    const auto initMode = [](const Call& call) {
        call.self->setProperty("width", argument<std::uint32_t>(call, 0));
        call.self->setProperty("height", argument<std::uint32_t>(call, 1));
        call.self->setProperty("refreshRate", argument<double>(call, 2));
        if (call.arguments.size() > 3) {
            call.self->setProperty("transferFunction", argument<std::uint32_t>(call, 3));
        }
        return returnSelf(call);
    };
    std::map<std::string, Handler, std::less<>> mode{
        {"initWithWidth:height:refreshRate:", initMode},
        {"initWithWidth:height:refreshRate:transferFunction:", initMode},
    };
    // Modes get getters but no setters, so their values come from the initialiser alone.
    for (const char* name : {"width", "height", "refreshRate", "transferFunction"}) {
        mode[name] = [property = std::string(name)](const Call& call) {
            return call.self->property(property);
        };
    }
    registerClass(std::string(kModeClass), std::move(mode));

    std::map<std::string, Handler, std::less<>> settings{{"init", returnSelf}};
    addProperty<std::vector<ObjectRef>>(settings, "modes");
    addProperty<std::uint32_t>(settings, "hiDPI");
    addProperty<std::uint32_t>(settings, "rotation");
    addProperty<bool>(settings, "isReference");
    registerClass(std::string(kSettingsClass), std::move(settings));

    registerClass(
        std::string(kDisplayClass),
        {
            {"initWithDescriptor:",
             [](const Call& call) { return call.runtime.initWithDescriptor(call); }},
            {"applySettings:", [](const Call& call) { return call.runtime.applySettings(call); }},
            {"displayID",
             [](const Call& call) {
                 // Reads 0 until initWithDescriptor: has succeeded.
                 return MessageValue(propertyOr<std::uint32_t>(*call.self, "displayID", 0));
             }},
        });
}

MessageValue SimulatedObjectRuntime::initWithDescriptor(const Call& call) {
    // An argument that is not an object reference throws, while a nil or foreign one leads to the
    // nil answer below.
    const auto descriptor = asSimulated(argument<ObjectRef>(call, 0));
    const auto& displays = shared_->displays;
    const auto faults = this->faults();
    const auto ppi = descriptor ? descriptorDensity(*descriptor) : std::nullopt;
    // The answer is nil when there are no display services, when the descriptor gives no usable
    // density, or when that density is listed as refused. The attachment test stops a second
    // initialiser on the same object from adding a second display.
    if (!displays || !ppi || densityListed(faults.refuseDescriptorAtPPI, *ppi) ||
        call.self->hasAttachment()) {
        return MessageValue{};
    }

    SimulatedDisplay d;
    d.name = propertyOr<std::string>(*descriptor, "name", "");
    d.vendorNumber = propertyOr<std::uint32_t>(*descriptor, "vendorID", 0);
    d.modelNumber = propertyOr<std::uint32_t>(*descriptor, "productID", 0);
    d.serialNumber = propertyOr<std::uint32_t>(*descriptor, "serialNum", 0);
    d.uuid = displayUUID(d.vendorNumber, d.modelNumber, d.serialNumber);
    const auto width = propertyOr<std::uint32_t>(*descriptor, "maxPixelsWide", 0);
    const auto height = propertyOr<std::uint32_t>(*descriptor, "maxPixelsHigh", 0);
    // Until settings are applied the display has a single mode, at its maximum size with one pixel
    // per point.
    d.modes = {DisplayMode{0, width, height, width, height, 60.0}};
    d.currentModeIndex = 0;
    // New displays join to the right of everything already there.
    double right = 0;
    // With displays 1920 wide at x 0 and 1280 wide at x 1920, the new one starts at 3200. Starting
    // from 0 means displays lying wholly at negative x do not pull it left.
    for (const auto& other : displays->displays()) {
        right = std::max(right, other.origin.x + other.size.width);
    }
    d.origin = {right, 0};
    if (faults.leaveMirrored) {
        // Asked before the new display is added, so the mirror source is a display that was there
        // already.
        d.mirrorOf = displays->mainDisplayID();
    }
    const auto id = displays->addDisplay(std::move(d));

    // From here the display lives as long as the object. The lease carries the real identifier and
    // the delay in force now, so removal depends on no later state of the runtime.
    call.self->attach(
        std::make_shared<DisplayLease>(displays, id, faults.removalDelay, shared_->liveDisplays));
    // The fault touches only what the "displayID" message reports. The real identifier is stored
    // separately as "platformDisplayID", which is what applySettings uses.
    call.self->setProperty("displayID", faults.assignZeroDisplayID ? 0u : id);
    // Kept so that applySettings can test the density without the descriptor, which it is not
    // given.
    call.self->setProperty("ppi", *ppi);
    call.self->setProperty("platformDisplayID", id);
    return returnSelf(call);
}

MessageValue SimulatedObjectRuntime::applySettings(const Call& call) {
    const auto settings = asSimulated(argument<ObjectRef>(call, 0));
    const auto faults = this->faults();
    const auto ppi = propertyOr<double>(*call.self, "ppi", 0);
    const auto id = propertyOr<std::uint32_t>(*call.self, "platformDisplayID", 0);
    // An identifier of 0 means the object was never initialised with success, so there is no
    // display to change.
    if (!settings || id == 0 || densityListed(faults.refuseSettingsAtPPI, ppi)) {
        return false;
    }
    // Any nonzero "hiDPI" means two pixels per point in each direction.
    const auto scale = propertyOr<std::uint32_t>(*settings, "hiDPI", 0) != 0 ? 2 : 1;
    std::vector<DisplayMode> modes;
    bool highRange = false;
    for (const auto& m : propertyOr<std::vector<ObjectRef>>(*settings, "modes", {})) {
        const auto mode = asSimulated(m);
        // One entry that is not a simulated object refuses the whole list; the display is not
        // touched until all modes have been read.
        if (!mode) {
            return false;
        }
        const std::int64_t w = propertyOr<std::uint32_t>(*mode, "width", 0);
        const std::int64_t h = propertyOr<std::uint32_t>(*mode, "height", 0);
        const auto rate = propertyOr<double>(*mode, "refreshRate", 0);
        // The requested size is in points: 1920 by 1080 with "hiDPI" set gives 3840 by 2160
        // pixels, still 1920 by 1080 points.
        modes.push_back(DisplayMode{0, w * scale, h * scale, w, h, rate});
        // A single mode with a nonzero transfer function is enough to raise the headroom of the
        // whole display.
        highRange = highRange || propertyOr<std::uint32_t>(*mode, "transferFunction", 0) != 0;
    }
    if (modes.empty()) {
        return false;
    }
    std::size_t current = 0;
    if (faults.wrongSizeUntilModeSelected) {
        // Adds a half-size mode behind the requested ones and makes it current, so the right size
        // appears only after another mode is selected. From 3840 by 2160 pixels at scale 2 it
        // becomes 1920 by 1080 pixels and 960 by 540 points. The lower bound of 1 keeps tiny modes
        // from reaching zero.
        DisplayMode small = modes.front();
        small.pixelWidth = std::max<std::int64_t>(1, small.pixelWidth / 2);
        small.pixelHeight = std::max<std::int64_t>(1, small.pixelHeight / 2);
        small.pointWidth = std::max<std::int64_t>(1, small.pixelWidth / scale);
        small.pointHeight = std::max<std::int64_t>(1, small.pixelHeight / scale);
        modes.push_back(small);
        current = modes.size() - 1;
    }
    // Numbering comes after the extra mode is appended so that it gets an identifier too; they run
    // from 1 in list order.
    for (std::size_t i = 0; i < modes.size(); ++i) {
        modes[i].modeID = static_cast<std::int32_t>(i + 1);
    }
    const auto rotation = propertyOr<std::uint32_t>(*settings, "rotation", 0);
    return shared_->displays->updateDisplay(id, [&](SimulatedDisplay& d) {
        d.modes = modes;
        d.currentModeIndex = current;
        // Odd quarter turns put the display on its side: 90 and 270 give 1 and 3, while 0 and 180
        // give 0 and 2.
        d.onItsSide = (rotation / 90) % 2 != 0;
        d.edrHeadroom = highRange ? faults.hdrHeadroom : 1.0;
    });
}

// MARK: Machine description

void SimulatedObjectRuntime::applyDescription(const CoreTypes::Json& section) {
    using namespace CoreTypes;
    const Coding::ObjectReader r(section, CodingPath{"virtualDisplays"});
    const auto requireClass = [&](const std::string& name, const std::string& key) {
        if (!lookUpClass(name)) {
            Coding::throwDataCorrupted(r.pathFor(key), "No class named " + name + ".");
        }
    };
    // Class changes are made in this order because each step looks its class up by name. A class
    // listed under both "missingSelectors" and "missingClasses" would be reported as unknown if it
    // were removed first.
    for (const auto& name : r.value<std::vector<std::string>>("notDerivedFromRoot", {})) {
        requireClass(name, "notDerivedFromRoot");
        setDerivesFromRootClass(name, false);
    }
    if (const Json* missing = r.find("missingSelectors"); missing && !missing->is_null()) {
        const Coding::ObjectReader selectors(*missing, r.pathFor("missingSelectors"));
        for (const auto& item : missing->items()) {
            const std::string name = item.key();
            requireClass(name, "missingSelectors");
            for (const auto& selector : selectors.required<std::vector<std::string>>(name)) {
                // The result is dropped, so a selector the class never had is ignored, whereas an
                // unknown class name throws.
                removeSelector(name, selector);
            }
        }
    }
    for (const auto& name : r.value<std::vector<std::string>>("missingClasses", {})) {
        requireClass(name, "missingClasses");
        removeClass(name);
    }
    // Faults are gathered here and set only after every check has passed. Keys left out take their
    // defaults, so a description replaces earlier faults rather than adding to them.
    VirtualDisplayFaults f;
    f.refuseDescriptorAtPPI = r.value<std::vector<double>>("refuseDescriptorAtPPI", {});
    f.refuseSettingsAtPPI = r.value<std::vector<double>>("refuseSettingsAtPPI", {});
    f.assignZeroDisplayID = r.value<bool>("assignZeroDisplayID", false);
    f.leaveMirrored = r.value<bool>("leaveMirrored", false);
    f.wrongSizeUntilModeSelected = r.value<bool>("wrongSizeUntilModeSelected", false);
    const double delay = r.value<double>("removalDelay", 0.0);
    // The negated comparison also refuses NaN, which a plain test for less than zero would let
    // through.
    if (!(delay >= 0)) {
        Coding::throwDataCorrupted(r.pathFor("removalDelay"), "Expected seconds, 0 or more.");
    }
    f.removalDelay = CoreTypes::seconds(delay);
    f.hdrHeadroom = r.value<double>("hdrHeadroom", VirtualDisplayFaults::kDefaultHDRHeadroom);
    // The first test refuses NaN and values below 1, the second refuses infinity.
    if (!(f.hdrHeadroom >= 1.0) || !std::isfinite(f.hdrHeadroom)) {
        Coding::throwDataCorrupted(r.pathFor("hdrHeadroom"), "Expected a headroom of 1 or more.");
    }
    setFaults(std::move(f));
}

}  // namespace norvane::Platform
