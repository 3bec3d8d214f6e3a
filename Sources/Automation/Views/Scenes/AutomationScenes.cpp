// The shortcut recorder's screenshot scenes: without a shortcut, with one,
// and while recording.

#include <memory>
#include <optional>

#include "Automation/Views/HotkeyRecorderView.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"

namespace norvane::Automation::Views {

namespace {

using CoreTypes::KeyCombo;

// The getter and the setter share one heap value, so what the recorder stores is what it reads
// back, and the value lives as long as either function does. No settings are touched. Recording is
// started through the model, just as a click on the record button would.
HotkeyRecorderView* recorder(std::optional<KeyCombo> initial, bool recording) {
    auto stored = std::make_shared<std::optional<KeyCombo>>(initial);
    auto* view = new HotkeyRecorderView(
        HotkeyBinding{[stored] { return *stored; },
                      [stored](std::optional<KeyCombo> value) { *stored = value; }});
    if (recording) {
        view->model().toggleRecording();
    }
    return view;
}

}  // namespace

void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    // The views are created inside the callback, so registering builds no widgets, and each run
    // gets new recorders with their own stored values.
    registry.add("shortcut-recorder", [] {
        return DesignSystem::Views::sceneBoard(
            {
                {QStringLiteral("No shortcut"), recorder(std::nullopt, false)},
                {QStringLiteral("With a shortcut"), recorder(KeyCombo{2, 0x1B00}, false)},
                {QStringLiteral("Recording"), recorder(KeyCombo{2, 0x1B00}, true)},
            },
            3);
    });
}

}  // namespace norvane::Automation::Views
