#pragma once

#include <string>
#include <string_view>

namespace norvane::Automation::Views {

/// Whether a Qt platform plugin with `key` (compared case-insensitively) is
/// installed where Qt looks for one: in `pluginPath` itself (the
/// "-platformpluginpath" folder; empty for none) and in the "platforms"
/// folder of each of Qt's library paths. Reads each plugin's embedded
/// metadata without loading its code, so it may run before any application
/// object exists. A `ToolkitPlatformEnvironment`'s installed-plugin test.
bool isPlatformPluginInstalled(std::string_view key, const std::string& pluginPath);

}  // namespace norvane::Automation::Views
