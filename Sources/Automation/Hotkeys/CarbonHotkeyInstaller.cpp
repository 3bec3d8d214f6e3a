/*
 * Connects numbered shortcuts to the system's hot-key center. `install` first makes sure the
 * single application handler exists, then registers the combination and keeps the reference needed
 * to unregister it. A press arrives in the static `eventCallback`, which finds the installer
 * through the user data pointer and passes the number to the callback set by `onFire`. References,
 * handler and callback sit together behind one lock, which is released before calls into the
 * center or the callback.
 */
#include "Automation/Hotkeys/CarbonHotkeyInstaller.hpp"

#include <utility>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;
using Platform::HotKeyCenter;

CarbonHotkeyInstaller::CarbonHotkeyInstaller(std::shared_ptr<Platform::HotKeyCenter> center)
    : center_(std::move(center)) {}

CarbonHotkeyInstaller::~CarbonHotkeyInstaller() {
    const auto [hotkeys, handler] = shared_.withLock([](Shared& s) {
        return std::pair{s.hotkeys, s.eventHandler};
    });
    for (const auto& [id, ref] : hotkeys) {
        center_->unregisterHotKey(ref);
    }
    if (handler) {
        center_->removeApplicationHandler(*handler);
    }
}

std::uint32_t CarbonHotkeyInstaller::signature() {
    static const std::uint32_t value = fourCharCode(CoreTypes::AppIdentity::cliName);
    return value;
}

std::uint32_t CarbonHotkeyInstaller::fourCharCode(std::string_view text) {
    std::uint32_t code = 0;
    // Each byte pushes the earlier ones up by eight bits: "AB" gives 0x41, then 0x4142. The cast
    // to unsigned keeps a byte above 0x7F from being sign-extended over the bits already set.
    for (const char c : text.substr(0, 4)) {
        code = code << 8 | static_cast<unsigned char>(c);
    }
    return code;
}

void CarbonHotkeyInstaller::onFire(FireCallback callback) {
    // An empty callback is stored as null, so the event side tests only the pointer. Shared
    // ownership lets a press that is already running finish with the old callback after it has
    // been replaced.
    auto fire = callback ? std::make_shared<const FireCallback>(std::move(callback)) : nullptr;
    shared_.withLock([&](Shared& s) { s.fire = std::move(fire); });
}

void CarbonHotkeyInstaller::installEventHandlerIfNeeded() {
    if (shared_.withLock([](Shared& s) { return s.eventHandler.has_value(); })) {
        return;
    }
    // Passes `this` as a raw pointer, which is why the class cannot be copied and the destructor
    // removes the handler. On failure nothing is stored, so the next `install` tries again.
    const auto result = center_->installApplicationHandler(&eventCallback, this);
    if (result.status != HotKeyCenter::noErr) {
        throw AutomationError::hotkeyRegistrationFailed(result.status);
    }
    shared_.withLock([&](Shared& s) { s.eventHandler = result.ref; });
}

void CarbonHotkeyInstaller::install(const CoreTypes::KeyCombo& combo, std::uint32_t id) {
    installEventHandlerIfNeeded();
    const auto result = center_->registerHotKey(combo.keyCode, combo.modifiers, {signature(), id});
    if (result.status != HotKeyCenter::noErr || result.ref == 0) {
        // Success without a reference cannot be unregistered later: refuse it.
        throw AutomationError::hotkeyRegistrationFailed(result.status);
    }
    // A second install under the same id would overwrite the first reference, and that hot key
    // could no longer be unregistered.
    shared_.withLock([&](Shared& s) { s.hotkeys[id] = result.ref; });
}

void CarbonHotkeyInstaller::uninstall(std::uint32_t id) {
    const auto ref = shared_.withLock([&](Shared& s) -> std::optional<std::uint64_t> {
        // Taking the entry out under the lock means that only one caller obtains the reference, so
        // it is unregistered once.
        const auto node = s.hotkeys.extract(id);
        return node ? std::optional(node.mapped()) : std::nullopt;
    });
    if (ref) {
        center_->unregisterHotKey(*ref);
    }
}

std::int32_t CarbonHotkeyInstaller::eventCallback(const Platform::HotKeyEvent* event,
                                                  void* userData) {
    if (event == nullptr || userData == nullptr) {
        return HotKeyCenter::eventNotHandledStatus;
    }
    Platform::HotKeyID pressed;
    if (const std::int32_t status = event->readHotKeyID(pressed); status != HotKeyCenter::noErr) {
        return status;
    }
    auto& self = *static_cast<CarbonHotkeyInstaller*>(userData);
    const auto fire = self.shared_.withLock([](Shared& s) { return s.fire; });
    // Every hot key reaching this application's handler is ours, so the
    // signature is not checked.
    if (fire) {
        (*fire)(pressed.id);
    }
    return HotKeyCenter::noErr;
}

}  // namespace norvane::Automation
