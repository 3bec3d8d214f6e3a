// The menu bar's screenshot scenes: the menu in its main states, the item's
// label, the two confirmations and the brightness display.

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMessageBox>
#include <chrono>
#include <thread>

#include "CoreTypes/Protocols/MemoryConfigStore.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"
#include "FeatureMenuBar/Views/BrightnessOSDPresenter.hpp"
#include "FeatureMenuBar/Views/MenuBarAlertConfirmer.hpp"
#include "FeatureMenuBar/Views/MenuBarLabelView.hpp"
#include "FeatureMenuBar/Views/MenuBarRootView.hpp"

namespace norvane::FeatureMenuBar::Views {

namespace {

using CoreTypes::GroupEngineState;
using DesignSystem::Views::sceneBoard;

/// An engine that rests in one state and does nothing.
class StillEngine final : public CoreTypes::GroupActivating {
public:
    explicit StillEngine(GroupEngineState state) : state_(std::move(state)) {}
    CoreTypes::Subscription<GroupEngineState> state() override { return states_.subscribe(); }
    GroupEngineState currentState() const override { return state_; }
    // The commands leave the state alone; it changes only through announce, so a scene keeps the
    // state it was given.
    void activate(const CoreTypes::DisplayGroup&) override {}
    void deactivate() override {}
    // Hands the group back unchanged, so a capture adds nothing to it.
    CoreTypes::DisplayGroup captureCurrent(const CoreTypes::DisplayGroup& g) override { return g; }
    bool panicRestore() override { return true; }
    void refreshProtection(const CoreTypes::DisplayGroup&) override {}

    /// Tells the subscribers, as the engine does when a switch started
    /// elsewhere fails.
    void announce(const GroupEngineState& state) {
        // Stored before it is broadcast, so a subscriber that asks for currentState in response
        // gets the state it was just told.
        state_ = state;
        states_.broadcast(state);
    }

private:
    GroupEngineState state_;
    CoreTypes::Broadcaster<GroupEngineState> states_;
};

// The two groups the scenes draw on; each scene passes the ones it needs to its own model.
struct Sample {
    CoreTypes::DisplayGroup work;
    CoreTypes::DisplayGroup home;
};

Sample sample() {
    Sample s;
    // The parse result is dereferenced unchecked, so the text must be a valid UUID. The two ids
    // differ in their last digit and must stay distinct, because the engine states name a group by
    // id.
    s.work.id = *CoreTypes::Uuid::parse("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A01");
    s.work.name = "Work";
    s.work.symbol = "desktopcomputer";
    s.home.id = *CoreTypes::Uuid::parse("6F1C1E36-7F0B-4E57-9A40-0D6B0E1C2A02");
    s.home.name = "Home";
    s.home.symbol = "laptopcomputer";
    return s;
}

// Builds a view model over an in-memory configuration and a still engine. The state counts only
// when no engine is passed; otherwise the engine's own state is used and the argument is dropped.
// The queue is handed on as it is, null included.
std::shared_ptr<MenuBarViewModel> model(std::vector<CoreTypes::DisplayGroup> groups,
                                        GroupEngineState state, bool showName = false,
                                        bool withEntries = false,
                                        std::shared_ptr<StillEngine> engine = nullptr,
                                        std::shared_ptr<CoreTypes::MainQueue> queue = nullptr) {
    if (!engine) {
        engine = std::make_shared<StillEngine>(std::move(state));
    }
    CoreTypes::Config config;
    config.groups = std::move(groups);
    config.settings.showMenuBarLabel = showName;
    config.settings.confirmBeforeSwitch = false;
    MenuBarViewModel::Callbacks callbacks;
    // Answers no at once, so a confirmation never waits for an alert that nobody would answer.
    callbacks.confirm = [](const MenuBarConfirmation&, std::function<void(bool)> done) {
        done(false);
    };
    callbacks.openSettings = [] {};
    callbacks.quit = [] {};
    if (withEntries) {
        callbacks.openGroups = [] {};
    }
    // The fourth entry takes a piece of work and drops it without running it.
    auto m = MenuBarViewModel::make(
        {std::move(engine), std::make_shared<CoreTypes::MemoryConfigStore>(std::move(config)),
         std::move(queue), [](std::function<void()>) {}, nullptr},
        std::move(callbacks));
    // The optional commands are attached only on request. The update source reports no version
    // here; the update scene attaches another that does.
    if (withEntries) {
        m->attachSleepDisplays([] {});
        m->attachUpdate({[] { return std::optional<std::string>(); }, [] {}});
    }
    return m;
}

/// The menu as it drops down, on the window background; the entry named
/// `highlighted` as under the pointer.
QWidget* menuScene(const QString& caption, std::shared_ptr<MenuBarViewModel> m,
                   const QString& highlighted = {}) {
    // The menu builds its entries in its constructor, so the model must already be in the state
    // the picture is to show.
    auto* menu = new MenuBarRootView(std::move(m));
    // As a child of the board the menu draws in place instead of popping up.
    menu->setWindowFlags(Qt::Widget);
    // The width is at least 260 and the height is the menu's own: a hint of 180 by 200 becomes 260
    // by 200, while one 300 wide stays as it is.
    menu->setFixedSize(menu->sizeHint().expandedTo(QSize(260, 0)));
    for (QAction* action : menu->actions()) {
        // The empty default has to be ruled out first, because separators have an empty text too
        // and would match it.
        if (!highlighted.isEmpty() && action->text() == highlighted) {
            menu->setActiveAction(action);
        }
    }
    return sceneBoard({{caption, menu}}, 1);
}

// Each label gets a model of its own, as the two in a picture show different engine states.
QWidget* labelScene(bool named) {
    const auto s = sample();
    std::vector<std::pair<QString, QWidget*>> items;
    if (named) {
        items.emplace_back(QStringLiteral("Work active, name shown"),
                           new MenuBarLabelView(
                               model({s.work, s.home}, GroupEngineState::active(s.work.id), true)));
        items.emplace_back(QStringLiteral("switching to Home"),
                           new MenuBarLabelView(model(
                               {s.work, s.home}, GroupEngineState::arranging(s.home.id), true)));
    } else {
        // showName keeps its default of false for both labels here.
        items.emplace_back(QStringLiteral("no group active"),
                           new MenuBarLabelView(model({s.work}, GroupEngineState::idle())));
        items.emplace_back(
            QStringLiteral("Work active, name hidden"),
            new MenuBarLabelView(model({s.work}, GroupEngineState::active(s.work.id))));
    }
    return sceneBoard(items, 2);
}

/// Something to float over: a desktop's worth of colour.
class Backdrop final : public QWidget {
public:
    // The fixed size gives the display a known area to be centred in.
    Backdrop() { setFixedSize(280, 280); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        // The colours are looked up at each paint, so the backdrop follows the palette in use.
        gradient.setColorAt(
            0, DesignSystem::Views::nvColor(DesignSystem::NVColors::accent, palette()));
        gradient.setColorAt(
            1, DesignSystem::Views::nvColor(DesignSystem::NVColors::success, palette()));
        painter.fillRect(rect(), gradient);
    }
};

/// The display as it floats over other windows.
QWidget* brightnessScene(double level) {
    // The view keeps only a reference to the state, so the state is put on the heap and freed with
    // the board; as a local it would be gone before the picture is drawn.
    auto* state = new BrightnessOSDState;
    // Level and visibility are set before the view exists, so it is built on a state that is
    // already showing.
    state->level.set(BrightnessOSDLevel(level));
    state->isVisible.set(true);
    auto* backdrop = new Backdrop;
    auto* view = new BrightnessOSDView(*state, backdrop);
    // Half the space left over goes on each side: a view 200 wide on the 280 backdrop would sit at
    // x = 40.
    view->move((backdrop->width() - view->width()) / 2, (backdrop->height() - view->height()) / 2);
    auto* board = sceneBoard(
        {{QStringLiteral("%1 %").arg(BrightnessOSDLevel(level).percent()), backdrop}}, 1);
    // The state lives as long as the picture.
    QObject::connect(board, &QObject::destroyed, [state] { delete state; });
    return board;
}

}  // namespace

// Pairs each scene name with a function that builds its widget from scratch. The functions capture
// nothing and share no model or engine, so the scenes do not depend on the order in which they are
// made.
void registerScenes(DesignSystem::Views::SceneRegistry& registry) {
    registry.add("menu-empty", [] {
        return menuScene(QStringLiteral("no groups"), model({}, GroupEngineState::idle()));
    });
    registry.add("menu-groups", [] {
        const auto s = sample();
        return menuScene(QStringLiteral("Work active, every optional entry"),
                         model({s.work, s.home}, GroupEngineState::active(s.work.id), false, true));
    });
    registry.add("menu-groups-highlighted", [] {
        const auto s = sample();
        // The last argument must equal the entry's text exactly, so it has to change along with
        // the name in sample; otherwise nothing is highlighted.
        return menuScene(QStringLiteral("Work active, under the pointer"),
                         model({s.work, s.home}, GroupEngineState::active(s.work.id)),
                         QStringLiteral("Work"));
    });
    registry.add("menu-switching", [] {
        const auto s = sample();
        return menuScene(QStringLiteral("switching to Home"),
                         model({s.work, s.home}, GroupEngineState::arranging(s.home.id)));
    });
    registry.add("menu-error", [] {
        const auto s = sample();
        // Kept in a variable, unlike in the other scenes, because the scene has to announce states
        // through it after the model has started.
        auto engine = std::make_shared<StillEngine>(GroupEngineState::idle());
        auto queue = std::make_shared<CoreTypes::ManualMainQueue>();
        auto m = model({s.work, s.home}, GroupEngineState::idle(), false, false, engine, queue);
        // A switch started elsewhere fails, as the engine announces it.
        m->start();
        // The failure is followed straight away by idle, so the engine is at rest again while the
        // menu shows the error.
        engine->announce(GroupEngineState::failed(s.home.id, "the display did not come back"));
        engine->announce(GroupEngineState::idle());
        // Drains the queue again and again until the error reaches the content, yielding in
        // between so that other threads can run. After five seconds it gives up, and the menu is
        // then drawn without the error entries rather than hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m->content().error && std::chrono::steady_clock::now() < deadline) {
            queue->drain();
            std::this_thread::yield();
        }
        // The model is stopped only once the wait is over, and the menu is built afterwards from
        // the content it holds.
        m->stop();
        return menuScene(QStringLiteral("a switch that failed"), m);
    });
    registry.add("menu-update", [] {
        const auto s = sample();
        auto m = model({s.work, s.home}, GroupEngineState::active(s.home.id), false, true);
        // Attached after the empty source from model and before the menu is built, since the menu
        // asks for the version while it adds its entries.
        m->attachUpdate({[] { return std::optional<std::string>("2.1"); }, [] {}});
        return menuScene(QStringLiteral("an update is available"), m);
    });
    registry.add("menubar-label-idle", [] { return labelScene(false); });
    registry.add("menubar-label-named", [] { return labelScene(true); });
    registry.add("confirm-switch", [] {
        // Uses makeAlert rather than present, so the box comes back unopened, with no completion
        // and without deleting itself on close.
        return MenuBarAlertConfirmer::makeAlert({MenuBarIntent::activate("Home")});
    });
    registry.add("confirm-deactivate",
                 [] { return MenuBarAlertConfirmer::makeAlert({MenuBarIntent::deactivateAll()}); });
    // Both ends of the range and its middle.
    registry.add("brightness-osd-0", [] { return brightnessScene(0); });
    registry.add("brightness-osd-50", [] { return brightnessScene(0.5); });
    registry.add("brightness-osd-100", [] { return brightnessScene(1); });
}

}  // namespace norvane::FeatureMenuBar::Views
