/*
 * Builds display groups and configurations with just the fields the menu tests look at, leaving
 * the rest at their defaults.
 */
#pragma once

#include <string>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::FeatureMenuBar::Testing {

// Each call draws a new random id, so a test must keep the returned group if it wants to refer to
// it again.
inline CoreTypes::DisplayGroup group(const std::string& name, const std::string& symbol = "tv") {
    CoreTypes::DisplayGroup g;
    g.id = CoreTypes::Uuid::random();
    g.name = name;
    g.symbol = symbol;
    return g;
}

inline CoreTypes::Config configWith(std::vector<CoreTypes::DisplayGroup> groups,
                                    bool confirm = false, bool showLabel = false) {
    CoreTypes::Config config;
    config.groups = std::move(groups);
    config.settings.confirmBeforeSwitch = confirm;
    config.settings.showMenuBarLabel = showLabel;
    return config;
}

}  // namespace norvane::FeatureMenuBar::Testing
