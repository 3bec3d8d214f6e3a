/*
 * Drives the shortcut recorder: it switches between idle and recording, turns the session's result
 * into a write to the binding, and signals observers after each change. The shortcut itself stays
 * in the binding and is read afresh each time, while `stopRecording` is the common way out for a
 * result, a second click and the recorder's disappearance.
 */
#include "Automation/Hotkeys/HotkeyRecorderModel.hpp"

#include <utility>

namespace norvane::Automation {

HotkeyRecorderModel::HotkeyRecorderModel(HotkeyBinding binding,
                                         std::shared_ptr<KeyDownMonitoring> monitoring)
    : binding_(std::move(binding)), session_(std::move(monitoring)) {}

void HotkeyRecorderModel::setCombo(std::optional<CoreTypes::KeyCombo> combo) {
    binding_.set(combo);
    changed_.emit();
}

std::string HotkeyRecorderModel::buttonTitle() const {
    if (isRecording_) {
        return kRecordingTitle;
    }
    if (const auto current = combo()) {
        return KeyComboFormatter::displayString(*current);
    }
    return kNoShortcutTitle;
}

CoreTypes::LocalizableText HotkeyRecorderModel::buttonToolTip() {
    return CoreTypes::LocalizableText("Click, then press the key combination you want.");
}

CoreTypes::LocalizableText HotkeyRecorderModel::removeAccessibleName() {
    return CoreTypes::LocalizableText("Remove shortcut");
}

void HotkeyRecorderModel::toggleRecording() {
    if (isRecording_) {
        stopRecording();
        return;
    }
    isRecording_ = true;
    session_.end();
    session_.begin([this](std::optional<CoreTypes::KeyCombo> result) {
        // Nothing means cancelled, so the old shortcut stays. Writing the binding directly instead
        // of through `setCombo` leaves one signal, sent by `stopRecording` once recording is off.
        if (result) {
            binding_.set(result);
        }
        stopRecording();
    });
    changed_.emit();
}

void HotkeyRecorderModel::remove() {
    if (canRemove()) {
        setCombo(std::nullopt);
    }
}

void HotkeyRecorderModel::disappear() {
    if (isRecording_ || session_.isMonitoring()) {
        stopRecording();
    }
}

void HotkeyRecorderModel::stopRecording() {
    session_.end();
    isRecording_ = false;
    changed_.emit();
}

}  // namespace norvane::Automation
