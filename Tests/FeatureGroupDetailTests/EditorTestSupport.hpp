/*
 * Builds the group editor's model on fakes, so that tests can drive it without real displays or an
 * engine. Small builder functions make groups, specs, catalogue entries and live displays; a test
 * puts them into the public fields of the fakes, which the model reads through its interfaces.
 * Editor wires the fakes to a model, and Shown adds a store in memory and loads one group. The
 * fakes here hold no locks, and changing a field notifies nobody, so a test must broadcast a
 * change it wants heard.
 */
#pragma once

// Fakes and builders for the group editor's model tests.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::FeatureGroupDetail::testing {

using namespace norvane::CoreTypes;

// The same n gives the same id whatever it is used for: group(1) and virtualSpec(1) share one.
// Byte 6 carries the UUID version digit 4, so uuid(0xAB) reads
// 00000000-0000-4000-0000-0000000000AB.
inline Uuid uuid(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    bytes[6] = 0x40;
    return Uuid{bytes};
}

inline DisplayGroup group(std::uint8_t n, std::string name) {
    DisplayGroup g;
    g.id = uuid(n);
    g.name = std::move(name);
    // Earlier than the 1000 at which the editor's clock starts, so a time taken from that clock
    // can be told from it.
    g.modifiedAt = Date{100};
    return g;
}

/// A virtual display of the given size and rate, named after its number.
inline VirtualDisplaySpec virtualSpec(std::uint8_t n, std::int64_t width, std::int64_t height,
                                      bool hiDPI = false, double rate = 60,
                                      std::optional<std::string> catalogEntryID = std::nullopt) {
    VirtualDisplaySpec s;
    // Displays of one group need different numbers, since the model's setters pick a display by
    // its id.
    s.id = uuid(n);
    s.name = "Display " + std::to_string(n);
    s.catalogEntryID = std::move(catalogEntryID);
    s.pixelWidth = width;
    s.pixelHeight = height;
    s.hiDPI = hiDPI;
    s.refreshRate = rate;
    return s;
}

inline CatalogEntry catalogEntry(std::string id, std::int64_t width, std::int64_t height,
                                 bool hiDPI, std::vector<double> rates = {60}) {
    CatalogEntry e;
    e.id = std::move(id);
    // Copied from the field, as the parameter has been moved from by now.
    e.name = e.id;
    e.pixelWidth = width;
    e.pixelHeight = height;
    e.hiDPI = hiDPI;
    e.refreshRates = std::move(rates);
    return e;
}

/// A connected display the app did not make, known by its ColorSync id.
inline LiveDisplay connectedMonitor(std::uint32_t id, std::string colorSync, bool builtin = false) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical(std::move(colorSync));
    // Must not be the vendor number of the app's own virtual displays, which get no connected row.
    d.vendorNumber = 610;
    d.isBuiltin = builtin;
    return d;
}

/// A configuration store in memory; every call can be made to fail once.
class FakeStore final : public ConfigStoring {
public:
    Config config;
    // A set error is thrown by each load until the test clears it; saveError does the same for
    // saves.
    std::optional<PersistenceError> loadError;
    std::optional<PersistenceError> saveError;
    int loads = 0;
    int saves = 0;

    ConfigLoadOutcome load() override {
        ++loads;
        if (loadError) {
            throw *loadError;
        }
        return ConfigLoadOutcome{config, std::nullopt, false};
    }
    void save(const Config& c) override {
        ++saves;
        // A failed save still counts in saves but leaves config as it was.
        if (saveError) {
            throw *saveError;
        }
        config = c;
    }
};

/// An engine that only reports a state.
class FakeEngine : public GroupActivating {
public:
    // What currentState returns. Setting it sends nothing; subscribers hear only what a test
    // broadcasts on states.
    GroupEngineState current;
    Broadcaster<GroupEngineState> states;

    Subscription<GroupEngineState> state() override { return states.subscribe(); }
    GroupEngineState currentState() const override { return current; }
    void activate(const DisplayGroup&) override {}
    void deactivate() override {}
    DisplayGroup captureCurrent(const DisplayGroup& g) override { return g; }
    bool panicRestore() override { return true; }
    void refreshProtection(const DisplayGroup&) override {}
};

// Displays as the test sets them, with errors to throw in place of the snapshot or the modes.
// Layouts handed to apply are dropped, so the topology stays as it was.
class FakeDisplays final : public DisplayProviding {
public:
    DisplayTopology topology;
    std::optional<DisplayError> error;
    Broadcaster<DisplayTopology> changed;

    DisplayTopology snapshot() override {
        if (error) {
            throw *error;
        }
        return topology;
    }
    std::map<std::uint32_t, std::vector<DisplayModeInfo>> modes;
    std::optional<DisplayError> modesError;

    Subscription<DisplayTopology> changes() override { return changed.subscribe(); }
    std::vector<DisplayModeInfo> availableModes(std::uint32_t displayID) override {
        if (modesError) {
            throw *modesError;
        }
        // An id with no entry gets an empty list, which the lookup also adds to modes.
        return modes[displayID];
    }
    void apply(const LayoutPlan&, std::stop_token) override {}
};

// A monitor service for tests that don't look at monitor controls: capabilities are the default
// ones, reads give 0 and writes go nowhere.
class FakeDDC final : public DDCControlling {
public:
    DDCCapabilities capabilities(std::uint32_t) override { return {}; }
    std::int64_t read(DDCControl, std::uint32_t) override { return 0; }
    void write(DDCControl, std::int64_t, std::uint32_t) override {}
    void setSoftwareBrightness(double, std::uint32_t) override {}
};

/// The real configuration store in a temporary folder; its writes can be
/// made to fail.
class FolderStore final : public ConfigStoring {
public:
    // Declared before real, which is built on its path and is destroyed before the folder.
    norvane::testing::TempFolder folder;
    Persistence::ConfigStore real{folder.path()};
    std::optional<PersistenceError> saveError;
    int saves = 0;

    ConfigLoadOutcome load() override { return real.load(); }
    void save(const Config& c) override {
        ++saves;
        // Thrown before the real store is reached, so the file keeps its last contents.
        if (saveError) {
            throw *saveError;
        }
        real.save(c);
    }
    /// What the file holds now.
    Config stored() { return real.load().config; }
};

/// A catalogue of the entries given; it can be made unreadable.
class FakeCatalog final : public CatalogProviding {
public:
    std::vector<CatalogEntry> list;
    std::optional<CatalogError> error;

    // Only this call heeds error. A search ignores both the error and its query and returns the
    // whole list.
    std::vector<CatalogEntry> entries() const override {
        if (error) {
            throw *error;
        }
        return list;
    }
    std::vector<CatalogEntry> search(std::string_view) const override { return list; }
    VirtualDisplaySpec spec(const CatalogEntry&, const std::optional<std::string>&) const override {
        return {};
    }
};

/// The screens of the application framework, as a list.
class FakeScreens final : public Platform::ScreenServices {
public:
    std::vector<Platform::Screen> list;
    std::vector<Platform::Screen> screens() const override { return list; }
};

/// A model over fakes (or over any store), on a manual main queue and an
/// inline executor.
struct Editor {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(Date{1000});
    int groupsChanged = 0;
    std::shared_ptr<GroupDetailViewModel> model;

    // Doesn't load: the caller fills the fakes and then calls load. The callback holds this, so an
    // Editor must stay where it was built; a copy would share the model, which would still count
    // into the first one's groupsChanged.
    explicit Editor(std::shared_ptr<ConfigStoring> store) {
        model = GroupDetailViewModel::make({.engine = engine,
                                            .store = std::move(store),
                                            .catalog = catalog,
                                            .ddc = std::make_shared<FakeDDC>(),
                                            .displays = displays,
                                            .screens = screens,
                                            .mainQueue = main,
                                            .executor = inlineExecutor(),
                                            .wallClock = clock,
                                            .onGroupsChanged = [this] { ++groupsChanged; }});
    }
};

/// The editor over a store in memory, showing one saved group.
struct Shown {
    // Declared before editor, whose initialiser takes it.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    Editor editor{store};
    GroupDetailViewModel& m() { return *editor.model; }

    void show(DisplayGroup g) {
        // Set directly, not through save, so saves counts only what the model writes.
        store->config.groups = {std::move(g)};
        m().load();
    }
};

}  // namespace norvane::FeatureGroupDetail::testing
