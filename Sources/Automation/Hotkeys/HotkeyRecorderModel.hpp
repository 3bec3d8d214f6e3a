#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Automation/Hotkeys/HotkeyRecordingSession.hpp"
#include "Automation/Hotkeys/KeyDownMonitoring.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::Automation {

/// The shortcut being edited, owned by the recorder's container.
struct HotkeyBinding {
    std::function<std::optional<CoreTypes::KeyCombo>()> get;
    std::function<void(std::optional<CoreTypes::KeyCombo>)> set;
};

/// The shortcut recorder: a button that shows the shortcut and records the
/// next combination pressed in the app, and a button that removes it. Idle
/// or recording; only the record button starts a recording. Main thread only.
class HotkeyRecorderModel {
public:
    static constexpr const char* kRecordingTitle = "Press keys\u2026";
    static constexpr const char* kNoShortcutTitle = "Record Shortcut";

    HotkeyRecorderModel(HotkeyBinding binding, std::shared_ptr<KeyDownMonitoring> monitoring);

    /// The binding's value; absent means no shortcut.
    [[nodiscard]] std::optional<CoreTypes::KeyCombo> combo() const { return binding_.get(); }
    /// Writes the binding and tells the observers.
    void setCombo(std::optional<CoreTypes::KeyCombo> combo);
    [[nodiscard]] bool isRecording() const { return isRecording_; }

    /// "Press keys…" while recording, "Record Shortcut" without a shortcut,
    /// else the shortcut as people see it (⌃⌥⇧⌘D). Shown as it stands.
    [[nodiscard]] std::string buttonTitle() const;
    [[nodiscard]] static CoreTypes::LocalizableText buttonToolTip();
    [[nodiscard]] static CoreTypes::LocalizableText removeAccessibleName();
    /// The remove button shows and works only with a shortcut and no
    /// recording; hidden, it keeps its place.
    [[nodiscard]] bool isRemoveVisible() const { return canRemove(); }
    [[nodiscard]] bool isRemoveEnabled() const { return canRemove(); }

    /// The record button: starts a recording, or stops the running one
    /// without changing the shortcut.
    void toggleRecording();
    /// The remove button: clears the shortcut (only while idle).
    void remove();
    /// The recorder left the screen: ends any recording.
    void disappear();

    /// Called after anything shown may have changed.
    [[nodiscard]] CoreTypes::Connection observe(std::function<void()> observer) {
        return changed_.connect(std::move(observer));
    }

private:
    [[nodiscard]] bool canRemove() const { return !isRecording_ && combo().has_value(); }
    void stopRecording();

    HotkeyBinding binding_;
    HotkeyRecordingSession session_;
    bool isRecording_ = false;
    CoreTypes::Signal<> changed_;
};

}  // namespace norvane::Automation
