#pragma once

#include <QtCore/QPointer>
#include <memory>
#include <set>
#include <string>

#include "ExtraDocks/Panel/DockItemActionHandler.hpp"
#include "ExtraDocks/Panel/DockPanelModel.hpp"
#include "ExtraDocks/Protocols/ExtraDockContracts.hpp"
#include "ExtraDocks/Views/DockGlass.hpp"
#include "ExtraDocks/Views/DockHostingView.hpp"
#include "ExtraDocks/Views/NonActivatingDockPanel.hpp"
#include "Platform/Screens/ScreenServices.hpp"

namespace norvane::ExtraDocks::Views {

/// What every panel needs from the machine.
struct DockPanelEnvironment {
    std::shared_ptr<Platform::Workspace> workspace;
    /// For turning a panel's frame into Qt geometry against the main screen.
    std::shared_ptr<const Platform::ScreenServices> screens;
    /// The default centre (the glass hears of display-option changes there).
    std::shared_ptr<Platform::NotificationCenter> notifications;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue;
};

/// One extra dock panel on one screen: made shown, rebuilt and re-placed on
/// each update, closed once. Main thread only.
class DockPanelController final : public DockPanelControlling,
                                  public std::enable_shared_from_this<DockPanelController> {
public:
    /// Made, updated and shown.
    static std::shared_ptr<DockPanelController> make(
        const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers,
        const DockScreen& screen, DockPanelEnvironment environment);
    ~DockPanelController() override;

    [[nodiscard]] CoreTypes::DisplayRef displayIdentity() const override {
        return model_.displayIdentity();
    }
    void update(const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers,
                const DockScreen& screen) override;
    void close() override;

    /// Null once closed.
    [[nodiscard]] NonActivatingDockPanel* panel() const { return panel_; }
    [[nodiscard]] DockHostingView* hostingView() const;
    [[nodiscard]] const DockPanelModel& model() const { return model_; }
    [[nodiscard]] const std::shared_ptr<DockContextMenuController>& contextMenu() const {
        return contextMenu_;
    }

private:
    explicit DockPanelController(DockPanelEnvironment environment);

    DockPanelEnvironment environment_;
    DockPanelModel model_;
    std::shared_ptr<DockItemActionHandler> actions_;
    std::shared_ptr<DockContextMenuController> contextMenu_;
    QPointer<NonActivatingDockPanel> panel_;
};

/// Makes the panels, over the machine's services.
class DockPanelBuilder final : public DockPanelBuilding {
public:
    explicit DockPanelBuilder(DockPanelEnvironment environment);

    [[nodiscard]] std::shared_ptr<DockPanelControlling> makePanel(
        const DockConfig& config, const std::set<std::string>& runningBundleIdentifiers,
        const DockScreen& screen) override;

private:
    DockPanelEnvironment environment_;
};

}  // namespace norvane::ExtraDocks::Views
