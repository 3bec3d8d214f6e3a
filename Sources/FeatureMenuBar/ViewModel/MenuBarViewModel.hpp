#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/MainQueueFollower.hpp"
#include "CoreTypes/Support/Observable.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarConfirmation.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarContent.hpp"
#include "FeatureMenuBar/ViewModel/MenuBarLabel.hpp"

namespace norvane::FeatureMenuBar {

/// The update entry of the menu.
struct MenuBarUpdateOffer {
    std::function<std::optional<std::string>()> availableVersion;
    std::function<void()> open;
};

/// The model behind the menu-bar item and its menu: its own copy of the
/// configuration, the engine's state as last seen, one error line, and the
/// menu's commands. Main thread only. Make it with `make`: a running command
/// keeps it alive, the state observer does not.
class MenuBarViewModel : public std::enable_shared_from_this<MenuBarViewModel> {
public:
    /// Runs blocking engine work off the main thread.
    using Executor = std::function<void(std::function<void()>)>;
    /// Asks the user; calls the completion on the main thread with true to go
    /// ahead.
    using ConfirmAction =
        std::function<void(const MenuBarConfirmation&, std::function<void(bool)> completion)>;
    using Action = std::function<void()>;

    struct Services {
        std::shared_ptr<CoreTypes::GroupActivating> engine;
        std::shared_ptr<CoreTypes::ConfigStoring> configStore;
        std::shared_ptr<CoreTypes::MainQueue> mainQueue;
        Executor executor;
        std::shared_ptr<const CoreTypes::WallClock> wallClock;
    };

    struct Callbacks {
        ConfirmAction confirm;
        Action openSettings;
        Action quit;
        /// None: the menu has no group-editor entry.
        Action openGroups{};
    };

    /// Reads the engine's present state once, then the configuration.
    static std::shared_ptr<MenuBarViewModel> make(Services services, Callbacks callbacks);
    ~MenuBarViewModel();
    MenuBarViewModel(const MenuBarViewModel&) = delete;
    MenuBarViewModel& operator=(const MenuBarViewModel&) = delete;

    CoreTypes::Property<MenuBarContent> content{MenuBarContent::empty()};
    CoreTypes::Property<MenuBarLabel> label{MenuBarLabel::idle()};

    /// Reads the configuration again; a failure keeps the previous copy.
    void reload();
    /// Follows the engine's states, replacing an earlier observer.
    void start();
    void stop();

    /// These return at once; the engine works off the main thread.
    void activate(const CoreTypes::Uuid& groupID);
    void deactivateAll();
    void captureCurrentLayout();

    void dismissError();

    [[nodiscard]] bool canSleepDisplays() const { return static_cast<bool>(sleepDisplays_); }
    void sleepDisplays();
    [[nodiscard]] bool canOpenGroups() const { return static_cast<bool>(callbacks_.openGroups); }
    void openGroups();
    [[nodiscard]] std::optional<std::string> availableUpdateVersion() const;
    [[nodiscard]] bool canCheckForUpdates() const { return updateOffer_.has_value(); }
    void checkForUpdates();
    void openSettings();
    void quit();

    void attachSleepDisplays(Action action) { sleepDisplays_ = std::move(action); }
    void attachUpdate(MenuBarUpdateOffer offer) { updateOffer_ = std::move(offer); }

private:
    MenuBarViewModel(Services services, Callbacks callbacks);

    void apply(const CoreTypes::GroupEngineState& state);
    void refresh();
    void setError(std::optional<MenuBarError> error);
    /// Asks the user when the settings say so, then runs `proceed`.
    void confirmThen(const MenuBarIntent& intent, std::function<void()> proceed);
    /// Runs `work` on the executor and brings its failure back to the main
    /// thread as the command's error line.
    void runCommand(std::function<void()> work, std::function<void()> onSuccess,
                    std::optional<std::string> groupName);
    void finishCommand(std::optional<CoreTypes::GroupActivationError> failure,
                       const std::optional<std::string>& groupName);
    void persist(CoreTypes::DisplayGroup captured);

    Services services_;
    Callbacks callbacks_;
    Action sleepDisplays_{};
    std::optional<MenuBarUpdateOffer> updateOffer_{};
    CoreTypes::Config config_{};
    CoreTypes::GroupEngineState state_{};
    std::optional<MenuBarError> error_{};
    /// The last state from the stream was `failed`: the resting state the
    /// engine publishes right after it must not wipe that failure's line.
    bool lastStreamStateFailed_ = false;
    CoreTypes::MainQueueFollower<CoreTypes::GroupEngineState> observation_{};
};

}  // namespace norvane::FeatureMenuBar
