/*
 * Gives the persistence tests their shared helpers: whole-file reads and writes, listings and
 * snapshots of a folder, known configurations to store, and wrappers that turn a refused save or
 * load into a value a test can compare. The folder helpers build on one another, a snapshot being
 * the listing with each name read. The file helpers report no read failure of their own, so a test
 * that must tell a missing file from an empty one has to check for the file itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"
#include "TestSupport/Paths.hpp"

namespace norvane::Persistence::testing {

using norvane::testing::TempFolder;

// Binary mode keeps the bytes as stored. A path that cannot be opened gives an empty string, the
// same as an empty file.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the missing parent folders first, so a test can write into a folder nothing has made yet.
// An existing file is truncated in place and keeps its inode, and a link is written through. The
// stream is a temporary, closed at the end of the statement, so the text is in the file before the
// next line of the test runs.
inline void writeText(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string fixture(const std::string& name) {
    return readText(norvane::testing::fixturesDir() / "Persistence" / name);
}

/// The names in a folder, sorted.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    // With the error code given, a folder that is not there yields no entries instead of throwing,
    // so its listing is the empty set.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

/// Names and contents of every file in a folder, to show that nothing changed.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    // A link whose target is missing still has its name here, with empty contents.
    for (const auto& name : namesIn(folder)) {
        files[name] = readText(folder / name);
    }
    return files;
}

// The parse result is dereferenced unchecked, so the text must be a valid UUID literal.
inline CoreTypes::Uuid uuid(const char* text) {
    return *CoreTypes::Uuid::parse(text);
}

/// A configuration that uses every field of the file form.
inline CoreTypes::Config richConfig() {
    using namespace CoreTypes;
    const Uuid specID = uuid("11111111-2222-4333-8444-555555555555");
    const DisplayRef panel = DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    const DisplayRef virtualRef = DisplayRef::virtualDisplay(specID);

    DisplayGroup desk;
    desk.id = uuid("AAAAAAAA-0000-4000-8000-000000000001");
    desk.name = "Desk / Home";
    desk.symbol = "display.2";
    desk.displays = {VirtualDisplaySpec{.id = specID,
                                        .name = "4K \"Studio\"",
                                        .catalogEntryID = "lg-27uk850",
                                        .pixelWidth = 3840,
                                        .pixelHeight = 2160,
                                        .refreshRate = 59.94,
                                        .hiDPI = true,
                                        .rotation = 90,
                                        .dynamicRange = DynamicRange::standard,
                                        .targetPPIOverride = 163.5}};
    desk.mainDisplayRef = panel;
    // A fractional and a negative coordinate, so that a form that kept only whole or positive
    // numbers would show.
    desk.layout = {{panel, Point{0, 0}}, {virtualRef, Point{1512.5, -120}}};
    desk.includePhysicalDisplays = true;
    desk.modes = {{panel, DisplayModeInfo{3024, 1964, 1512, 982, 120}}};
    desk.protectedDisplays = {panel, virtualRef};
    desk.hotkey = KeyCombo{18, KeyCombo::commandKey | KeyCombo::optionKey};
    desk.activateOnLaunch = true;
    desk.extraDockSettings = ExtraDockSettings{.mode = ExtraDockMode::perDisplay,
                                               .enabledDisplays = {virtualRef},
                                               .hideOnNativeDockDisplay = false};
    desk.modifiedAt = Date{787000000};

    DisplayGroup bare;
    bare.id = uuid("AAAAAAAA-0000-4000-8000-000000000002");
    bare.name = "Bare";
    bare.symbol = "rectangle";
    bare.mainDisplayRef = DisplayRef::physical("");
    // The same value that the migration gives a version-1 group without a date.
    bare.modifiedAt = Date{-978307200};

    Config config;
    config.groups = {desk, bare};
    config.activeGroupID = desk.id;
    config.settings.launchAtLogin = true;
    config.settings.skippedUpdateVersion = "2.0/beta";
    config.settings.lastUpdateCheckAt = Date{786999999.5};
    config.settings.sleepDisplaysHotkey.reset();
    config.deletedGroups = {{uuid("DDDDDDDD-0000-4000-8000-000000000009"), Date{786000000}}};
    return config;
}

/// A small configuration told apart by `tag`; the same for the same arguments.
inline CoreTypes::Config taggedConfig(int tag, int groups = 1) {
    CoreTypes::Config config;
    for (int i = 0; i < groups; ++i) {
        CoreTypes::DisplayGroup group;
        // The tag fills the first two bytes, high byte first, and the group's index the last: tag
        // 300 gives bytes 1 and 44. Groups of one configuration thus differ in their last byte,
        // and configurations of different small tags in the first two.
        group.id.bytes[0] = static_cast<std::uint8_t>(tag >> 8);
        group.id.bytes[1] = static_cast<std::uint8_t>(tag);
        group.id.bytes[15] = static_cast<std::uint8_t>(i);
        group.name = "Group " + std::to_string(tag) + "." + std::to_string(i);
        group.symbol = "display";
        group.mainDisplayRef = CoreTypes::DisplayRef::physical("panel");
        group.modifiedAt = CoreTypes::Date{static_cast<double>(tag)};
        config.groups.push_back(group);
    }
    return config;
}

/// Why `store` refused to save `config`: the reason of a failed write, else
/// the error's description; "saved" where it saved.
inline std::string saveFailure(ConfigStore& store, const CoreTypes::Config& config) {
    try {
        store.save(config);
    } catch (const CoreTypes::PersistenceError& e) {
        // Null for every other kind of persistence error, which is then described as a whole. An
        // exception of another type passes through to the test.
        const auto* failed = e.as<CoreTypes::PersistenceError::WriteFailed>();
        return failed ? failed->reason : e.description();
    }
    return "saved";
}

/// How `store`'s load failed; a test failure where it loaded.
inline CoreTypes::PersistenceError loadFailure(ConfigStore& store) {
    try {
        (void)store.load();
    } catch (const CoreTypes::PersistenceError& e) {
        return e;
    }
    ADD_FAILURE() << "loaded";
    // Reached only after the failure above is recorded; the value just lets the caller go on to
    // its own comparison.
    return CoreTypes::PersistenceError::unreadable("");
}

}  // namespace norvane::Persistence::testing
