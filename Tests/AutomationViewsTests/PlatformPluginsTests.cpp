/*
 * Looks up platform plugin keys through a table of key, plugin folder and expected answer, finding
 * the fake plugin's folder from this program's own path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Automation/Views/PlatformPlugins.hpp"

using norvane::Automation::Views::isPlatformPluginInstalled;

namespace {

TEST(PlatformPlugins, AreFoundByTheirKeysInThePluginFolderAndQtsOwn) {
    // Built beside this program; declares the key "Norvane-Fake".
    const std::string fakes =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake-platform-plugins")
            .string();
    struct Case {
        const char* key;
        std::string pluginPath;
        bool installed;
    };
    // The fake key fails with an empty path and with the parent folder, so subfolders are not
    // searched, while offscreen is found whatever the path.
    const Case cases[] = {
        {"norvane-fake", fakes, true},
        {"norvane-fake", "", false},
        {"norvane-fake", fakes + "/..", false},
        {"offscreen", "", true},
        {"offscreen", fakes, true},
        {"xcb-fake", fakes, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlatformPluginInstalled(c.key, c.pluginPath), c.installed)
            << c.key << " with \"" << c.pluginPath << "\"";
    }
}

}  // namespace
