// The Dock's preference file is parsed at every change of the native Dock,
// and every event of the extra docks reconciles the panels against the
// screens. Each figure stands beside its floor in the same run: decoding the
// property list alone, and reading the screens alone (which every reconcile
// does first).

#include <benchmark/benchmark.h>

#include <plist/plist.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "ExtraDocks/Coordinator/ExtraDockCoordinator.hpp"
#include "ExtraDocks/Preferences/DockConfigParser.hpp"
#include "ExtraDocks/Providers/DisplayIdentity.hpp"
#include "ExtraDocks/Providers/FullscreenDetector.hpp"
#include "ExtraDocks/Providers/RunningAppsTracker.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "TestSupport/ExtraDocksTestSupport.hpp"

using namespace norvane;
using namespace norvane::ExtraDocks;

namespace {

/// A Dock of 40 tiles: 24 apps, 8 recent apps, 8 folders and files.
std::string dockXML() {
    // Builds one tile dictionary around a URL and a tile type. Both go into the XML unescaped, so
    // callers may pass only text without characters such as & or <.
    const auto tile = [](const std::string& url, const char* type) {
        return "<dict><key>tile-data</key><dict><key>file-data</key><dict><key>_CFURLString</key>"
               "<string>" + url + "</string><key>_CFURLStringType</key><integer>15</integer>"
               "</dict><key>file-label</key><string>Tile</string><key>displayas</key>"
               "<integer>0</integer></dict><key>tile-type</key><string>" + type +
               "</string></dict>";
    };
    std::string apps;
    // The number follows the percent-encoded space, so i = 3 gives App%203.app, which decodes to
    // "App 3.app".
    for (int i = 0; i < 24; ++i) {
        apps += tile("file:///Applications/App%20" + std::to_string(i) + ".app/", "file-tile");
    }
    std::string recents;
    for (int i = 0; i < 8; ++i) {
        recents += tile("file:///Applications/Recent" + std::to_string(i) + ".app/", "file-tile");
    }
    std::string others;
    // Even numbers become folders and odd ones files, so the eight tiles split into four of each
    // type.
    for (int i = 0; i < 8; ++i) {
        others += i % 2 == 0 ? tile("file:///Users/me/Folder" + std::to_string(i) + "/", "directory-tile")
                             : tile("file:///Users/me/Doc" + std::to_string(i) + ".pdf", "file-tile");
    }
    // Neighbouring literals join before any + is applied, so each array's closing tag and the next
    // key form one piece. The three arrays hold 24 + 8 + 8 = 40 tiles, the count parse() insists
    // on; change a loop above and that check must change too.
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>persistent-apps</key><array>" + apps + "</array>"
           "<key>recent-apps</key><array>" + recents + "</array>"
           "<key>persistent-others</key><array>" + others + "</array>"
           "<key>tilesize</key><integer>52</integer><key>orientation</key><string>bottom</string>"
           "</dict></plist>";
}

// Converts the same XML, so both formats describe the same 40 tiles and their timings differ only
// by encoding.
std::string dockBinary() {
    return ExtraDocks::testing::binaryPlist(dockXML());
}

void parse(benchmark::State& state, const std::string& bytes) {
    // Checked once before timing: a parser that dropped tiles would do less work and report a
    // flattering figure. The return leaves before the loop and the byte count.
    if (DockConfigParser::parse(bytes).items.size() != 40) {
        state.SkipWithError("the Dock file does not hold 40 tiles");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(DockConfigParser::parse(bytes));
    }
    // The bytes are those of the encoded form. XML and binary differ in size for the same Dock, so
    // compare the two formats by time, not by bytes per second.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The floor: the property list decoded and freed, nothing read from it.
void decode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        plist_t root = nullptr;
        // libplist recognises the format from the bytes themselves, so one loop serves both the
        // XML and the binary floor.
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
        benchmark::DoNotOptimize(root);
        // The decoded tree belongs to the caller. Freeing it inside the timed loop keeps memory
        // flat over many iterations and counts the release as part of the floor.
        plist_free(root);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The document is built as a call argument, once and ahead of the timed loop, and the temporary
// string lives until parse() returns. The three functions below rely on the same.
void BM_ParseDock40XML(benchmark::State& state) { parse(state, dockXML()); }
void BM_DecodeDock40XMLFloor(benchmark::State& state) { decode(state, dockXML()); }
void BM_ParseDock40Binary(benchmark::State& state) { parse(state, dockBinary()); }
void BM_DecodeDock40BinaryFloor(benchmark::State& state) { decode(state, dockBinary()); }
BENCHMARK(BM_ParseDock40XML)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDock40XMLFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseDock40Binary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDock40BinaryFloor)->Unit(benchmark::kMicrosecond);

// A panel that draws nothing and only remembers its display, so that the reconcile figure holds
// the coordinator's work and not that of any window.
class Panel final : public DockPanelControlling {
public:
    explicit Panel(CoreTypes::DisplayRef ref) : ref_(std::move(ref)) {}
    [[nodiscard]] CoreTypes::DisplayRef displayIdentity() const override { return ref_; }
    void update(const DockConfig& config, const std::set<std::string>&, const DockScreen&) override {
        // Touches the configuration at a small cost that does not grow with the number of tiles.
        benchmark::DoNotOptimize(config.items.size());
    }
    void close() override {}

private:
    CoreTypes::DisplayRef ref_;
};

// Makes a panel from the screen's identity alone; the configuration and the set of strings are
// ignored.
class Builder final : public DockPanelBuilding {
public:
    [[nodiscard]] std::shared_ptr<DockPanelControlling> makePanel(
        const DockConfig&, const std::set<std::string>&, const DockScreen& screen) override {
        return std::make_shared<Panel>(screen.identity);
    }
};

// A configuration source that does not change during the run: the Dock is parsed once on
// construction, and current() returns a copy of that result. Starting and stopping do nothing, as
// there is no file to watch.
class Layout final : public DockConfigProvider {
public:
    DockConfig config = DockConfigParser::parse(dockXML());
    [[nodiscard]] DockConfig current() const override { return config; }
    [[nodiscard]] CoreTypes::Subscription<DockConfig> updates() override {
        // Subscribers get a working subscription, but nothing here publishes to the broadcaster,
        // so no update disturbs the measurement.
        return broadcaster.subscribe();
    }
    void start() override {}
    void stop() override {}
    [[nodiscard]] bool isWatching() const override { return false; }
    CoreTypes::Broadcaster<DockConfig> broadcaster;
};

/// Four monitors side by side, a Dock on the first.
struct FourScreens {
    // Members are initialised in the order declared, and the later ones use the earlier: the
    // machine takes the clock, and the screens take the machine, the clock and the main queue.
    // Keep that order.
    std::shared_ptr<CoreTypes::ManualClock> clock = std::make_shared<CoreTypes::ManualClock>();
    // Each origin is the sum of the widths to its left: 1512, then 1512 + 2560 = 4072, then 4072 +
    // 2560 = 6632. A changed width must be carried through to every later origin, or the monitors
    // overlap or leave gaps.
    std::shared_ptr<Platform::SimulatedMachine> machine = Platform::SimulatedMachine::fromDescription(
        R"({"displays": [
              {"displayID": 1, "builtin": true, "size": [1512, 982], "uuid": "00000000-0000-4000-8000-000000000001"},
              {"displayID": 2, "origin": [1512, 0], "size": [2560, 1440], "uuid": "00000000-0000-4000-8000-000000000002"},
              {"displayID": 3, "origin": [4072, 0], "size": [2560, 1440], "uuid": "00000000-0000-4000-8000-000000000003"},
              {"displayID": 4, "origin": [6632, 0], "size": [1920, 1080], "uuid": "00000000-0000-4000-8000-000000000004"}],
            "workspace": {"running": [{"processIdentifier": 1, "bundleIdentifier": "org.example.A"}],
                          "frontmost": 1, "windows": [{"ownerProcessIdentifier": 1, "layer": 0, "bounds": [0, 0, 800, 600]}]},
            "screens": {"dock": {"displayID": 1, "size": 70}}})",
        clock);
    // This one queue is shared by the screens and, in BM_Reconcile4Screens, by the trackers, the
    // locator and the coordinator.
    std::shared_ptr<CoreTypes::ManualMainQueue> main = std::make_shared<CoreTypes::ManualMainQueue>();
    std::shared_ptr<DisplayIdentity> screens = DisplayIdentity::make(
        std::make_shared<DisplayKit::DisplayProvider>(machine->displays(), clock,
                                                      std::chrono::milliseconds(300),
                                                      std::chrono::seconds(5)),
        machine->screens(), machine->notifications(), main);
};

void BM_Reconcile4Screens(benchmark::State& state) {
    FourScreens rig;
    auto coordinator = ExtraDockCoordinator::make(
        std::make_shared<Layout>(), RunningAppsTracker::make(rig.machine->workspace(), rig.main),
        rig.screens, FullscreenDetector::make(rig.machine->workspace(), rig.main),
        NativeDockLocator::make(rig.clock, rig.main), std::make_shared<Builder>(), rig.main);
    // The settings are applied before timing, so creating the panels is not part of the figure.
    coordinator->apply(CoreTypes::ExtraDockSettings{CoreTypes::ExtraDockMode::allDisplays, {}, false});
    // One panel is expected per display, including display 1, which carries the native Dock. With
    // an error set, the timed loop below runs no iterations, yet control still reaches stop().
    if (coordinator->activePanelDisplays().size() != 4) {
        state.SkipWithError("expected four panels");
    }
    for (auto _ : state) {
        // Nothing changes between iterations, so this times a reconcile that finds the settings,
        // the Dock and the screens as it left them.
        coordinator->reconcile();
    }
    coordinator->stop();
}
BENCHMARK(BM_Reconcile4Screens)->Unit(benchmark::kMicrosecond);

// The floor: the fresh screen list every reconcile starts from.
void BM_ReadScreens4Floor(benchmark::State& state) {
    // The same rig as in BM_Reconcile4Screens, so the floor reads the same four displays and can
    // be set against that figure directly.
    FourScreens rig;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.screens->current());
    }
}
BENCHMARK(BM_ReadScreens4Floor)->Unit(benchmark::kMicrosecond);

}  // namespace
