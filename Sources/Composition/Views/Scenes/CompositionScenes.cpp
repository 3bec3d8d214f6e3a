// The launch offers' alerts, the group editor's window as the app composes
// it, the settings window over models in memory, and the support bundle's
// folder panel.

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>
#include <memory>

#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/Launch/LaunchOffers.hpp"
#include "Composition/SettingsWindow/SettingsWindowModel.hpp"
#include "Composition/Views/Editor/GroupEditorContent.hpp"
#include "Composition/Views/LaunchOfferAlerts.hpp"
#include "Composition/Views/Settings/DirectoryPanel.hpp"
#include "Composition/Views/Settings/SettingsView.hpp"
#include "Composition/Views/WindowPresenter.hpp"
#include "CoreTypes/Protocols/MemoryConfigStore.hpp"
#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureGroupDetail/Views/Scenes/SceneEditor.hpp"
#include "Updates/UpdateProviders.hpp"

namespace norvane::Composition::Views {

namespace {

using CoreTypes::LocalizableText;

/// A provider that could check, without checking.
struct SceneUpdates final : CoreTypes::UpdateProviding {
    [[nodiscard]] bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}
};

/// A cloud store in memory that is always usable.
class SceneCloud final : public Persistence::UbiquitousStore {
public:
    Persistence::CloudSyncAvailability availability() override {
        return Persistence::CloudSyncAvailability::available();
    }
    [[nodiscard]] std::string didChangeNotificationName() const override { return "SceneCloud"; }
    [[nodiscard]] std::optional<Platform::Bytes> data(std::string_view key) const override {
        const auto it = values_.find(std::string(key));
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }
    void set(Platform::Bytes data, std::string_view key) override {
        values_[std::string(key)] = std::move(data);
    }
    void synchronize() override {}

private:
    std::map<std::string, Platform::Bytes> values_;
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
    bool advanced = false;
    /// With the library shared through this cloud store, after one pass at
    /// 08:34:56 UTC; none: sharing off.
    std::function<std::shared_ptr<Persistence::UbiquitousStore>()> cloud{};
    /// How many backups the scene's own folder holds, a day apart.
    int backups = 0;
    /// Changes the model before the window is drawn.
    std::function<void(SettingsWindowModel&)> prepareModel = [](SettingsWindowModel&) {};
};

/// Keeps the window's model and its collaborators for as long as the window.
class ModelKeeper final : public QObject {
public:
    ModelKeeper(std::shared_ptr<SettingsWindowModel> model, std::unique_ptr<QTemporaryDir> folder,
                QObject* parent)
        : QObject(parent), model_(std::move(model)), folder_(std::move(folder)) {}

private:
    std::shared_ptr<SettingsWindowModel> model_;
    std::unique_ptr<QTemporaryDir> folder_;
};

QWidget* settingsWindow(const SettingsScene& scene) {
    auto settings =
        std::make_shared<SettingsStore>(scene.store, std::make_shared<SettingsSnapshot>());
    settings->reload();
    auto status = std::make_shared<AppStatus>();
    scene.prepare(*settings, *status);
    // The backups live in a folder of the scene's own, gone with its window,
    // where the app would stage its files: Qt's own choice takes TMPDIR as
    // it is, and with a TMPDIR that names no folder it would make none.
    const std::filesystem::path temporary =
        CoreTypes::findTemporaryFolder().path.value_or("/tmp") / "norvane-scene-XXXXXX";
    auto folder = std::make_unique<QTemporaryDir>(QString::fromStdString(temporary.string()));
    const std::filesystem::path folderPath = std::filesystem::path(folder->path().toStdString());
    auto takenAt = std::make_shared<CoreTypes::ManualWallClock>(
        CoreTypes::Date::fromUnixSeconds(1765615496));  // 2025-12-13 08:44:56 UTC
    Persistence::ConfigBackupStore backups(folderPath / "Backups",
                                           [takenAt] { return takenAt->now(); });
    for (int i = 0; i < scene.backups; ++i) {
        CoreTypes::Config config;
        config.groups.resize(static_cast<std::size_t>(i % 4 + 1));
        (void)backups.take(config);
        takenAt->advance(86400);
    }
    auto mainQueue = std::make_shared<CoreTypes::ManualMainQueue>();
    auto model = SettingsWindowModel::make(
        {.settings = settings,
         .status = status,
         .diagnostics = nullptr,
         .updates = scene.updates,
         .version = scene.version,
         .backups = backups,
         .sync = nullptr,
         .configStore = scene.store,
         .chooseDirectory = [] { return std::nullopt; }},
        {.mainQueue = mainQueue,
         .executor = [](const std::function<void()>& work) { work(); },
         .wallClock =
             std::make_shared<CoreTypes::ManualWallClock>(CoreTypes::Date::fromUnixSeconds(0)),
         .utcOffsetSeconds = 0});
    // The backups listed before the window is drawn, as after an earlier opening.
    model->refreshBackups();
    mainQueue->drain();
    SettingsView* view = nullptr;
    auto window = WindowPresenter::makeWindow(WindowPresenting::settingsTitle().resolved(),
                                              WindowPresenting::kSettingsSize, false,
                                              [&] { return view = new SettingsView(model); });
    new ModelKeeper(model, std::move(folder), window.get());
    if (scene.cloud) {
        settings->set(&CoreTypes::AppSettings::syncGroupsToICloud, true);
        auto queue = std::make_shared<CoreTypes::ManualMainQueue>();
        auto center = std::make_shared<Platform::NotificationCenter>();
        auto coordinator =
            std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
                .local = scene.store,
                .cloud = std::make_shared<Persistence::CloudConfigStore>(scene.cloud(), center),
                .backups = Persistence::ConfigBackupStore(folderPath / "Merged"),
                .isEnabled = [] { return true; },
                .didMerge = [] {},
                .mainQueue = queue,
                .notifications = center,
                .wallClock = std::make_shared<CoreTypes::ManualWallClock>(
                    CoreTypes::Date::fromUnixSeconds(1765614896))});  // 2025-12-13 08:34:56 UTC
        model->attach(coordinator);
        model->syncNow();
        queue->drain();
    }
    scene.prepareModel(*model);
    if (scene.advanced) {
        model->selectedTab.set(SettingsTab::advanced);
    }
    QScrollArea* area = scene.advanced ? view->advancedArea() : view->general()->scrollArea();
    if (scene.wholeHeight) {
        // As tall as the tab's content, so that every row shows at once and
        // nothing is left to scroll. A tab page takes its size only when shown.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window->show();
        QApplication::processEvents();
        const int content = area->widget()->heightForWidth(area->viewport()->width());
        window->setFixedHeight(window->height() + content - area->viewport()->height());
    }
    if (scene.scrolledToEnd) {
        window->show();
        QApplication::processEvents();
        QScrollBar* bar = area->verticalScrollBar();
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
    registry.add("window-groups", [] {
        // The window as the app opens it: the editor with its canvas, recorder
        // and picker installed.
        const FeatureGroupDetail::Views::Scenes::SceneEditor editor(
            FeatureGroupDetail::Views::Scenes::fourGroups());
        auto made = WindowPresenter::makeWindow(
            WindowPresenting::groupsTitle().resolved(), WindowPresenting::kGroupsSize, true,
            [&] { return groupEditorContent(editor.model, editor.catalog, editor.displays); });
        editor.settle();
        // What the model posts while the picture is taken holds the model;
        // run it once the window is gone, so the two let go of each other.
        QObject::connect(made.get(), &QObject::destroyed, [main = editor.main] { main->drain(); });
        return made.release();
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
    registry.add("export-folder-panel", [] { return makeDirectoryPanel().release(); });
    registry.add("settings-advanced", [] {
        SettingsScene scene;
        scene.advanced = true;
        scene.backups = 3;
        scene.cloud = [] { return std::make_shared<SceneCloud>(); };
        scene.prepareModel = [](SettingsWindowModel& model) {
            model.backupOutcome.set(SettingsOutcomeText::backedUp());
            model.exportOutcome.set(
                SettingsOutcomeText::exportSaved("Norvane-Diagnostics-2026-12-13-083456.zip"));
        };
        return settingsWindow(scene);
    });
    registry.add("settings-advanced-unavailable", [] {
        SettingsScene scene;
        scene.advanced = true;
        scene.backups = 1;
        scene.cloud = [] { return std::make_shared<Persistence::SystemUbiquitousStore>(); };
        return settingsWindow(scene);
    });
    registry.add("settings-advanced-sharing-off", [] {
        SettingsScene scene;
        scene.advanced = true;
        scene.prepare = [](SettingsStore& settings, AppStatus& status) {
            settings.set(&CoreTypes::AppSettings::syncGroupsToICloud, false);
            status.isCLIAvailable.set(true);
        };
        return settingsWindow(scene);
    });
    registry.add("settings-advanced-exporting", [] {
        SettingsScene scene;
        scene.advanced = true;
        scene.backups = 2;
        scene.prepareModel = [](SettingsWindowModel& model) { model.isExporting.set(true); };
        scene.scrolledToEnd = true;
        return settingsWindow(scene);
    });
    // A Backups folder whose permissions took away reading it: the list says
    // why in place of "No backups yet", beside a Back Up Now that failed.
    registry.add("settings-advanced-backups-unreadable", [] {
        SettingsScene scene;
        scene.advanced = true;
        scene.prepareModel = [](SettingsWindowModel& model) {
            const std::string folder = "/home/ann/Library/Application Support/Norvane/Backups";
            model.backupOutcome.set(
                SettingsOutcomeText::failed(CoreTypes::PersistenceError::writeFailed(
                    "could not create .config-backup.tmp-5D75AB16-BB6A-4FFD-AA76-8F0131B93FF5: "
                    "Permission denied")));
            model.backupListFailure.set(
                SettingsOutcomeText::listFailed(CoreTypes::PersistenceError::unreadable(
                    "could not look in " + folder + ": Permission denied")));
            model.listedBackups.set(std::vector<Persistence::ConfigBackup>{});
        };
        return settingsWindow(scene);
    });
    registry.add("settings-advanced-full", [] {
        SettingsScene scene;
        scene.advanced = true;
        scene.wholeHeight = true;
        scene.backups = 7;
        scene.store = std::make_shared<FullDiskStore>();
        scene.prepare = [](SettingsStore& settings, AppStatus& status) {
            settings.set(&CoreTypes::AppSettings::launchAtLogin, true);
            status.virtualDisplayAvailability.set(
                CoreTypes::VirtualDisplayAvailability::unavailable(
                    "Virtual displays need a graphics driver that can make them."));
        };
        scene.prepareModel = [](SettingsWindowModel& model) {
            model.backupOutcome.set(SettingsOutcomeText::backedUp());
            model.exportOutcome.set(
                SettingsOutcomeText::exportSaved("Norvane-Diagnostics-2026-12-13-083456.zip"));
        };
        return settingsWindow(scene);
    });
}

}  // namespace norvane::Composition::Views
