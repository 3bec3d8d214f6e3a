#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Automation/Hotkeys/KeyDownMonitoring.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"

namespace norvane::Automation {

/// One recording of a shortcut: it owns the key-down monitor that sees the
/// keys pressed meanwhile. Main thread only.
class HotkeyRecordingSession {
public:
    /// A valid shortcut, or nothing when the user cancelled with Escape.
    using ResultHandler = std::function<void(std::optional<CoreTypes::KeyCombo>)>;

    /// The Escape key's code.
    static constexpr std::uint16_t kEscapeKeyCode = 53;

    explicit HotkeyRecordingSession(std::shared_ptr<KeyDownMonitoring> monitoring);
    /// Ends the recording: a monitor left behind would swallow every key of
    /// the app.
    ~HotkeyRecordingSession();
    HotkeyRecordingSession(const HotkeyRecordingSession&) = delete;
    HotkeyRecordingSession& operator=(const HotkeyRecordingSession&) = delete;

    /// Installs the monitor (ending any earlier one). Escape alone calls
    /// `onResult` with nothing; a key with Command, Option or Control calls
    /// it with the shortcut; every other key is ignored. Each key-down is
    /// swallowed either way. The monitor stays until `end()`.
    void begin(ResultHandler onResult);
    /// Removes the monitor, if any.
    void end();

    [[nodiscard]] bool isMonitoring() const { return token_.has_value(); }

private:
    std::shared_ptr<KeyDownMonitoring> monitoring_;
    std::optional<KeyDownMonitoring::Token> token_;
};

}  // namespace norvane::Automation
