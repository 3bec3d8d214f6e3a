#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/DDCCapabilities.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Protocols/CatalogProviding.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/DDCControlling.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Support/Executor.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "FeatureGroupDetail/Model/Binding.hpp"
#include "FeatureGroupDetail/Model/BrightnessSupport.hpp"
#include "FeatureGroupDetail/Model/DDCControlKey.hpp"
#include "FeatureGroupDetail/Model/DisplayRow.hpp"
#include "FeatureGroupDetail/Model/ExtraDockDisplayOption.hpp"
#include "FeatureGroupDetail/Model/GroupDetailAlert.hpp"
#include "FeatureGroupDetail/Model/ResolutionOption.hpp"
#include "FeatureGroupDetail/ViewModel/ObservationTask.hpp"
#include "Platform/Screens/ScreenServices.hpp"

namespace norvane::FeatureGroupDetail {

/// The one model behind the group editor: the saved groups, the selection
/// and an editable draft of the selected group, the engine's state, the live
/// displays, monitor controls and the one alert. Edits change the draft;
/// only a save (and the operations that persist at once) writes the file.
///
/// Confined to the main thread and owned by a shared_ptr: commands hold the
/// model until they end, observers hold it weakly.
class GroupDetailViewModel : public std::enable_shared_from_this<GroupDetailViewModel> {
public:
    using Completion = std::function<void()>;

    struct Dependencies {
        std::shared_ptr<CoreTypes::GroupActivating> engine;
        std::shared_ptr<CoreTypes::ConfigStoring> store;
        std::shared_ptr<const CoreTypes::CatalogProviding> catalog;
        std::shared_ptr<CoreTypes::DDCControlling> ddc;
        std::shared_ptr<CoreTypes::DisplayProviding> displays;
        std::shared_ptr<const Platform::ScreenServices> screens;
        std::shared_ptr<CoreTypes::MainQueue> mainQueue;
        /// Where blocking engine and monitor calls run.
        CoreTypes::Executor executor;
        std::shared_ptr<const CoreTypes::WallClock> wallClock;
        std::function<void()> onGroupsChanged;
    };

    /// An empty model: nothing is read until `load()`.
    static std::shared_ptr<GroupDetailViewModel> make(Dependencies dependencies);
    virtual ~GroupDetailViewModel() = default;
    GroupDetailViewModel(const GroupDetailViewModel&) = delete;
    GroupDetailViewModel& operator=(const GroupDetailViewModel&) = delete;

    // MARK: Observed state

    CoreTypes::Property<std::vector<CoreTypes::DisplayGroup>> groups;
    CoreTypes::Property<std::optional<CoreTypes::Uuid>> selectedGroupID;
    CoreTypes::Property<std::optional<CoreTypes::DisplayGroup>> draft;
    CoreTypes::Property<CoreTypes::GroupEngineState> engineState;
    CoreTypes::Property<CoreTypes::DisplayTopology> topology;
    CoreTypes::Property<std::map<std::uint32_t, CoreTypes::DDCCapabilities>> capabilities;
    CoreTypes::Property<std::map<DDCControlKey, int>> controlValues;
    /// Set through `raise` or `dismissAlert`, so that a replayable write is
    /// remembered with its alert.
    CoreTypes::Property<std::optional<GroupDetailAlert>> alert;
    CoreTypes::Property<std::optional<CoreTypes::Uuid>> renamingDisplayID;
    CoreTypes::Property<bool> isRenamingGroup{false};
    CoreTypes::Property<std::optional<CoreTypes::DisplayGroup>> persistedSelection;
    CoreTypes::Property<std::optional<CoreTypes::Uuid>> persistedActiveGroupID;
    CoreTypes::Property<CoreTypes::AppSettings> settings;
    CoreTypes::Property<std::map<CoreTypes::Uuid, CoreTypes::Date>> deletedGroups;

    /// Called after a save, create, duplicate or delete has been written.
    std::function<void()> onGroupsChanged;

    // MARK: Derived

    /// The draft differs from its saved copy.
    [[nodiscard]] bool isDirty() const;
    /// The engine is in the middle of a switch.
    [[nodiscard]] bool isBusy() const;
    /// The group the engine reports active; none while switching.
    [[nodiscard]] std::optional<CoreTypes::Uuid> activeGroupID() const;
    [[nodiscard]] bool isSelectedGroupActive() const;

    // MARK: Loading and selection

    /// Reads the configuration and applies it, then the engine's state and
    /// the live displays. A failed read keeps what the model held.
    void load();
    /// Selects a group and makes its saved copy the draft; unsaved edits of
    /// the previous draft are dropped.
    void selectGroup(std::optional<CoreTypes::Uuid> id);
    /// Reads the live displays; a failure keeps the old ones and raises a
    /// warning.
    void refreshTopology();

    // MARK: Alerts

    void dismissAlert();
    /// Shows `alert` in place of any other. `replay` repeats the write that
    /// failed, for Try Again; a new alert discards the one before. `about`
    /// names the group the failure concerns, when it concerns one.
    void raise(GroupDetailAlert alert, std::function<void()> replay = nullptr,
               std::optional<CoreTypes::Uuid> about = std::nullopt);
    /// Try Again: clears the alert and repeats what failed, as its kind says.
    /// An alert about a group that is no longer selected is only removed.
    /// `done` runs on the main thread once the repeat has ended.
    void retryFailedAction(Completion done = nullptr);

    // MARK: Engine actions

    // Each returns at once: the engine works on the executor, and the action
    // ends on the main thread by reading the engine's state and the live
    // displays again, then runs `done`. Failures become the alert.

    /// Switches to the draft, unsaved edits included. Does nothing without a
    /// draft or while a switch is in progress.
    void activateSelected(Completion done = nullptr);
    /// Switches the active group off. Does nothing while a switch is in
    /// progress.
    void deactivateActive(Completion done = nullptr);
    /// Captures the live arrangement into the draft and saves it. Does
    /// nothing without a draft or while a switch is in progress; a result
    /// for a group that is no longer selected is dropped.
    void captureCurrentLayout(Completion done = nullptr);

    // MARK: Observation

    /// Follows the engine's states and the display topology (probing the
    /// monitors of each new topology before taking the next) until
    /// `stopObserving` or the model's end. Replaces running observation.
    void startObserving();
    void stopObserving();
    /// The engine-state task first, then the topology task; empty while not
    /// observing.
    [[nodiscard]] const std::vector<std::unique_ptr<ObservationTask>>& observationTasks() const {
        return observationTasks_;
    }

    // MARK: Hardware controls

    /// The controls read after a probe, in reading order.
    static const std::vector<CoreTypes::DDCControl>& adjustableControls();

    [[nodiscard]] bool supports(CoreTypes::DDCControl control, std::uint32_t displayID) const;
    [[nodiscard]] bool isProbed(std::uint32_t displayID) const;
    [[nodiscard]] std::optional<int> value(CoreTypes::DDCControl control,
                                           std::uint32_t displayID) const;
    /// Hardware brightness wins over the gamma fallback.
    [[nodiscard]] BrightnessSupport brightnessSupport(std::uint32_t displayID) const;

    /// Probes every display of the topology as it is now, one after the
    /// other.
    void refreshCapabilities(Completion done = nullptr);
    /// Probes one display, then reads its supported adjustable controls in
    /// order. A failed read is silent and keeps the earlier value.
    void refreshCapabilities(std::uint32_t displayID, Completion done = nullptr);
    /// By DDC/CI when the display has it, else through the gamma table;
    /// nothing when neither works or the display is not probed yet.
    void setBrightness(int value, std::uint32_t displayID, Completion done = nullptr);
    /// Only a control the display supports; never falls back to gamma.
    void setControl(CoreTypes::DDCControl control, int value, std::uint32_t displayID,
                    Completion done = nullptr);

    // MARK: Saving

    /// What one write does to the configuration as it is stored now: it
    /// changes only what it is about. Throws PersistenceError to refuse.
    using ConfigChange = std::function<void(CoreTypes::Config& stored)>;

    /// Puts what the draft changed since it was taken into the stored group
    /// (fields it left alone keep what is stored now), keeps "apply when the
    /// app opens" on one group at most, stamps what changed and writes.
    void saveDraft();
    /// Throws the draft's edits away.
    void revertDraft();
    /// The one write path: applies `change` to the stored configuration in
    /// one update of the store, so that what others wrote since the last
    /// load, or write meanwhile, survives; writes nothing when `change`
    /// leaves it as it is. On success the model's copies become the written
    /// values; on failure nothing is written and a `saveFailed` alert whose
    /// Try Again repeats this write is raised. True when written.
    bool persist(const ConfigChange& change, std::function<void()> replay);

    // MARK: Group lifecycle (written at once)

    /// Makes a group of the one display, writes it, selects it and opens its
    /// name for editing.
    void createGroup(const CoreTypes::VirtualDisplaySpec& spec);
    /// Copies the saved group (never the draft) with new ids, writes and
    /// selects the copy.
    void duplicateGroup(const CoreTypes::Uuid& id);
    /// Removes every group with the id and leaves a tombstone. Refused while
    /// the engine is switching to the group or has it active.
    void deleteGroup(const CoreTypes::Uuid& id);
    /// Takes the groups at `sources` out, keeping their order, and puts them
    /// before the group that stood at `destination` (at the end when it equals
    /// the count). Offsets out of range leave everything as it is.
    void moveGroups(const std::set<std::size_t>& sources, std::size_t destination);

    // MARK: Virtual displays of the draft (written on save)

    void addDisplay(const CoreTypes::VirtualDisplaySpec& spec);
    void duplicateDisplay(const CoreTypes::Uuid& specID);
    void removeDisplay(const CoreTypes::Uuid& specID);

    /// The trimmed base, or the first of "base 2", "base 3", ... that no
    /// taken name equals (case-sensitive, canonically equivalent).
    static std::string uniqueName(std::string_view base, const std::vector<std::string>& taken);
    /// Right of the group's laid-out virtual displays, at y 0; (0, 0) when
    /// none is laid out. A quarter-turned display counts with its height.
    static CoreTypes::Point freePosition(const CoreTypes::DisplayGroup& group);

    // MARK: Display rows

    /// The draft's virtual displays, then (when it includes them) every
    /// connected display that is not one of ours.
    [[nodiscard]] std::vector<DisplayRow> displayRows() const;
    /// Fewer than two rows.
    [[nodiscard]] bool hasNothingToArrange() const;
    /// The live display made for this virtual display, found by its serial number.
    [[nodiscard]] std::optional<CoreTypes::LiveDisplay> liveDisplay(
        const CoreTypes::VirtualDisplaySpec& spec) const;
    /// The HDR headroom of the display's screen, when above 1.
    [[nodiscard]] std::optional<double> headroom(std::uint32_t displayID) const;

    // MARK: Extra docks

    /// Every connected display from left to right, then the displays the
    /// draft enables that are not connected.
    [[nodiscard]] std::vector<ExtraDockDisplayOption> extraDockDisplayOptions() const;

    // MARK: Group properties (edits of the draft; nothing without one)

    /// The icons a group may take.
    static constexpr std::array<std::string_view, 12> groupSymbols{
        "display",
        "display.2",
        "desktopcomputer",
        "laptopcomputer",
        "laptopcomputer.and.arrow.down",
        "macstudio",
        "rectangle.3.group",
        "rectangle.on.rectangle",
        "square.grid.2x2",
        "briefcase",
        "house",
        "building.2",
    };

    /// Only a name of `groupSymbols`, exactly.
    void setSymbol(std::string_view symbol);
    /// None removes the shortcut; clashes with other groups are not looked for.
    void setHotkey(std::optional<CoreTypes::KeyCombo> hotkey);
    /// That one group keeps it at most is settled when saving.
    void setActivateOnLaunch(bool on);
    void setIncludePhysicalDisplays(bool on);
    void setExtraDockMode(CoreTypes::ExtraDockMode mode);
    /// Any reference, connected or not, whatever the mode.
    void setExtraDockEnabled(bool enabled, const CoreTypes::DisplayRef& ref);
    void setExtraDockHiddenOnNativeDisplay(bool hidden);
    /// The draft's shortcut as the editor shows it; none without one.
    [[nodiscard]] std::optional<std::string> draftHotkeyDescription() const;

    /// Opens the group's name for editing, when there is a draft.
    void beginRenaming();
    /// Opens a virtual display's name for editing; the id is not checked.
    void beginRenamingDisplay(const CoreTypes::Uuid& specID);
    /// The trimmed name; blanks only are ignored. Leaves the rename open.
    void setDisplayName(std::string_view name, const CoreTypes::Uuid& specID);

    // MARK: Canvas bindings (hold the model weakly: empty once it is gone)

    /// The draft's whole layout; a write replaces it as it stands.
    [[nodiscard]] Binding<std::map<CoreTypes::DisplayRef, CoreTypes::Point>> layoutBinding();
    /// The draft's main display; writing none is ignored, a reference goes
    /// through `setMainDisplay`.
    [[nodiscard]] Binding<std::optional<CoreTypes::DisplayRef>> mainDisplayRefBinding();

    // MARK: Display, mode and protection edits (of the draft; unaccepted
    // values are ignored without a word)

    /// A closed range of integers, both ends included.
    struct ClosedRange {
        std::int64_t lowerBound;
        std::int64_t upperBound;
        [[nodiscard]] constexpr bool contains(std::int64_t v) const {
            return lowerBound <= v && v <= upperBound;
        }
    };
    /// Pixels, for width and for height.
    static constexpr ClosedRange pixelSizeBounds{640, 16384};
    /// Degrees.
    static constexpr std::array<std::int64_t, 4> rotations{0, 90, 180, 270};
    /// Hertz: the highest rate a virtual display is created with.
    static constexpr double maximumRefreshRate = 480.0;

    /// Only a display shown as a row: any virtual display of the draft, a
    /// connected one while the group includes them.
    void setMainDisplay(const CoreTypes::DisplayRef& ref);
    /// The trimmed name; blanks only are ignored. Not made unique.
    void renameDraft(std::string_view name);
    /// Physical displays only; clearing the mode clears its protection.
    void setGroupMode(std::optional<CoreTypes::DisplayModeInfo> mode,
                      const CoreTypes::DisplayRef& ref);
    /// Protection needs a group mode on a physical display, or a virtual
    /// display of the draft; removing it always works.
    void setModeProtected(bool isProtected, const CoreTypes::DisplayRef& ref);
    [[nodiscard]] bool canProtectMode(const CoreTypes::DisplayRef& ref) const;

    /// The one path by which a virtual display's description changes. A new
    /// size, HiDPI flag or refresh rate drops the display's group mode.
    void updateSpec(const CoreTypes::Uuid& specID,
                    const std::function<void(CoreTypes::VirtualDisplaySpec&)>& change);
    /// Taken as it is: no bounds, no catalogue limit.
    void setResolution(const ResolutionOption& option, const CoreTypes::Uuid& specID);
    /// Within `pixelSizeBounds` and, for a catalogued display, its size;
    /// odd values are raised by one for HiDPI.
    void setPixelSize(std::int64_t width, std::int64_t height, const CoreTypes::Uuid& specID);
    /// Above 0; capped at `maximumRefreshRate`.
    void setRefreshRate(double hertz, const CoreTypes::Uuid& specID);
    /// The pixel size stays as it is.
    void setHiDPI(bool on, const CoreTypes::Uuid& specID);
    /// One of `rotations`.
    void setRotation(std::int64_t degrees, const CoreTypes::Uuid& specID);
    void setDynamicRange(CoreTypes::DynamicRange range, const CoreTypes::Uuid& specID);

    // MARK: Resolution and refresh choices

    /// The draft's virtual display with the id.
    [[nodiscard]] std::optional<CoreTypes::VirtualDisplaySpec> draftSpec(
        const CoreTypes::Uuid& specID) const;
    /// The catalogue entry the virtual display names; none when it names none, the
    /// catalogue no longer lists it or cannot be read.
    [[nodiscard]] std::optional<CoreTypes::CatalogEntry> catalogEntry(
        const CoreTypes::VirtualDisplaySpec& spec) const;
    /// The sizes derived from the native size, then the current size when
    /// it is none of them.
    [[nodiscard]] std::vector<ResolutionOption> resolutionOptions(
        const CoreTypes::Uuid& specID) const;
    [[nodiscard]] std::optional<ResolutionOption> selectedResolution(
        const CoreTypes::Uuid& specID) const;
    /// Described by hand: without a readable catalogue entry.
    [[nodiscard]] bool isCustomDisplay(const CoreTypes::Uuid& specID) const;
    /// Hertz, highest first: the catalogue's rates, capped at
    /// `maximumRefreshRate`, plus the current one.
    [[nodiscard]] std::vector<double> refreshRateOptions(const CoreTypes::Uuid& specID) const;
    /// The connected display's modes as the provider lists them; empty when
    /// they cannot be read.
    [[nodiscard]] std::vector<CoreTypes::DisplayModeInfo> groupModeOptions(
        std::uint32_t displayID) const;

    /// The screen's name for a live display, else its own or its kind's, as
    /// the editor names a connected display.
    [[nodiscard]] std::string screenName(const CoreTypes::LiveDisplay& live) const;

protected:
    explicit GroupDetailViewModel(Dependencies dependencies);

    /// Try Again for a write: runs `operation` again while the model lives.
    std::function<void()> again(std::function<void(GroupDetailViewModel&)> operation);
    [[nodiscard]] std::optional<Platform::Screen> screen(std::uint32_t displayID) const;
    [[nodiscard]] DisplayRow row(const CoreTypes::VirtualDisplaySpec& spec,
                                 const CoreTypes::DisplayGroup& group) const;
    [[nodiscard]] DisplayRow row(const CoreTypes::LiveDisplay& live,
                                 const CoreTypes::DisplayGroup& group) const;
    [[nodiscard]] std::string rememberedDisplayName(const CoreTypes::DisplayRef& ref) const;
    /// The catalogue's size, else the size last saved, else the draft's own.
    [[nodiscard]] ResolutionOption nativeOption(const CoreTypes::VirtualDisplaySpec& spec) const;
    /// Applies `change` to the draft, when there is one.
    void editDraft(const std::function<void(CoreTypes::DisplayGroup&)>& change);

    void apply(const CoreTypes::Config& config);
    /// Writes `edited` into its stored group, as a save of that draft does:
    /// against `base`, the group the draft was taken from, only the fields
    /// changed since then; without one, the whole group.
    void saveGroup(const CoreTypes::DisplayGroup& edited,
                   const std::optional<CoreTypes::DisplayGroup>& base);
    [[nodiscard]] CoreTypes::Date stamp() const;

    static void complete(const Completion& done) {
        if (done) {
            done();
        }
    }
    /// A continuation run on the main thread with the model.
    using MainStep = std::function<void(GroupDetailViewModel&)>;
    /// Runs `work` on the executor (or on `on`) and the step it returns on
    /// the main thread; the model is held until the step has run.
    void runOffMain(std::function<MainStep()> work);
    void runOffMain(const CoreTypes::Executor& on, std::function<MainStep()> work);
    /// As `runOffMain`, on the lane of monitor writes.
    void runMonitorWrite(std::function<MainStep()> work);
    /// How every engine action ends: the engine's state and the displays are
    /// read again, then `done` runs.
    void endAction(const Completion& done);
    void write(CoreTypes::DDCControl control, int value, std::uint32_t displayID,
               Completion done);
    void writeSoftwareBrightness(int value, std::uint32_t displayID, Completion done);

    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog_;
    std::shared_ptr<CoreTypes::DDCControlling> ddc_;
    std::shared_ptr<CoreTypes::DisplayProviding> displays_;
    std::shared_ptr<const Platform::ScreenServices> screens_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    CoreTypes::Executor executor_;
    /// Monitor writes, one after another in the order they were asked for,
    /// so that a later value is never overtaken by an earlier one.
    CoreTypes::Executor monitorWrites_;
    std::shared_ptr<const CoreTypes::WallClock> wallClock_;

private:
    /// Repeats the write behind the current alert; dropped whenever the
    /// alert changes other than through `raise`.
    std::function<void()> replay_;
    /// The group the current alert is about; dropped with `replay_`.
    std::optional<CoreTypes::Uuid> alertGroup_;
    bool raising_ = false;
    CoreTypes::Connection alertWatch_;
    /// Last, so that the followers stop before anything they touch goes.
    std::vector<std::unique_ptr<ObservationTask>> observationTasks_;
};

}  // namespace norvane::FeatureGroupDetail
