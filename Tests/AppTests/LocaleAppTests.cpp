// The built app in a person's locale. Qt sets the C library's locale from
// the environment, and there numbers are written with a decimal comma
// (German) or an Arabic decimal separator of two bytes (Pashto); what the
// app writes and reads for machines says them with a point all the same.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"
#include "TestSupport/Locales.hpp"

namespace norvane::testing {
namespace {

constexpr const char* kPanel = "physical:3B6D2A10-5C4E-4F81-9A27-6E0B1C2D3E4F";
constexpr const char* kSide = "physical:8E2F4A61-7D3B-4C59-B18A-2F9E0D1C3B5A";

/// Two displays at rates a person meets: 119.88 Hz on the panel, 59.94 Hz
/// (and 23.976 Hz to choose) on the side monitor.
constexpr const char* kMachine = R"json({
  "displays": [
    {"displayID": 1, "name": "Panel", "builtin": true, "vendorNumber": 1552, "modelNumber": 41014,
     "serialNumber": 0, "uuid": "3B6D2A10-5C4E-4F81-9A27-6E0B1C2D3E4F", "origin": [0, 0],
     "modes": [{"pixelWidth": 2880, "pixelHeight": 1800, "pointWidth": 1440, "pointHeight": 900,
                "refreshRate": 119.88}],
     "currentMode": 0},
    {"displayID": 2, "name": "Side", "vendorNumber": 4268, "modelNumber": 41290, "serialNumber": 7,
     "uuid": "8E2F4A61-7D3B-4C59-B18A-2F9E0D1C3B5A", "origin": [1440, 0],
     "modes": [{"pixelWidth": 1920, "pixelHeight": 1080, "pointWidth": 1920, "pointHeight": 1080,
                "refreshRate": 59.94},
               {"pixelWidth": 1920, "pixelHeight": 1080, "pointWidth": 1920, "pointHeight": 1080,
                "refreshRate": 23.976}],
     "currentMode": 0}
  ]
})json";

/// A person's catalogue entries: one the app takes, and one whose rate no
/// display can have, which the app logs with that rate.
constexpr const char* kOverlay = R"json([
  {"id": "overlay-wide", "vendor": "Example", "family": "external", "name": "Wide 34",
   "diagonalInches": 34.5, "pixelWidth": 3440, "pixelHeight": 1440, "nativePPI": 108.4,
   "refreshRates": [59.94, 143.856], "hiDPI": false, "verified": false},
  {"id": "overlay-fast", "vendor": "Example", "family": "external", "name": "Too Fast",
   "pixelWidth": 1920, "pixelHeight": 1080, "refreshRates": [480.5], "hiDPI": false,
   "verified": false}
])json";

constexpr const char* kRefusedRate = "refresh rate 480.5 is not above 0 and at most 480.0";

struct LocaleCase {
    std::string name;
    /// What the C library's printf says for 0.5 with one digit there.
    std::string half;
};

/// "Work" of the machine's own displays, and "Virt" with a virtual display
/// at non-integer numbers, which the app reads and writes back on a save.
CoreTypes::Config twoGroups() {
    CoreTypes::Config config = physicalGroups({"Work", "Virt"});
    CoreTypes::VirtualDisplaySpec spec;
    spec.id = *CoreTypes::Uuid::parse("5E1F7E57-0000-4000-8000-000000000001");
    spec.name = "Sidecar";
    spec.pixelWidth = 2560;
    spec.pixelHeight = 1440;
    spec.refreshRate = 59.94;
    spec.targetPPIOverride = 109.5;
    auto& virt = config.groups[1];
    virt.includePhysicalDisplays = false;
    virt.displays.push_back(spec);
    virt.modifiedAt = CoreTypes::Date{797'000'000.25};
    return config;
}

/// The JSON of `text`, or null where it is none.
nlohmann::json parsed(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

/// The group named `name` in a configuration file's JSON, or null.
nlohmann::json groupNamed(const nlohmann::json& config, const std::string& name) {
    if (config.is_object() && config.contains("groups") && config["groups"].is_array()) {
        for (const auto& group : config["groups"]) {
            if (group.is_object() && group.value("name", "") == name) {
                return group;
            }
        }
    }
    return nullptr;
}

/// The member `key` of an object, or null.
nlohmann::json member(const nlohmann::json& object, const std::string& key) {
    return object.is_object() && object.contains(key) ? object[key] : nlohmann::json();
}

/// The text `key` of an object, or an empty one.
std::string textAt(const nlohmann::json& object, const std::string& key) {
    const auto value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

/// The number `key` of an object, or NaN where there is none.
double numberAt(const nlohmann::json& object, const std::string& key) {
    const auto value = member(object, key);
    return value.is_number() ? value.get<double>() : std::nan("");
}

TEST(NorvaneInADecimalCommaLocale, WritesAndReadsItsNumbersWithAPoint) {
    const std::vector<LocaleCase> cases{{"de_DE.UTF-8", "0,5"}, {"ps_AF.UTF-8", "0\u066B5"}};
    for (const auto& locale : cases) {
        SCOPED_TRACE(locale.name);
        const TempFolder folder(shortPath, colonFree);
        const fs::path locales = folder.path() / "locales";
        ASSERT_EQ(makeLocale(locales, locale.name), "");
        const fs::path home = folder.path() / "home";
        const fs::path support = supportFolder(home);
        const fs::path machine = folder.path() / "machine.json";
        std::ofstream(machine) << kMachine;
        Persistence::ConfigStore(support).save(twoGroups());
        std::ofstream(support / "DisplayCatalog.user.json") << kOverlay;

        auto environment = appEnvironment(home);
        environment["QT_QPA_PLATFORM"] = "offscreen";
        environment["NORVANE_SIMULATED_MACHINE"] = machine.string();
        environment["LOCPATH"] = locales.string();
        environment["LC_ALL"] = locale.name;
        environment["LANG"] = locale.name;
        ASSERT_EQ(runForOutput({"/usr/bin/printf", "%.1f", "0.5"}, environment,
                               (folder.path() / "printf.txt").string()),
                  locale.half)
            << "the locale is not in effect for what runs in the app's environment";

        const fs::path output = folder.path() / "app.log";
        const fs::path socket = support / "nvctl.sock";
        ChildProcess app({appPath()}, environment, output.string());
        std::optional<std::string> status;
        poll([&] { return (status = ask(socket, R"({"status":{}})")) || app.hasExited(); },
             after(20s * kSanitiserSlowdown));
        ASSERT_TRUE(status.has_value()) << "the app did not answer; it said:\n" << contents(output);

        // The socket: the live rates as read from the machine's description.
        const auto displays = ask(socket, R"({"displays":{}})").value_or("");
        const auto listed = parsed(displays);
        ASSERT_TRUE(listed.contains("displays")) << displays;
        std::map<std::string, double> rates;
        for (const auto& display : member(member(listed, "displays"), "_0")) {
            rates[textAt(display, "ref")] = numberAt(display, "refreshRate");
        }
        EXPECT_EQ(rates, (std::map<std::string, double>{{kPanel, 119.88}, {kSide, 59.94}}))
            << displays;
        EXPECT_NE(displays.find(R"("refreshRate":59.94,)"), std::string::npos) << displays;

        // config.json: the captured modes, and the other group as it was read.
        EXPECT_EQ(ask(socket, R"({"capture":{"group":"Work"}})"),
                  "{\"ok\":{\"_0\":\"captured into Work\"}}\n");
        nlohmann::json config;
        poll(
            [&] {
                config = parsed(contents(support / "config.json"));
                return member(member(groupNamed(config, "Work"), "modes"), kSide).is_object();
            },
            after(10s * kSanitiserSlowdown));
        const auto work = groupNamed(config, "Work");
        ASSERT_TRUE(work.is_object()) << contents(support / "config.json");
        const auto modes = member(work, "modes");
        EXPECT_EQ(numberAt(member(modes, kPanel), "refreshRate"), 119.88) << work;
        EXPECT_EQ(numberAt(member(modes, kSide), "refreshRate"), 59.94) << work;
        EXPECT_TRUE(member(work, "modifiedAt").is_number()) << work;
        const auto virt = groupNamed(config, "Virt");
        const auto specs = member(virt, "displays");
        ASSERT_TRUE(specs.is_array() && specs.size() == 1) << contents(support / "config.json");
        EXPECT_EQ(numberAt(specs[0], "refreshRate"), 59.94) << virt;
        EXPECT_EQ(numberAt(specs[0], "targetPPIOverride"), 109.5) << virt;
        EXPECT_EQ(numberAt(virt, "modifiedAt"), 797'000'000.25) << virt;

        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(after(10s * kSanitiserSlowdown)));
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0)
            << app.status() << "\n"
            << contents(output);

        // Standard error: each line's time with a point, and the refused
        // overlay entry's rate as the overlay said it.
        const std::string said = contents(output);
        std::istringstream lines(said);
        const std::regex dated(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d.*)");
        const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Norvane\[\d+\] .*)");
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_match(line, dated)) {
                EXPECT_TRUE(std::regex_match(line, stamped)) << line;
            }
        }
        EXPECT_NE(said.find(kRefusedRate), std::string::npos) << said;

        // The log store: JSON lines with numeric dates, the same rate said.
        std::istringstream stored(contents(support / "Logs" / "norvane.jsonl"));
        int entries = 0;
        bool refusal = false;
        for (std::string line; std::getline(stored, line); ++entries) {
            const auto entry = parsed(line);
            EXPECT_TRUE(member(entry, "date").is_number()) << line;
            refusal = refusal || textAt(entry, "message").find(kRefusedRate) != std::string::npos;
        }
        EXPECT_GT(entries, 0);
        EXPECT_TRUE(refusal) << contents(support / "Logs" / "norvane.jsonl");
    }
}

}  // namespace
}  // namespace norvane::testing
