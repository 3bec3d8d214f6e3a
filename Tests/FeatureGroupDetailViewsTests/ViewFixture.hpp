#pragma once

// The editor's real model over fakes, and the cards of its rows kept by
// position as the detail pane keeps them, for the view tests.

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>
#include <memory>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "FeatureGroupDetail/Views/DisplayRowView.hpp"
#include "FeatureGroupDetailTests/ActionTestSupport.hpp"
#include "ViewTestSupport/ViewEvents.hpp"

namespace norvane::FeatureGroupDetail::testing {

/// The model over a store in memory, a catalogue, the screens, the display
/// provider and the recording monitor service, on a manual main queue.
struct Machine {
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    std::shared_ptr<RecordingDDC> ddc = std::make_shared<RecordingDDC>();
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<GroupDetailViewModel> model;

    explicit Machine(Executor executor = inlineExecutor()) {
        model =
            GroupDetailViewModel::make({.engine = std::make_shared<FakeEngine>(),
                                        .store = store,
                                        .catalog = catalog,
                                        .ddc = ddc,
                                        .displays = displays,
                                        .screens = screens,
                                        .mainQueue = main,
                                        .executor = std::move(executor),
                                        .wallClock = std::make_shared<ManualWallClock>(Date{1000}),
                                        .onGroupsChanged = nullptr});
    }
    // Work the model posted and no test ran holds the model, which holds the
    // queue: run it so that the two can go.
    ~Machine() { main->drain(); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    GroupDetailViewModel& m() { return *model; }

    /// Saves `g` as the one group, connects `live`, and loads.
    void show(DisplayGroup g, std::vector<LiveDisplay> live = {}) {
        store->config.groups = {std::move(g)};
        displays->topology.displays = std::move(live);
        model->load();
    }
    /// Runs what the model posted to the main thread, then Qt's events.
    void settle() {
        main->drain();
        QApplication::processEvents();
    }
    /// The draft's virtual display with the id.
    VirtualDisplaySpec spec(const Uuid& id) { return *model->draftSpec(id); }
};

/// One card per row of the model, kept by position and told each new row,
/// as the editor's detail pane keeps them. A top-level window.
class Cards : public QWidget {
public:
    explicit Cards(std::shared_ptr<GroupDetailViewModel> model) : model_(std::move(model)) {
        layout_ = new QVBoxLayout(this);
        draftWatch_ = model_->draft.observe([this](const auto&) { sync(); });
        topologyWatch_ = model_->topology.observe([this](const auto&) { sync(); });
        resize(640, 400);
        sync();
    }

    std::vector<FeatureGroupDetail::Views::DisplayRowView*> cards;

    FeatureGroupDetail::Views::DisplayRowView* at(std::size_t index) { return cards.at(index); }

    void sync() {
        const auto rows = model_->displayRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i < cards.size()) {
                cards[i]->setRow(rows[i]);
            } else {
                cards.push_back(new FeatureGroupDetail::Views::DisplayRowView(model_, rows[i]));
                layout_->addWidget(cards.back());
            }
        }
        while (cards.size() > rows.size()) {
            // Later, as a card may be the sender of the change.
            cards.back()->hide();
            cards.back()->deleteLater();
            cards.pop_back();
        }
    }

private:
    std::shared_ptr<GroupDetailViewModel> model_;
    QVBoxLayout* layout_ = nullptr;
    Connection draftWatch_;
    Connection topologyWatch_;
};

/// Motion off for one test, as NORVANE_REDUCE_MOTION=1 sets it.
struct ReducedMotion {
    explicit ReducedMotion(bool on = true) : before(DesignSystem::NVMotion::reduceMotion()) {
        DesignSystem::NVMotion::setReduceMotion(on);
    }
    ~ReducedMotion() { DesignSystem::NVMotion::setReduceMotion(before); }
    bool before;
};

/// A group with one virtual display, as the header and options tests show it.
inline DisplayGroup desk() {
    auto g = group(1, "Desk");
    g.displays = {virtualSpec(2, 1920, 1080)};
    g.symbol = "display";
    return g;
}

inline LiveDisplay monitor(std::uint32_t id, std::string name, bool builtin = false) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("MONITOR-" + std::to_string(id));
    d.name = std::move(name);
    d.vendorNumber = 4268;
    d.isBuiltin = builtin;
    return d;
}

/// The live display the system made for a virtual display.
inline LiveDisplay liveOf(const VirtualDisplaySpec& s, std::uint32_t id) {
    LiveDisplay d;
    d.displayID = id;
    d.ref = DisplayRef::physical("LIVE-" + std::to_string(id));
    d.vendorNumber = AppIdentity::virtualDisplayVendorID;
    d.serialNumber = VirtualDisplaySerial::serialNumber(s.id);
    return d;
}

inline Platform::Screen screen(std::uint32_t number, double headroom) {
    Platform::Screen s;
    s.number = number;
    s.name = "Screen " + std::to_string(number);
    s.edrHeadroom = headroom;
    return s;
}

inline DDCCapabilities controls(std::set<DDCControl> supported, bool gamma = false) {
    DDCCapabilities c;
    c.supportedControls = std::move(supported);
    c.softwareBrightnessFunctional = gamma;
    return c;
}

/// The widgets of type T under `root`. Our widgets declare no Q_OBJECT, so
/// Qt's own lookup by type cannot tell them from their Qt base class.
template <class T>
std::vector<T*> childrenOf(const QWidget* root) {
    std::vector<T*> found;
    for (auto* widget : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(widget)) {
            found.push_back(typed);
        }
    }
    return found;
}

/// A menu's entries; separators read "---".
inline QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return texts;
}

inline QAction* entry(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

/// What assistive technology is told the widget is called.
inline QString spokenName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

/// Replaces a field's text by typing, as a person would.
inline void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    for (const QChar c : text) {
        norvane::testing::key(field, c.toUpper().unicode(), QString(c));
    }
}

/// Where the slider's handle is drawn while it is at `value`.
inline QPoint handleAt(QSlider* slider, int value) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = value;
    option.sliderValue = value;
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = false;
    option.subControls = QStyle::SC_All;
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

/// Presses the handle, moves it through `through` and lets go at the last.
inline void drag(QSlider* slider, std::vector<int> through) {
    using norvane::testing::mouse;
    mouse(slider, QEvent::MouseButtonPress, handleAt(slider, slider->value()), Qt::LeftButton);
    for (const int value : through) {
        mouse(slider, QEvent::MouseMove, handleAt(slider, value), Qt::LeftButton);
    }
    mouse(slider, QEvent::MouseButtonRelease, handleAt(slider, through.back()), Qt::NoButton);
}

}  // namespace norvane::FeatureGroupDetail::testing

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
