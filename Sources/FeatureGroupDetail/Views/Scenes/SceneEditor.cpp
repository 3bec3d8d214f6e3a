/*
 * Builds a group editor model on services that hold fixed data in memory. A scene describes its
 * machine in a SceneMachine; the SceneEditor constructor splits that into a saved configuration,
 * screens, displays, monitor controls, a catalogue and an engine, hands them to the model and
 * loads it. Reads are answered from the given data, while writes and activations are dropped, so a
 * scene starts from the same machine each time. Work posted to the main queue waits until settle()
 * drains it.
 */
#include "FeatureGroupDetail/Views/Scenes/SceneEditor.hpp"

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Protocols/MemoryConfigStore.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::FeatureGroupDetail::Views::Scenes {

using namespace CoreTypes;

namespace {

// Reports the state it was built with for its whole life: activate() and deactivate() do nothing,
// so an action in a scene cannot change which group is active.
class StillEngine final : public GroupActivating {
public:
    explicit StillEngine(GroupEngineState state) : state_(std::move(state)) {}
    // Nothing in this class publishes to states_, so the starting state has to be read through
    // currentState().
    Subscription<GroupEngineState> state() override { return states_.subscribe(); }
    GroupEngineState currentState() const override { return state_; }
    void activate(const DisplayGroup&) override {}
    void deactivate() override {}
    DisplayGroup captureCurrent(const DisplayGroup& group) override { return group; }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}

private:
    GroupEngineState state_;
    Broadcaster<GroupEngineState> states_;
};

// Serves the scene's monitors as the connected displays. The list never changes after
// construction, and apply() ignores the plan, so a snapshot taken after a layout is applied equals
// the one before it.
class StillDisplays final : public DisplayProviding {
public:
    explicit StillDisplays(std::vector<SceneMonitor> monitors) : monitors_(std::move(monitors)) {}
    DisplayTopology snapshot() override {
        DisplayTopology topology;
        for (const auto& monitor : monitors_) {
            topology.displays.push_back(monitor.live);
        }
        return topology;
    }
    Subscription<DisplayTopology> changes() override { return changed_.subscribe(); }
    std::vector<DisplayModeInfo> availableModes(std::uint32_t displayID) override {
        // The first monitor with this ID wins; an ID that matches none gives an empty list, not an
        // error.
        for (const auto& monitor : monitors_) {
            if (monitor.live.displayID == displayID) {
                return monitor.modes;
            }
        }
        return {};
    }
    void apply(const LayoutPlan&, std::stop_token) override {}

private:
    std::vector<SceneMonitor> monitors_;
    Broadcaster<DisplayTopology> changed_;
};

// Answers control reads from each monitor's own table. Writes are dropped, so reading a control
// after writing it still gives the scene's value.
class StillControls final : public DDCControlling {
public:
    explicit StillControls(std::vector<SceneMonitor> monitors) : monitors_(std::move(monitors)) {}
    DDCCapabilities capabilities(std::uint32_t displayID) override {
        const auto* found = monitor(displayID);
        return found != nullptr ? found->controls : DDCCapabilities{};
    }
    std::int64_t read(DDCControl control, std::uint32_t displayID) override {
        const auto* found = monitor(displayID);
        // An unknown display and a control without a value fail in the same way. Checking here
        // also means at() below always finds its key.
        if (found == nullptr || !found->values.contains(control)) {
            throw DDCError::readFailed(control);
        }
        return found->values.at(control);
    }
    void write(DDCControl, std::int64_t, std::uint32_t) override {}
    void setSoftwareBrightness(double, std::uint32_t) override {}

private:
    // The pointer leads into monitors_, which stays valid because the vector is not changed after
    // construction. Callers must handle null for an unknown ID.
    const SceneMonitor* monitor(std::uint32_t displayID) const {
        for (const auto& m : monitors_) {
            if (m.live.displayID == displayID) {
                return &m;
            }
        }
        return nullptr;
    }
    std::vector<SceneMonitor> monitors_;
};

// Gives back the whole list for any search text, and a default spec for any entry, so results do
// not depend on what is typed.
class ListCatalog final : public CatalogProviding {
public:
    explicit ListCatalog(std::vector<CatalogEntry> entries) : entries_(std::move(entries)) {}
    std::vector<CatalogEntry> entries() const override { return entries_; }
    std::vector<CatalogEntry> search(std::string_view) const override { return entries_; }
    VirtualDisplaySpec spec(const CatalogEntry&, const std::optional<std::string>&) const override {
        return {};
    }

private:
    std::vector<CatalogEntry> entries_;
};

class ListScreens final : public Platform::ScreenServices {
public:
    explicit ListScreens(std::vector<Platform::Screen> screens) : screens_(std::move(screens)) {}
    std::vector<Platform::Screen> screens() const override { return screens_; }

private:
    std::vector<Platform::Screen> screens_;
};

VirtualDisplaySpec display(const char* uuid, std::string name, std::int64_t width,
                           std::int64_t height, bool hiDPI) {
    VirtualDisplaySpec s;
    s.id = sceneID(uuid);
    s.name = std::move(name);
    s.pixelWidth = width;
    s.pixelHeight = height;
    s.refreshRate = 60;
    s.hiDPI = hiDPI;
    return s;
}

// Makes a saved group whose displays stand side by side from left to right, with their top edges
// at y = 0 and the first one as the main display.
DisplayGroup group(const char* uuid, std::string name, std::string symbol,
                   std::vector<VirtualDisplaySpec> displays, bool includeConnected = false) {
    DisplayGroup g;
    g.id = sceneID(uuid);
    g.name = std::move(name);
    g.symbol = std::move(symbol);
    g.displays = std::move(displays);
    g.includePhysicalDisplays = includeConnected;
    double x = 0;
    for (const auto& d : g.displays) {
        g.layout[DisplayRef::virtualDisplay(d.id)] = Point{x, 0};
        // Layout positions count a HiDPI display at half its pixel width. In the travel group the
        // first display is 2732 pixels wide and HiDPI, so the second starts at x = 1366; a 1920
        // pixel display without HiDPI would advance x by the full 1920.
        x += static_cast<double>(d.pixelWidth) / (d.hiDPI ? 2 : 1);
    }
    // front() is undefined on an empty vector, so a group without displays, such as "Quiet
    // corner", keeps the default main display.
    if (!g.displays.empty()) {
        g.mainDisplayRef = DisplayRef::virtualDisplay(g.displays.front().id);
    }
    return g;
}

}  // namespace

// The serial number comes from the spec's ID and the vendor number is the app's own, which ties
// the live display to its spec. The reference is built from the display ID instead: ID 7 gives
// "VIRTUAL-7".
LiveDisplay liveVirtualDisplay(const VirtualDisplaySpec& spec, std::uint32_t displayID) {
    LiveDisplay live;
    live.displayID = displayID;
    live.ref = DisplayRef::physical("VIRTUAL-" + std::to_string(displayID));
    live.name = spec.name;
    live.vendorNumber = AppIdentity::virtualDisplayVendorID;
    live.serialNumber = VirtualDisplaySerial::serialNumber(spec.id);
    return live;
}

SceneMonitor dellMonitor(std::uint32_t displayID) {
    SceneMonitor m;
    m.live.displayID = displayID;
    m.live.ref = DisplayRef::physical("4C2D5A3E-1B9F-4D6A-8E70-2F3C4D5E6F70");
    m.live.name = "DELL U2723QE";
    m.live.vendorNumber = 4268;
    m.live.currentMode = DisplayModeInfo{3840, 2160, 1920, 1080, 60};
    // The only screen, so the main one, where the system puts it.
    m.live.isMain = true;
    // Repeats the 1920 by 1080 size from currentMode above; change the two together.
    m.live.bounds = {{0, 0}, {1920, 1080}};
    m.modes = {{3840, 2160, 3840, 2160, 60},
               {3840, 2160, 2560, 1440, 60},
               {3840, 2160, 1920, 1080, 60},
               {2560, 1440, 2560, 1440, 60}};
    m.controls.supportedControls = {DDCControl::brightness, DDCControl::contrast,
                                    DDCControl::volume};
    // Each supported control needs a value here, because StillControls throws on a read of a
    // control that has none.
    m.values = {{DDCControl::brightness, 70}, {DDCControl::contrast, 75}, {DDCControl::volume, 30}};
    return m;
}

SceneMachine fourGroups() {
    const char* const studio = "6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A01";
    SceneMachine m;
    m.monitors = {dellMonitor()};
    // The order matters. The studio must stay first, as its layout is extended through front()
    // below, and the sidebar menu scene opens the menu of row 1, the travel group. The studio
    // display is 5120 pixels wide at HiDPI, so it ends at 2560, exactly where the monitor is
    // placed.
    m.groups = {
        group(studio, "Studio", "desktopcomputer",
              {display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A01", "Studio Display", 5120, 2880, true)},
              true),
        group(kTravelGroup, "Travel", "laptopcomputer",
              {display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A02", "Sidecar 2732 \u00D7 2048", 2732,
                       2048, true),
               display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A03", "Hotel TV", 1920, 1080, false)}),
        group("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A03", "Presentation with the long projector name",
              "",
              {display("3B0F6C2A-58D1-4E0B-9C61-7A1D2E4F5A04", "Projector", 1920, 1200, false)}),
        group("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A04", "Quiet corner", "house", {}),
    };
    // The monitor stands right of the studio display, as it was captured.
    m.groups.front().layout[m.monitors.front().live.ref] = Point{2560, 0};
    // Has to be the ID of one of the groups above, or the engine would report a group that the
    // configuration does not hold.
    m.engineState = GroupEngineState::active(sceneID(kTravelGroup));
    return m;
}

// Takes the machine by value so that its groups, catalogue, engine state and failure can be moved
// out. The monitors are copied instead, because the displays and the controls each need the full
// list.
SceneEditor::SceneEditor(SceneMachine machine) : main(std::make_shared<ManualMainQueue>()) {
    Config config;
    config.groups = std::move(machine.groups);
    std::vector<Platform::Screen> screens;
    for (const auto& monitor : machine.monitors) {
        Platform::Screen screen;
        screen.number = monitor.live.displayID;
        // A monitor without a name is shown as "Display", and one without a headroom gets 1.0.
        screen.name = monitor.live.name.value_or("Display");
        screen.edrHeadroom = monitor.headroom.value_or(1.0);
        screens.push_back(std::move(screen));
    }
    // Monitors that never answer: their probes are handed to nobody.
    Executor executor =
        machine.monitorsAnswer ? inlineExecutor() : Executor([](std::function<void()>) {});
    // The catalogue and the displays are kept as members as well as given to the model, so a
    // picker built beside it reads the same objects.
    catalog = std::make_shared<ListCatalog>(std::move(machine.catalog));
    displays = std::make_shared<StillDisplays>(machine.monitors);
    model = GroupDetailViewModel::make(
        {.engine = std::make_shared<StillEngine>(std::move(machine.engineState)),
         .store = std::make_shared<CoreTypes::MemoryConfigStore>(std::move(config),
                                                                 std::move(machine.loadFailure)),
         .catalog = catalog,
         .ddc = std::make_shared<StillControls>(machine.monitors),
         .displays = displays,
         .screens = std::make_shared<ListScreens>(std::move(screens)),
         .mainQueue = main,
         .executor = std::move(executor),
         .wallClock = nullptr,
         .onGroupsChanged = nullptr});
    // Loading here lets a scene select a group or raise an alert as soon as the editor is
    // constructed.
    model->load();
}

// Call this after the steps whose posted work should show in the picture; work posted later stays
// queued until the next call. window() drains once, after it has made the view.
void SceneEditor::settle() const {
    main->drain();
}

}  // namespace norvane::FeatureGroupDetail::Views::Scenes
