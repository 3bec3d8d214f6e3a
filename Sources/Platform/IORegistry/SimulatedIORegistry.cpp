/*
 * Keeps an in-memory tree of registry objects behind integer handles and plays the part of the I2C
 * buses that lead to simulated monitors. A caller matches services by class, walks the iterator,
 * and from an entry reaches a monitor either through an AV-service object or through an opened
 * framebuffer interface. Both routes mark a transfer as begun under the mutex, talk to the monitor
 * with the mutex free, then record the result under it again. The same mutex guards the objects,
 * connections, monitors and logs, and it is not recursive, so methods whose names end in Locked
 * expect it held and the public ones must not be called with it held.
 */
#include "Platform/IORegistry/SimulatedIORegistry.hpp"

#include <algorithm>
#include <utility>

namespace norvane::Platform {

namespace {

// The class an entry must have for createAVService to make a service from it; the tree builder
// gives its proxy entries the same name.
constexpr std::string_view kAVServiceProxyClass = "DCPAVServiceProxy";

}  // namespace

// The clock stamps the transfers, waits out reply delays and is handed on to each attached
// monitor, so they all share one time line.
SimulatedIORegistry::SimulatedIORegistry(std::shared_ptr<CoreTypes::Clock> clock)
    : clock_(std::move(clock)) {}

SimulatedIORegistry::~SimulatedIORegistry() = default;

// MARK: Handles

SimulatedIORegistry::Object* SimulatedIORegistry::heldLocked(const char* call,
                                                             RegistryObject handle, Kind kind) {
    // The mutex must be held, and the returned pointer used just while it stays held, since a
    // release on another thread may erase the object. An existing object still counts as misused
    // when its kind is wrong or when it has no references: an entry fresh from addEntry fails here
    // until a lookup or a chained call such as parentEntry has given out a reference.
    auto it = objects_.find(handle);
    if (it == objects_.end() || it->second.kind != kind || it->second.references <= 0) {
        misuses_.push_back(HandleMisuse{call, handle});
        return nullptr;
    }
    return &it->second;
}

RegistryObject SimulatedIORegistry::newObjectLocked(Object object) {
    // Handles start at 1 and go up by one, which leaves 0 free to mean "no object", as in an
    // entry's parent or the end of an iteration. Because they grow, walking the map by key also
    // visits objects in the order they were made.
    const RegistryObject handle = nextObject_++;
    objects_.emplace(handle, std::move(object));
    return handle;
}

RegistryStatus SimulatedIORegistry::retain(RegistryObject object) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(object);
    // Retaining needs a reference that is already held; it cannot bring back an entry whose count
    // has dropped to 0. Unlike heldLocked, it accepts an object of any kind.
    if (it == objects_.end() || it->second.references <= 0) {
        misuses_.push_back(HandleMisuse{"retain", object});
        return RegistryStatusCode::badArgument;
    }
    ++it->second.references;
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedIORegistry::release(RegistryObject object) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(object);
    if (it == objects_.end() || it->second.references <= 0) {
        misuses_.push_back(HandleMisuse{"release", object});
        return RegistryStatusCode::badArgument;
    }
    // An entry stays in the map at count 0 because parents, interface lists and iterators refer to
    // it by handle and look it up with at(). Iterators and AV services are erased, so a second
    // release of one finds nothing and is logged as misuse.
    if (--it->second.references == 0 && it->second.kind != Kind::entry) {
        objects_.erase(it);
    }
    return RegistryStatusCode::success;
}

// MARK: Registry

RegistryStatus SimulatedIORegistry::matchingServices(std::string_view className,
                                                     RegistryObject& iterator) {
    // The hook is copied under the lock and run without it, so it may block or call back into the
    // registry without deadlock, and replacing it meanwhile does not disturb the running copy.
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = matchingHook_;
    }
    if (hook) {
        hook(className);
    }
    std::lock_guard lock(mutex_);
    // Counted after the hook returns, so a lookup that the hook is holding up does not show in
    // matchingCalls yet. The find comes first so that a string is built for a class name just the
    // first time it is seen.
    auto counted = matchingCalls_.find(className);
    if (counted == matchingCalls_.end()) {
        counted = matchingCalls_.emplace(std::string(className), 0).first;
    }
    ++counted->second;
    Object it;
    it.kind = Kind::iterator;
    it.references = 1;
    // The iterator is a snapshot: entries added later do not appear in it. Its list holds bare
    // handles without references, which works because entries are never erased.
    for (const auto& [handle, object] : objects_) {
        if (object.kind == Kind::entry && object.className == className) {
            it.items.push_back(handle);
        }
    }
    // A class without entries still gives success and an iterator, one whose first nextService
    // returns 0. The caller owns one reference to it and has to release it either way.
    iterator = newObjectLocked(std::move(it));
    return RegistryStatusCode::success;
}

RegistryObject SimulatedIORegistry::nextService(RegistryObject iterator) {
    std::lock_guard lock(mutex_);
    auto* it = heldLocked("nextService", iterator, Kind::iterator);
    // The end of the list and a bad handle both give 0, but just the bad handle is logged, by
    // heldLocked.
    if (it == nullptr || it->position >= it->items.size()) {
        return 0;
    }
    const RegistryObject item = it->items[it->position++];
    // Each entry handed out carries a new reference for the caller. An entry found through two
    // iterators therefore needs two releases.
    ++objects_.at(item).references;
    return item;
}

RegistryStatus SimulatedIORegistry::parentEntry(RegistryObject entry, RegistryObject& parent) {
    std::lock_guard lock(mutex_);
    const auto* e = heldLocked("parentEntry", entry, Kind::entry);
    if (e == nullptr) {
        return RegistryStatusCode::badArgument;
    }
    // A root entry has no parent. The output is left untouched here, and no reference is taken.
    if (e->parent == 0) {
        return RegistryStatusCode::notFound;
    }
    parent = e->parent;
    // The parent gains a reference of its own, independent of the child's, so a caller climbing
    // the tree may release the child before going on.
    ++objects_.at(parent).references;
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedIORegistry::entryName(RegistryObject entry, RegistryName& name) {
    std::lock_guard lock(mutex_);
    const auto* e = heldLocked("entryName", entry, Kind::entry);
    if (e == nullptr) {
        return RegistryStatusCode::badArgument;
    }
    // Clearing first pads a short name with zeros and removes what an earlier call left in a
    // reused buffer. A longer name is cut to the array's size, and one that fills the array has no
    // zero after it.
    name.fill(0);
    std::copy_n(e->name.begin(), std::min(e->name.size(), name.size()), name.begin());
    return RegistryStatusCode::success;
}

std::optional<RegistryValue> SimulatedIORegistry::property(RegistryObject entry,
                                                           std::string_view key) {
    // Fixed and computed properties share one set of keys, and the fixed value wins. The callback
    // is copied out and run after the lock is gone, so it may use this registry or take other
    // locks.
    ComputedProperty compute;
    {
        std::lock_guard lock(mutex_);
        const auto* e = heldLocked("property", entry, Kind::entry);
        if (e == nullptr) {
            return std::nullopt;
        }
        if (auto it = e->properties.find(key); it != e->properties.end()) {
            return it->second;
        }
        auto it = e->computed.find(key);
        if (it == e->computed.end()) {
            return std::nullopt;
        }
        compute = it->second;
    }
    return compute();
}

// MARK: Framebuffer I2C

std::optional<RegistryDictionary> SimulatedIORegistry::displayInfo(RegistryObject displayConnect) {
    // Works as property does: the callback is copied under the lock and run outside it. An entry
    // for which no callback was set gives nothing without being logged as misuse.
    ComputedDictionary compute;
    {
        std::lock_guard lock(mutex_);
        const auto* e = heldLocked("displayInfo", displayConnect, Kind::entry);
        if (e == nullptr || !e->displayInfo) {
            return std::nullopt;
        }
        compute = e->displayInfo;
    }
    return compute();
}

RegistryStatus SimulatedIORegistry::i2cInterfaceCount(RegistryObject framebuffer,
                                                      std::uint32_t& count) {
    std::lock_guard lock(mutex_);
    const auto* e = heldLocked("i2cInterfaceCount", framebuffer, Kind::entry);
    if (e == nullptr) {
        return RegistryStatusCode::badArgument;
    }
    // An entry that is not a framebuffer reports 0 rather than an error, since its interface list
    // is simply empty.
    count = static_cast<std::uint32_t>(e->interfaces.size());
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedIORegistry::i2cInterface(RegistryObject framebuffer, std::uint32_t bus,
                                                 RegistryObject& interface) {
    std::lock_guard lock(mutex_);
    const auto* e = heldLocked("i2cInterface", framebuffer, Kind::entry);
    if (e == nullptr) {
        return RegistryStatusCode::badArgument;
    }
    // The bus is an index into the interfaces in the order they were added: with two of them, 0
    // and 1 are found and 2 gives notFound. Asking again for the same bus gives the same handle
    // with one more reference to release.
    if (bus >= e->interfaces.size()) {
        return RegistryStatusCode::notFound;
    }
    interface = e->interfaces[bus];
    ++objects_.at(interface).references;
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedIORegistry::openI2CInterface(RegistryObject interface,
                                                     I2CConnection& connection) {
    std::lock_guard lock(mutex_);
    const auto* e = heldLocked("openI2CInterface", interface, Kind::entry);
    if (e == nullptr) {
        return RegistryStatusCode::badArgument;
    }
    auto monitor = monitors_.find(e->displayID);
    // The fault is asked for before a connection number is used up, so a failed open leaves
    // nothing to close. A display without a monitor still opens; its requests then end in
    // noDevice.
    if (monitor != monitors_.end() && monitor->second->takeFault(MonitorFault::openFails)) {
        return RegistryStatusCode::notOpen;
    }
    connection = nextConnection_++;
    // The connection copies the display ID but takes no reference to the interface. The caller has
    // to keep its own until after closeI2CInterface, which checks for it, as does each request.
    connections_.emplace(connection, Connection{interface, e->displayID});
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedIORegistry::sendI2CRequest(I2CConnection connection,
                                                   I2CRequest& request) {
    // Two statuses leave this method. The return value speaks of the handles alone: badArgument
    // for an unknown connection or an interface no longer held, otherwise success. How the bus
    // transfer went is in request.result, so a caller that looks just at the return value takes a
    // silent monitor for a working one.
    BusTransfer t{.path = I2CPath::framebuffer, .operation = BusOperation::request};
    std::shared_ptr<SimulatedMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(connection);
        if (it == connections_.end()) {
            misuses_.push_back(HandleMisuse{"sendI2CRequest", connection});
            return RegistryStatusCode::badArgument;
        }
        if (heldLocked("sendI2CRequest", it->second.interface, Kind::entry) == nullptr) {
            return RegistryStatusCode::badArgument;
        }
        t.displayID = it->second.displayID;
        monitor = beginTransferLocked(t.displayID, t.overlapped);
    }
    t.started = clock_->now();
    // Copied before the reply buffer and result are filled in, so the record shows the request as
    // the caller made it.
    t.request = request;

    RegistryStatus status = RegistryStatusCode::success;
    // The send address goes to the monitor as given, in 8-bit form, whereas the AV-service path
    // shifts its 7-bit chip address first.
    if (request.sendTransactionType != I2CTransactionType::none) {
        t.sent = request.sendBytes;
        status = monitor ? monitor->write(static_cast<std::uint8_t>(request.sendAddress),
                                          request.sendBytes)
                         : RegistryStatusCode::noDevice;
    }
    // The reply phase runs just when the send succeeded or was not asked for. A request with both
    // phases off touches no monitor and reports success, even on a display that has none.
    if (status == RegistryStatusCode::success &&
        request.replyTransactionType != I2CTransactionType::none && request.replyLength > 0) {
        // The delay is taken as nanoseconds and waited out with the mutex free, so another
        // transfer may start on the same display in the meantime and be marked as overlapped.
        clock_->sleepFor(std::chrono::nanoseconds(request.minReplyDelay));
        // Never reads past the request's own buffer: a replyLength of 300 with room for 128 reads
        // 128.
        const auto n = std::min<std::size_t>(request.replyLength, request.replyBuffer.size());
        const std::span<std::uint8_t> reply(request.replyBuffer.data(), n);
        status = monitor ? monitor->read(static_cast<std::uint8_t>(request.replyAddress), reply)
                         : RegistryStatusCode::noDevice;
        t.received.assign(reply.begin(), reply.end());
    }
    request.result = status;
    t.status = status;
    // The null call name turns off the check that a handle is still held at the end; the handle
    // and kind passed with it are unused.
    endTransfer(std::move(t), nullptr, 0, Kind::entry);
    return RegistryStatusCode::success;
}

RegistryStatus SimulatedIORegistry::closeI2CInterface(I2CConnection connection) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) {
        misuses_.push_back(HandleMisuse{"closeI2CInterface", connection});
        return RegistryStatusCode::badArgument;
    }
    // The connection borrows its interface: it must still be held here.
    (void)heldLocked("closeI2CInterface", it->second.interface, Kind::entry);
    // Closed even when the check above logs a misuse, so the connection stops counting in
    // liveReferences.
    connections_.erase(it);
    return RegistryStatusCode::success;
}

// MARK: Transfers

std::shared_ptr<SimulatedMonitor> SimulatedIORegistry::beginTransferLocked(std::uint32_t displayID,
                                                                           bool& overlapped) {
    // Compares the count from before the increment: the first transfer sees 0 and is not
    // overlapped, a second one started meanwhile sees 1 and is. Just the later transfer is marked.
    // Each call must be paired with one endTransfer, or later transfers on that display will all
    // look overlapped.
    overlapped = inFlight_[displayID]++ > 0;
    auto it = monitors_.find(displayID);
    // The shared pointer keeps the monitor alive for the whole transfer, even if attachMonitor
    // replaces it after the lock is released.
    return it == monitors_.end() ? nullptr : it->second;
}

void SimulatedIORegistry::endTransfer(BusTransfer transfer, const char* call,
                                      RegistryObject heldHandle, Kind heldKind) {
    // Read before taking the lock, so time spent waiting for the mutex does not lengthen the
    // transfer.
    transfer.finished = clock_->now();
    std::lock_guard lock(mutex_);
    --inFlight_[transfer.displayID];
    if (call != nullptr) {
        // The object must have been held for the whole transfer.
        (void)heldLocked(call, heldHandle, heldKind);
    }
    // Records are added as transfers finish. When two overlap, the one that began first may come
    // second, so order by started when that matters.
    transfers_.push_back(std::move(transfer));
}

// MARK: Functions

RegistryObject SimulatedIORegistry::createAVService(RegistryObject service) {
    std::lock_guard lock(mutex_);
    // Misuse is logged under the exported function's name, since callers get here through
    // lookupFunction and know the call by that name.
    const auto* e = heldLocked("IOAVServiceCreateWithService", service, Kind::entry);
    // A held entry of another class gives 0 without being logged: the handle is good, the service
    // is just not of the right class.
    if (e == nullptr || e->className != kAVServiceProxyClass) {
        return 0;
    }
    const std::uint32_t displayID = e->displayID;
    auto monitor = monitors_.find(displayID);
    if (monitor != monitors_.end() && monitor->second->takeFault(MonitorFault::createFails)) {
        return 0;
    }
    // The new object copies the display ID and does not refer back to the entry, so the caller may
    // release the entry and go on using the service.
    Object made;
    made.kind = Kind::avService;
    made.references = 1;
    made.displayID = displayID;
    return newObjectLocked(std::move(made));
}

RegistryStatus SimulatedIORegistry::avServiceWrite(RegistryObject avService,
                                                   std::uint32_t chipAddress,
                                                   std::uint32_t dataAddress,
                                                   std::span<const std::uint8_t> bytes) {
    constexpr const char* kCall = "IOAVServiceWriteI2C";
    BusTransfer t{.path = I2CPath::avService,
                  .operation = BusOperation::write,
                  .chipAddress = chipAddress,
                  .dataAddress = dataAddress};
    std::shared_ptr<SimulatedMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        const auto* o = heldLocked(kCall, avService, Kind::avService);
        if (o == nullptr) {
            return RegistryStatusCode::badArgument;
        }
        t.displayID = o->displayID;
        monitor = beginTransferLocked(t.displayID, t.overlapped);
    }
    t.started = clock_->now();
    // The data address travels as the first byte of the message. Data address 0x51 with bytes 0x82
    // 0x01 is sent, and recorded, as 0x51 0x82 0x01.
    t.sent.push_back(static_cast<std::uint8_t>(dataAddress));
    t.sent.insert(t.sent.end(), bytes.begin(), bytes.end());
    // The 7-bit chip address becomes the 8-bit write address with the low bit clear: 0x37 becomes
    // 0x6E.
    t.status = monitor ? monitor->write(static_cast<std::uint8_t>(chipAddress << 1), t.sent)
                       : RegistryStatusCode::noDevice;
    // Saved first because the next line moves the record away.
    const auto status = t.status;
    endTransfer(std::move(t), kCall, avService, Kind::avService);
    return status;
}

RegistryStatus SimulatedIORegistry::avServiceRead(RegistryObject avService,
                                                  std::uint32_t chipAddress,
                                                  std::uint32_t dataAddress,
                                                  std::span<std::uint8_t> buffer) {
    constexpr const char* kCall = "IOAVServiceReadI2C";
    BusTransfer t{.path = I2CPath::avService,
                  .operation = BusOperation::read,
                  .chipAddress = chipAddress,
                  .dataAddress = dataAddress};
    std::shared_ptr<SimulatedMonitor> monitor;
    {
        std::lock_guard lock(mutex_);
        const auto* o = heldLocked(kCall, avService, Kind::avService);
        if (o == nullptr) {
            return RegistryStatusCode::badArgument;
        }
        t.displayID = o->displayID;
        monitor = beginTransferLocked(t.displayID, t.overlapped);
    }
    t.started = clock_->now();
    // The low bit marks a read, so chip address 0x37 becomes 0x6F. The data address is kept in the
    // record but not passed to the monitor.
    t.status = monitor ? monitor->read(static_cast<std::uint8_t>((chipAddress << 1) | 1), buffer)
                       : RegistryStatusCode::noDevice;
    // Copies the whole buffer whatever the status, so after a failure look at the status before
    // reading anything into these bytes.
    t.received.assign(buffer.begin(), buffer.end());
    const auto status = t.status;
    endTransfer(std::move(t), kCall, avService, Kind::avService);
    return status;
}

std::optional<MachineFunction> SimulatedIORegistry::lookupFunction(std::string_view name) {
    {
        // The removal is checked at lookup time alone; a function obtained before removeFunction
        // goes on working.
        std::lock_guard lock(mutex_);
        if (missingFunctions_.contains(name)) {
            return std::nullopt;
        }
    }
    if (name == MachineFunctionName::avServiceCreate) {
        return AVServiceCreateFunction([this](RegistryObject s) { return createAVService(s); });
    }
    if (name == MachineFunctionName::avServiceReadI2C) {
        return AVServiceReadFunction(
            [this](RegistryObject s, std::uint32_t chip, std::uint32_t data,
                   std::span<std::uint8_t> buffer) { return avServiceRead(s, chip, data, buffer); });
    }
    if (name == MachineFunctionName::avServiceWriteI2C) {
        return AVServiceWriteFunction([this](RegistryObject s, std::uint32_t chip,
                                             std::uint32_t data,
                                             std::span<const std::uint8_t> bytes) {
            return avServiceWrite(s, chip, data, bytes);
        });
    }
    return std::nullopt;
}

// MARK: Building

RegistryObject SimulatedIORegistry::addEntry(std::string className, std::string name,
                                             RegistryObject parent, std::uint32_t displayID) {
    Object entry;
    entry.displayID = displayID;
    entry.className = std::move(className);
    entry.name = std::move(name);
    entry.parent = parent;
    std::lock_guard lock(mutex_);
    // Neither the parent nor the class is checked. A non-zero parent has to be a handle from this
    // registry, because parentEntry looks it up with at(), which throws on an unknown one.
    return newObjectLocked(std::move(entry));
}

void SimulatedIORegistry::setProperty(RegistryObject entry, std::string key, RegistryValue value) {
    std::lock_guard lock(mutex_);
    // The building methods need no reference to the entry, but at() throws std::out_of_range for a
    // handle that does not exist.
    objects_.at(entry).properties.insert_or_assign(std::move(key), std::move(value));
}

void SimulatedIORegistry::setComputedProperty(RegistryObject entry, std::string key,
                                              ComputedProperty value) {
    std::lock_guard lock(mutex_);
    objects_.at(entry).computed.insert_or_assign(std::move(key), std::move(value));
}

void SimulatedIORegistry::setDisplayInfo(RegistryObject displayConnect, ComputedDictionary info) {
    std::lock_guard lock(mutex_);
    objects_.at(displayConnect).displayInfo = std::move(info);
}

RegistryObject SimulatedIORegistry::addI2CInterface(RegistryObject framebuffer) {
    std::uint32_t displayID = 0;
    {
        // The lock is taken twice, with addEntry between, because addEntry locks the mutex itself.
        // For a moment the interface exists as a child but is not yet listed as a bus.
        std::lock_guard lock(mutex_);
        displayID = objects_.at(framebuffer).displayID;
    }
    const auto interface =
        addEntry("IOFramebufferI2CInterface", "IOFramebufferI2CInterface", framebuffer, displayID);
    std::lock_guard lock(mutex_);
    objects_.at(framebuffer).interfaces.push_back(interface);
    return interface;
}

std::shared_ptr<SimulatedMonitor> SimulatedIORegistry::attachMonitor(std::uint32_t displayID,
                                                                     MonitorSettings settings) {
    auto monitor = std::make_shared<SimulatedMonitor>(std::move(settings), clock_);
    std::lock_guard lock(mutex_);
    // Transfers under way keep the monitor they started with; those that begin later get this one.
    monitors_[displayID] = monitor;
    return monitor;
}

void SimulatedIORegistry::removeFunction(std::string_view name) {
    std::lock_guard lock(mutex_);
    missingFunctions_.emplace(name);
}

// MARK: Inspection

std::shared_ptr<SimulatedMonitor> SimulatedIORegistry::monitor(std::uint32_t displayID) const {
    std::lock_guard lock(mutex_);
    auto it = monitors_.find(displayID);
    return it == monitors_.end() ? nullptr : it->second;
}

bool SimulatedIORegistry::injectFault(std::uint32_t displayID, MonitorFault fault, int times) {
    // monitor() takes and drops the lock itself, so the fault is set on the monitor with the
    // registry's mutex free.
    auto m = monitor(displayID);
    if (!m) {
        return false;
    }
    m->injectFault(fault, times);
    return true;
}

std::vector<BusTransfer> SimulatedIORegistry::transfers() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

void SimulatedIORegistry::clearTransfers() {
    std::lock_guard lock(mutex_);
    // In-flight counts are left alone, so a transfer running now is still added to the log when it
    // ends.
    transfers_.clear();
}

std::size_t SimulatedIORegistry::matchingCalls(std::string_view className) const {
    std::lock_guard lock(mutex_);
    auto it = matchingCalls_.find(className);
    return it == matchingCalls_.end() ? 0 : it->second;
}

void SimulatedIORegistry::setMatchingHook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(mutex_);
    // An empty function turns the hook off.
    matchingHook_ = std::move(hook);
}

std::int64_t SimulatedIORegistry::liveReferences() const {
    std::lock_guard lock(mutex_);
    // A held framebuffer, a held interface and one open connection on it make 3. A caller that has
    // cleaned up brings this back to 0, as entries without references add nothing.
    std::int64_t total = static_cast<std::int64_t>(connections_.size());
    for (const auto& [handle, object] : objects_) {
        total += object.references;
    }
    return total;
}

std::vector<HandleMisuse> SimulatedIORegistry::misuses() const {
    std::lock_guard lock(mutex_);
    return misuses_;
}

}  // namespace norvane::Platform
