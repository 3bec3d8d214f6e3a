#pragma once

// A group editor over a still machine, for the screenshot scenes: saved
// groups, connected monitors with their modes and controls, a catalogue and
// the screens. Nothing it does reaches a real display or file.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/CatalogEntry.hpp"
#include "CoreTypes/Model/DDCCapabilities.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Protocols/CatalogProviding.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail::Views::Scenes {

/// A scene's fixed identifier, written as text.
inline CoreTypes::Uuid sceneID(const char* text) {
    return *CoreTypes::Uuid::parse(text);
}

/// One display that is connected now, as the platform and its monitor
/// controls see it.
struct SceneMonitor {
    CoreTypes::LiveDisplay live;
    std::vector<CoreTypes::DisplayModeInfo> modes;
    CoreTypes::DDCCapabilities controls;
    std::map<CoreTypes::DDCControl, int> values;
    /// The screen's HDR headroom, when above 1.
    std::optional<double> headroom;
};

struct SceneMachine {
    std::vector<CoreTypes::DisplayGroup> groups;
    std::vector<CoreTypes::CatalogEntry> catalog;
    std::vector<SceneMonitor> monitors;
    /// False: the monitors never answer a probe.
    bool monitorsAnswer = true;
    /// What the engine reports whenever it is asked.
    CoreTypes::GroupEngineState engineState = CoreTypes::GroupEngineState::idle();
    /// The configuration cannot be read: every load fails with this.
    std::optional<CoreTypes::PersistenceError> loadFailure;
};

/// The live display the system made for a virtual display of a group.
CoreTypes::LiveDisplay liveVirtualDisplay(const CoreTypes::VirtualDisplaySpec& spec,
                                          std::uint32_t displayID);

/// A 4K monitor with its modes, answering for brightness, contrast and
/// volume.
SceneMonitor dellMonitor(std::uint32_t displayID = 2);

/// The travel group of fourGroups(), which is the active one.
inline constexpr const char* kTravelGroup = "6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A02";

/// Four saved groups beside the 4K monitor: a studio of a virtual display
/// next to the monitor, an active travel pair, a presentation and an empty
/// one.
SceneMachine fourGroups();

/// The editor over `machine`, loaded, with the first group selected.
struct SceneEditor {
    explicit SceneEditor(SceneMachine machine);

    /// Runs what the model has posted to the main thread (probes, reads).
    void settle() const;

    std::shared_ptr<CoreTypes::ManualMainQueue> main;
    std::shared_ptr<GroupDetailViewModel> model;
    /// The catalogue and the connected displays the model reads, for a
    /// template picker over the same machine.
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog;
    std::shared_ptr<CoreTypes::DisplayProviding> displays;
};

}  // namespace norvane::FeatureGroupDetail::Views::Scenes

namespace norvane::DesignSystem::Views {
class SceneRegistry;
}

namespace norvane::FeatureGroupDetail::Views {

/// The scenes of the picker's placeholder, the header and the option cards.
void registerSectionScenes(DesignSystem::Views::SceneRegistry& registry);
/// The scenes of the whole editor window.
void registerEditorScenes(DesignSystem::Views::SceneRegistry& registry);

}  // namespace norvane::FeatureGroupDetail::Views
