/*
 * Listens for key-downs through a monitor and reports a usable combination or a cancellation; the
 * token marks whether a monitor is installed.
 */
#include "Automation/Hotkeys/HotkeyRecordingSession.hpp"

#include <utility>

namespace norvane::Automation {

HotkeyRecordingSession::HotkeyRecordingSession(std::shared_ptr<KeyDownMonitoring> monitoring)
    : monitoring_(std::move(monitoring)) {}

HotkeyRecordingSession::~HotkeyRecordingSession() {
    end();
}

void HotkeyRecordingSession::begin(ResultHandler onResult) {
    end();
    token_ = monitoring_->install([onResult = std::move(onResult)](const KeyDownEvent& event) {
        const auto modifiers = KeyComboFormatter::carbonModifiers(event.modifierFlags);
        // Escape with a modifier falls through and is treated like other keys.
        if (event.keyCode == kEscapeKeyCode && modifiers == 0) {
            onResult(std::nullopt);
            return;
        }
        if (auto combo = KeyComboFormatter::combo(event.keyCode, event.modifierFlags)) {
            onResult(combo);
        }
    });
}

void HotkeyRecordingSession::end() {
    if (token_) {
        // The token is cleared before the monitor is removed, so a repeated `end` does nothing.
        monitoring_->remove(*std::exchange(token_, std::nullopt));
    }
}

}  // namespace norvane::Automation
