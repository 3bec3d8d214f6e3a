/*
 * Keeps hot-key registrations, handlers and combinations held elsewhere in memory, all behind one
 * mutex. A press looks up its registration, wraps the id in an event and hands it to the handlers,
 * which read the id back from that event. Forced statuses are checked before the tables, so a call
 * that fails this way changes nothing. The mutex is not recursive: methods that lock it may call
 * each other only after letting it go.
 */
#include "Platform/Input/SimulatedHotKeyCenter.hpp"

#include <algorithm>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"

namespace norvane::Platform {

namespace {

class IdEvent final : public HotKeyEvent {
public:
    explicit IdEvent(std::optional<HotKeyID> id) : id_(id) {}
    std::int32_t readHotKeyID(HotKeyID& out) const override {
        // An empty id stands for an event without the parameter; `out` is then left untouched.
        if (!id_) {
            return HotKeyCenter::eventParameterNotFoundStatus;
        }
        out = *id_;
        return HotKeyCenter::noErr;
    }

private:
    std::optional<HotKeyID> id_;
};

}  // namespace

HotKeyResult SimulatedHotKeyCenter::installApplicationHandler(HotKeyEventCallback callback,
                                                              void* userData) {
    std::lock_guard lock(mutex_);
    if (installHandlerStatus_) {
        return {*installHandlerStatus_, 0};
    }
    // Handlers and hot keys draw from one counter that starts at 1, so 0 can mean "no reference"
    // and the two kinds never share a number. With a handler at 1 and a hot key at 2,
    // unregistering 1 gives invalidReferenceStatus.
    const std::uint64_t ref = nextRef_++;
    handlers_.push_back({ref, callback, userData});
    return {noErr, ref};
}

std::int32_t SimulatedHotKeyCenter::removeApplicationHandler(std::uint64_t handlerRef) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(handlers_.begin(), handlers_.end(),
                                 [&](const Handler& h) { return h.ref == handlerRef; });
    if (it == handlers_.end()) {
        return invalidReferenceStatus;
    }
    handlers_.erase(it);
    return noErr;
}

HotKeyResult SimulatedHotKeyCenter::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                   HotKeyID id) {
    std::lock_guard lock(mutex_);
    if (registerStatus_) {
        return {*registerStatus_, 0};
    }
    if (takenLocked(keyCode, modifiers)) {
        return {hotKeyExistsStatus, 0};
    }
    // Tested after the taken check, so a held combination still fails with hotKeyExistsStatus.
    // Nothing is recorded here: a later press finds no registration, and the combination stays
    // free.
    if (registerWithoutReference_) {
        return {noErr, 0};
    }
    const std::uint64_t ref = nextRef_++;
    registrations_.push_back({ref, keyCode, modifiers, id});
    return {noErr, ref};
}

std::int32_t SimulatedHotKeyCenter::unregisterHotKey(std::uint64_t hotKeyRef) {
    std::lock_guard lock(mutex_);
    // The registration stays in place under a forced status, so its presses are still delivered
    // and the combination remains taken.
    if (unregisterStatus_) {
        return *unregisterStatus_;
    }
    const auto it = std::find_if(registrations_.begin(), registrations_.end(),
                                 [&](const Registration& r) { return r.ref == hotKeyRef; });
    if (it == registrations_.end()) {
        return invalidReferenceStatus;
    }
    registrations_.erase(it);
    return noErr;
}

void SimulatedHotKeyCenter::applyDescription(const CoreTypes::Json& input) {
    using namespace CoreTypes;
    const Coding::ObjectReader r(input, {"input"});
    // The whole list is decoded before the first combination is taken, so a decoding error leaves
    // the set as it was. Combinations are added to those already held.
    for (const auto& combo : r.value<std::vector<KeyCombo>>("systemWideHotKeys", {})) {
        takeSystemWide(combo.keyCode, combo.modifiers);
    }
}

void SimulatedHotKeyCenter::takeSystemWide(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard lock(mutex_);
    // Existing registrations are not consulted: one made earlier for the same combination stays
    // and still receives presses. Taking a combination twice stores it once, so a single release
    // frees it.
    systemWide_.insert({keyCode, modifiers});
}

void SimulatedHotKeyCenter::releaseSystemWide(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::lock_guard lock(mutex_);
    systemWide_.erase({keyCode, modifiers});
}

void SimulatedHotKeyCenter::setInstallHandlerStatus(std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    installHandlerStatus_ = status;
}

void SimulatedHotKeyCenter::setRegisterStatus(std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    registerStatus_ = status;
}

void SimulatedHotKeyCenter::setRegisterReturnsNoReference(bool on) {
    std::lock_guard lock(mutex_);
    registerWithoutReference_ = on;
}

void SimulatedHotKeyCenter::setUnregisterStatus(std::optional<std::int32_t> status) {
    std::lock_guard lock(mutex_);
    unregisterStatus_ = status;
}

std::optional<std::int32_t> SimulatedHotKeyCenter::press(std::uint32_t keyCode,
                                                         std::uint32_t modifiers) {
    std::optional<HotKeyID> id;
    {
        // The id is copied out in this scope because `deliver` locks the mutex again. Only
        // registrations are searched, so a combination held just by another application yields
        // nullopt.
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (r.keyCode == keyCode && r.modifiers == modifiers) {
                id = r.id;
                // The first match is the only one, since registerHotKey refuses a combination
                // already registered.
                break;
            }
        }
    }
    if (!id) {
        return std::nullopt;
    }
    return fire(*id);
}

std::int32_t SimulatedHotKeyCenter::fire(HotKeyID id) {
    // The event is a temporary that lives until `deliver` returns; a handler must not keep the
    // pointer.
    return deliver(IdEvent(id));
}

std::int32_t SimulatedHotKeyCenter::fireUnreadable() {
    return deliver(IdEvent(std::nullopt));
}

std::int32_t SimulatedHotKeyCenter::deliver(const HotKeyEvent& event) {
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        // Copied in reverse, so handlers installed as 1, 2, 3 run as 3, 2, 1. Changes made by a
        // callback count from the next delivery: a handler removed midway is still called, so its
        // `userData` must outlive the delivery.
        handlers.assign(handlers_.rbegin(), handlers_.rend());
    }
    // Handlers run unlocked: they may register or unregister keys.
    for (const auto& h : handlers) {
        const std::int32_t status = h.callback(&event, h.userData);
        if (status != eventNotHandledStatus) {
            return status;
        }
    }
    // Also the result when no handler is installed, which `press` thus keeps distinct from
    // nullopt.
    return eventNotHandledStatus;
}

std::vector<SimulatedHotKeyCenter::Registration> SimulatedHotKeyCenter::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

std::size_t SimulatedHotKeyCenter::handlerCount() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

bool SimulatedHotKeyCenter::isTaken(std::uint32_t keyCode, std::uint32_t modifiers) const {
    std::lock_guard lock(mutex_);
    return takenLocked(keyCode, modifiers);
}

// The caller must hold `mutex_`. Modifiers are compared exactly, so the same key with another
// modifier value is a different combination.
bool SimulatedHotKeyCenter::takenLocked(std::uint32_t keyCode, std::uint32_t modifiers) const {
    if (systemWide_.contains({keyCode, modifiers})) {
        return true;
    }
    return std::any_of(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
        return r.keyCode == keyCode && r.modifiers == modifiers;
    });
}

}  // namespace norvane::Platform
