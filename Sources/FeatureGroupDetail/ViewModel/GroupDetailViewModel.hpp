#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
#include "FeatureGroupDetail/Model/DDCControlKey.hpp"
#include "FeatureGroupDetail/Model/GroupDetailAlert.hpp"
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
    /// failed, for Try Again; a new alert discards the one before.
    void raise(GroupDetailAlert alert, std::function<void()> replay = nullptr);
    /// Try Again: clears the alert and repeats what failed. Repeats nothing
    /// for an alert that is not retryable.
    void retryFailedAction(Completion done = nullptr);

    // MARK: Saving

    /// What one write does to the configuration as it is stored now: it
    /// changes only what it is about. Throws PersistenceError to refuse.
    using ConfigChange = std::function<void(CoreTypes::Config& stored)>;

    /// Puts the draft into the stored groups, keeps "apply when the app
    /// opens" on one group at most, stamps what changed and writes.
    void saveDraft();
    /// Throws the draft's edits away.
    void revertDraft();
    /// The one write path: reads the stored configuration afresh, applies
    /// `change` to it and writes it, so that what others wrote since the
    /// last load survives. On success the model's copies become the written
    /// values; on failure nothing is written and a `saveFailed` alert whose
    /// Try Again repeats this write is raised. True when written.
    bool persist(const ConfigChange& change, std::function<void()> replay);

protected:
    explicit GroupDetailViewModel(Dependencies dependencies);

    void apply(const CoreTypes::Config& config);
    /// Writes `edited` into its stored group, as a save of that draft does.
    void saveGroup(const CoreTypes::DisplayGroup& edited);
    [[nodiscard]] CoreTypes::Date stamp() const;

    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    std::shared_ptr<const CoreTypes::CatalogProviding> catalog_;
    std::shared_ptr<CoreTypes::DDCControlling> ddc_;
    std::shared_ptr<CoreTypes::DisplayProviding> displays_;
    std::shared_ptr<const Platform::ScreenServices> screens_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    CoreTypes::Executor executor_;
    std::shared_ptr<const CoreTypes::WallClock> wallClock_;

private:
    /// Repeats the write behind the current alert; dropped whenever the
    /// alert changes other than through `raise`.
    std::function<void()> replay_;
    bool raising_ = false;
    CoreTypes::Connection alertWatch_;
};

}  // namespace norvane::FeatureGroupDetail
