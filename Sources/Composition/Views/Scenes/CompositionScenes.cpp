// The launch offers' alerts, the two windows as the presenter makes them
// with the placeholder the app shows until their views are built, and the
// settings window over models in memory.

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>
#include <memory>

#include "Composition/Launch/LaunchOffers.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "Composition/Views/LaunchOfferAlerts.hpp"
#include "Composition/Views/PlaceholderWindow.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypes/Protocols/MemoryConfigStore.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "Updates/UpdateProviders.hpp"

namespace norvane::Composition::Views {

namespace {

using CoreTypes::LocalizableText;

QWidget* window(const LocalizableText& title, CoreTypes::Size size, bool isResizable,
                std::string_view symbol) {
    auto made = WindowPresenter::makeWindow(title.resolved(), size, isResizable, [&] {
        return placeholderContent(title, std::string(symbol));
    });
    return made.release();
}

/// A provider that could check, without checking.
struct SceneUpdates final : CoreTypes::UpdateProviding {
    [[nodiscard]] bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}
};

/// A store whose every save fails as a full disk does.
class FullDiskStore final : public CoreTypes::ConfigStoring {
public:
    CoreTypes::ConfigLoadOutcome load() override {
        return {CoreTypes::Config{}, std::nullopt, false};
    }
    void save(const CoreTypes::Config&) override {
        throw CoreTypes::PersistenceError::writeFailed("disk full");
    }
};

struct SettingsScene {
    std::shared_ptr<CoreTypes::ConfigStoring> store =
        std::make_shared<CoreTypes::MemoryConfigStore>(CoreTypes::Config{});
    std::shared_ptr<CoreTypes::UpdateProviding> updates = std::make_shared<SceneUpdates>();
    std::optional<std::string> version = "1.4.2";
    /// Changes the settings and the status before the window is drawn.
    std::function<void(SettingsStore&, AppStatus&)> prepare = [](SettingsStore&, AppStatus& s) {
        s.isCLIAvailable.set(true);
    };
    bool wholeHeight = false;
    /// Scrolled to the end of the tab, where the problems are.
    bool scrolledToEnd = false;
};

/// Keeps the window's model and its collaborators for as long as the window.
class ModelKeeper final : public QObject {
public:
    ModelKeeper(std::shared_ptr<SettingsWindowModel> model, QObject* parent)
        : QObject(parent), model_(std::move(model)) {}

private:
    std::shared_ptr<SettingsWindowModel> model_;
};

QWidget* settingsWindow(const SettingsScene& scene) {
    auto settings =
        std::make_shared<SettingsStore>(scene.store, std::make_shared<SettingsSnapshot>());
    settings->reload();
    auto status = std::make_shared<AppStatus>();
    scene.prepare(*settings, *status);
    auto model = SettingsWindowModel::make(
        {.settings = settings,
         .status = status,
         .diagnostics = nullptr,
         .updates = scene.updates,
         .version = scene.version,
         .backups = std::nullopt,
         .sync = nullptr,
         .configStore = scene.store,
         .chooseDirectory = [] { return std::nullopt; }},
        {.mainQueue = std::make_shared<CoreTypes::ManualMainQueue>(),
         .executor = [](const std::function<void()>& work) { work(); },
         .wallClock =
             std::make_shared<CoreTypes::ManualWallClock>(CoreTypes::Date::fromUnixSeconds(0)),
         .utcOffsetSeconds = 0});
    SettingsView* view = nullptr;
    auto window = WindowPresenter::makeWindow(WindowPresenting::settingsTitle().resolved(),
                                              WindowPresenting::kSettingsSize, false,
                                              [&] { return view = new SettingsView(model); });
    new ModelKeeper(model, window.get());
    if (scene.wholeHeight) {
        // As tall as the tab's content, so that every row shows at once and
        // nothing is left to scroll. A tab page takes its size only when shown.
        QScrollArea* area = view->general()->scrollArea();
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window->show();
        QApplication::processEvents();
        const int content = area->widget()->heightForWidth(area->viewport()->width());
        window->setFixedHeight(window->height() + content - area->viewport()->height());
    }
    if (scene.scrolledToEnd) {
        window->show();
        QApplication::processEvents();
        QScrollBar* bar = view->general()->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    return window.release();
}

}  // namespace

void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("offer-open-at-login",
                 [] { return LaunchOfferAlerts::makeAlert(LaunchAtLoginOffer::alertTexts()); });
    registry.add("offer-login-window-service", [] {
        return LaunchOfferAlerts::makeAlert(LoginWindowServiceOffer::alertTexts());
    });
    registry.add("window-settings", [] {
        return window(WindowPresenting::settingsTitle(), WindowPresenting::kSettingsSize, false,
                      DesignSystem::NVIcons::settings);
    });
    registry.add("window-groups", [] {
        return window(WindowPresenting::groupsTitle(), WindowPresenting::kGroupsSize, true,
                      DesignSystem::NVIcons::group);
    });
    registry.add("settings-general", [] { return settingsWindow({}); });
    registry.add("settings-general-minimal", [] {
        SettingsScene scene;
        scene.version.reset();
        scene.updates = std::make_shared<Updates::NoUpdateProvider>();
        return settingsWindow(scene);
    });
    registry.add("settings-general-problems", [] {
        SettingsScene scene;
        scene.store = std::make_shared<FullDiskStore>();
        scene.prepare = [](SettingsStore& settings, AppStatus& status) {
            settings.set(&CoreTypes::AppSettings::launchAtLogin, true);
            status.virtualDisplayAvailability.set(
                CoreTypes::VirtualDisplayAvailability::unavailable(
                    "Virtual displays need a graphics driver that can make them, and the one in "
                    "use "
                    "cannot. Update the driver or use a physical display instead."));
        };
        scene.scrolledToEnd = true;
        return settingsWindow(scene);
    });
    registry.add("settings-general-full", [] {
        SettingsScene scene;
        scene.wholeHeight = true;
        return settingsWindow(scene);
    });
}

}  // namespace norvane::Composition::Views
