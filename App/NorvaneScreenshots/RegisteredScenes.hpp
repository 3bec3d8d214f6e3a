#pragma once

#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"

namespace norvane::App {

/// Adds the scenes of every views library the program links.
void registerAllScenes(norvane::DesignSystem::Views::SceneRegistry& registry);

}  // namespace norvane::App
