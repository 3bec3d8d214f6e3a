// A seeded, randomized fault-injection run of the engine over the real
// display and virtual-display layers on the simulated machine. Every
// operation runs on the test's thread on an auto-advancing manual clock, so
// a run is reproducible from its seed and its waits take no real time.
//
//   NORVANE_SOAK_SEED=<n>        the seed (default kDefaultSeed)
//   NORVANE_SOAK_OPERATIONS=<n>  how many operations (default kDefaultOperations)

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "DisplayKit/DisplayProvider.hpp"
#include "GroupEngine/FailureReason.hpp"
#include "GroupEngine/GroupEngine.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"
#include "VirtualDisplayKit/VirtualDisplayManager.hpp"

namespace {

using namespace norvane;
using namespace norvane::CoreTypes;
using norvane::GroupEngine::EngineSession;
using SoakEngine = norvane::GroupEngine::GroupEngine;
using State = GroupEngineState;
using Platform::DisplayCall;
using Platform::SimulatedDisplay;
using Platform::SimulatedDisplayServices;

constexpr std::uint64_t kDefaultSeed = 20240611;
constexpr std::uint64_t kDefaultOperations = 2000;
// Used as a repeat count for an error that has to last until the injected errors are cleared.
constexpr auto kAlways = SimulatedDisplayServices::kAlways;
constexpr Platform::DisplayStatus kFailure = Platform::DisplayStatusCode::failure;
// The start of the engine's log line for a protected-mode restore. Restores are counted by this
// text, so it has to match what the engine logs.
const char* const kRestoreLine = "restoring the protected mode of display ";

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    // An empty variable counts as unset. Text that does not begin with a number is read as 0,
    // which as an operation count means an empty run.
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return std::strtoull(text, nullptr, 10);
}

// Three physical displays: the built-in panel and a monitor are connected at
// the start, the second monitor is plugged in and out by the run.
constexpr std::string_view kMachine = R"({
  "displays": [
    {"displayID": 1, "name": "Panel", "vendorNumber": 1552, "modelNumber": 41014,
     "builtin": true, "uuid": "4A1B6C2E-8F3D-4E57-9A61-0C2B7D9E3F10", "origin": [0, 0],
     "modes": [
       {"pixelWidth": 2880, "pixelHeight": 1800, "pointWidth": 1440, "pointHeight": 900, "refreshRate": 60},
       {"pixelWidth": 2560, "pixelHeight": 1600, "pointWidth": 1280, "pointHeight": 800, "refreshRate": 60},
       {"pixelWidth": 3360, "pixelHeight": 2100, "pointWidth": 1680, "pointHeight": 1050, "refreshRate": 60}
     ],
     "currentMode": 0},
    {"displayID": 2, "name": "Monitor A", "vendorNumber": 4268, "modelNumber": 41290,
     "serialNumber": 811282004, "uuid": "9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21", "origin": [1440, 0],
     "modes": [
       {"pixelWidth": 3840, "pixelHeight": 2160, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 60},
       {"pixelWidth": 2560, "pixelHeight": 1440, "pointWidth": 2560, "pointHeight": 1440, "refreshRate": 60},
       {"pixelWidth": 1920, "pixelHeight": 1080, "pointWidth": 1920, "pointHeight": 1080, "refreshRate": 59.94}
     ],
     "currentMode": 0},
    {"displayID": 3, "name": "Monitor B", "vendorNumber": 7789, "modelNumber": 1201,
     "serialNumber": 5511, "uuid": "2F7D1C90-6A3B-4E2D-9B48-71E0C5A6D3F2", "origin": [3360, 0],
     "modes": [
       {"pixelWidth": 1920, "pixelHeight": 1200, "pointWidth": 1920, "pointHeight": 1200, "refreshRate": 60},
       {"pixelWidth": 1600, "pixelHeight": 900, "pointWidth": 1600, "pointHeight": 900, "refreshRate": 60}
     ],
     "currentMode": 0}
  ],
  "virtualDisplays": {}
})";

// Only the bytes for kind and n vary, so the two together identify an object. Kind 1 is used for
// virtual displays and kind 2 for groups, which keeps their IDs apart.
Uuid soakUuid(std::uint8_t kind, std::uint8_t n) {
    Uuid id;
    id.bytes[0] = 0x50;
    id.bytes[1] = kind;
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    id.bytes[15] = n;
    return id;
}

VirtualDisplaySpec makeSpec(std::uint8_t n, std::string name, std::int64_t width,
                            std::int64_t height, bool hiDPI, double rate = 60) {
    VirtualDisplaySpec s;
    // The ID depends on n alone. Two specs with the same n but different sizes are therefore two
    // versions of one display.
    s.id = soakUuid(1, n);
    s.name = std::move(name);
    s.pixelWidth = width;
    s.pixelHeight = height;
    s.refreshRate = rate;
    s.hiDPI = hiDPI;
    return s;
}

// Two variants per display id: a group made with the other variant edits the
// display under the same id, so the live display has to be replaced.
const std::vector<std::vector<VirtualDisplaySpec>>& specPool() {
    // Built once and returned by reference. The position in the outer list selects a display and
    // the inner position one of its two variants.
    static const std::vector<std::vector<VirtualDisplaySpec>> pool = {
        {makeSpec(1, "Wide", 2560, 1440, false), makeSpec(1, "Wide", 3440, 1440, false)},
        {makeSpec(2, "Studio", 3840, 2160, true), makeSpec(2, "Studio", 5120, 2880, true)},
        {makeSpec(3, "Small", 1280, 720, false), makeSpec(3, "Small", 1600, 900, false, 30)},
        {makeSpec(4, "Retina", 2880, 1800, true), makeSpec(4, "Retina", 2560, 1600, true)},
        {makeSpec(5, "Tall", 1080, 1920, false), makeSpec(5, "Tall", 1200, 1920, false)},
        {makeSpec(6, "Square", 1920, 1920, false), makeSpec(6, "Square", 2048, 2048, false)},
    };
    return pool;
}

DisplayModeInfo modeInfo(const Platform::DisplayMode& m) {
    return DisplayModeInfo{m.pixelWidth, m.pixelHeight, m.pointWidth, m.pointHeight, m.refreshRate};
}

DisplayModeInfo specMode(const VirtualDisplaySpec& s) {
    // A HiDPI mode has two pixels per point on each axis, so 3840x2160 pixels become 1920x1080
    // points. Without HiDPI both sizes are equal.
    const std::int64_t d = s.hiDPI ? 2 : 1;
    return DisplayModeInfo{s.pixelWidth, s.pixelHeight, s.pixelWidth / d, s.pixelHeight / d,
                           s.refreshRate};
}

std::string shortLabel(const State& s) {
    const auto id = [](const std::optional<Uuid>& g) {
        // The first four characters show the kind and the last two show n, so group 3 is printed
        // as 5002..03.
        return g ? g->string().substr(0, 4) + ".." + g->string().substr(34) : std::string("none");
    };
    if (s.is<State::Idle>()) {
        return "idle";
    }
    if (const auto* f = s.as<State::Failed>()) {
        return "failed(" + id(f->groupID) + ": " + f->reason + ")";
    }
    // Looked up by the index of the state's alternative, so the order has to follow the state
    // type. Idle and failed have no entry and must return before this point.
    static const char* const names[] = {"validating", "creating",     "verifying", "arranging",
                                        "settling",   "releasingOld", "active",    "rollingBack"};
    return std::string(names[s.value().index()]) + "(" + id(s.activeGroupID()) + ")";
}

std::string labels(const std::vector<State>& states) {
    std::string out = "[";
    for (std::size_t i = 0; i < states.size(); ++i) {
        out += (i == 0 ? "" : ", ") + shortLabel(states[i]);
    }
    return out + "]";
}

// The stages before active, in the order an activation has to pass them. A successful run shows
// all six, a failed one a leading part of them.
std::vector<State> soakStages(const Uuid& g) {
    return {State::validating(g), State::creating(g), State::verifying(g),
            State::arranging(g),  State::settling(g), State::releasingOld(g)};
}

/// Empty when `states` is what an activation of `g` may publish. `panicked`
/// tells whether the rollback escalated to a panic restore (whose own `idle`
/// then comes right after `rollingBack`).
std::string checkActivation(const std::vector<State>& states, const Uuid& g, bool succeeded,
                            const std::optional<Uuid>& previousGroup, bool& panicked) {
    panicked = false;
    const auto all = soakStages(g);
    // Success leaves no room for variation: the six stages and then active, with nothing repeated,
    // skipped or added.
    if (succeeded) {
        auto expected = all;
        expected.push_back(State::active(g));
        return states == expected ? "" : "a successful activation published " + labels(states);
    }
    std::size_t i = 0;
    // Counts how many leading states follow the normal stages. With validating, creating,
    // verifying and then rollingBack the count is 3, and the remaining states form the failure
    // part.
    while (i < states.size() && i < all.size() && states[i] == all[i]) {
        ++i;
    }
    if (i == 0) {
        return "a failed activation did not start with validating: " + labels(states);
    }
    const auto rest =
        std::vector<State>(states.begin() + static_cast<std::ptrdiff_t>(i), states.end());
    // The failure part is rollingBack, failed, resting, or with a panic rollingBack, idle, failed,
    // idle. In both forms failed is second from the end, and the size test keeps that index valid.
    const auto* failed = rest.size() >= 3 ? rest[rest.size() - 2].as<State::Failed>() : nullptr;
    if (failed == nullptr || failed->groupID != g || failed->reason.empty()) {
        return "a failed activation did not announce failed(G, reason): " + labels(states);
    }
    // Four states with idle in second place are the mark of a panic restore, whose idle comes
    // before the failure is announced.
    panicked = rest.size() == 4 && rest[1] == State::idle();
    if (rest.size() != 3 && !panicked) {
        return "a failed activation published extra states: " + labels(states);
    }
    // A normal rollback returns to the previous group if there was one. After a panic nothing is
    // left to return to, so idle is required even if a group had been active.
    const State resting =
        panicked || !previousGroup ? State::idle() : State::active(*previousGroup);
    if (rest.front() != State::rollingBack(g) || rest.back() != resting) {
        return "a failed activation did not roll back into " + shortLabel(resting) + ": " +
               labels(states);
    }
    return "";
}

struct Settings {
    // The engine reads this through a callback each time it needs the settings, so switching it
    // off takes effect without rebuilding the stack.
    std::atomic<bool> virtualDisplaysEnabled{true};
    AppSettings read() const {
        AppSettings s;
        s.virtualDisplaysEnabled = virtualDisplaysEnabled.load();
        return s;
    }
};

/// The real stack, wired as the app and the service wire it.
struct SoakStack {
    // Shared by the machine, the provider, the manager and the engine. A wait in one of them
    // therefore also moves the removals, plugs and faults scheduled in the others.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    std::shared_ptr<Platform::SimulatedMachine> machine =
        Platform::SimulatedMachine::fromDescription(kMachine, clock);
    std::shared_ptr<SimulatedDisplayServices> displays = machine->displays();
    std::shared_ptr<Platform::SimulatedObjectRuntime> runtime = machine->objectRuntime();
    std::shared_ptr<VirtualDisplayKit::CoreGraphicsDisplayProbe> probe =
        std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(displays);
    // Needs the runtime, the probe and the clock, so it has to be declared after them. Members are
    // initialised in the order of declaration.
    std::unique_ptr<VirtualDisplayKit::VirtualDisplayManager> manager = makeManager();
    DisplayKit::DisplayProvider provider{displays, clock, std::chrono::milliseconds(300),
                                         std::chrono::seconds(5)};
    Settings settings;
    // Holds references to the provider, the manager and the clock, and its callback holds this
    // object. It is declared last so that it is destroyed before the things it uses.
    SoakEngine engine{provider, *manager, [this] { return settings.read(); }, *clock};

    std::unique_ptr<VirtualDisplayKit::VirtualDisplayManager> makeManager() const {
        const auto api = VirtualDisplayKit::PrivateAPIResolver(runtime).resolve();
        auto builder = std::make_shared<VirtualDisplayKit::NativeDisplayBuilder>(
            *api, Platform::DispatchQueue::global(Platform::QualityOfService::userInitiated));
        return std::make_unique<VirtualDisplayKit::VirtualDisplayManager>(
            VirtualDisplayKit::VirtualDisplayGateOutcome::usable(false), builder, probe, clock);
    }
};

class Soak {
public:
    Soak(std::uint64_t seed, std::uint64_t operations) : random_(seed), operations_(operations) {
        // The descriptions are copied while all three physical displays are connected. Once
        // display 3 is removed, its copy is the only source for plugging it in again.
        for (const auto& d : stack_.displays->displays()) {
            templates_.push_back(d);
        }
        stack_.displays->removeDisplay(3);
        // Has to come after the templates are filled, because each group picks modes and positions
        // for the physical displays from them.
        for (std::uint8_t n = 1; n <= 5; ++n) {
            groups_.push_back(makeGroup(n));
        }
        for (const auto& variants : specPool()) {
            for (const auto& spec : variants) {
                for (const double ppi :
                     VirtualDisplayKit::VirtualDisplayGeometry::ppiLadder(spec)) {
                    // Collects the pixel densities of every spec's ladder. Refusing the whole set
                    // makes a creation fail no matter which spec is being created.
                    allRungs_.insert(ppi);
                }
            }
        }
    }

    void run() {
        // Subscribed before the first operation, so that each operation's states can be drained
        // after it.
        auto states = stack_.engine.state();
        State last = stack_.engine.currentState();
        for (std::uint64_t i = 0; i < operations_; ++i) {
            index_ = i;
            ran_ = i + 1;
            const std::string what = step();
            // The outcome is set during the step, so the history line can only be put together
            // afterwards.
            history_.push_back(std::to_string(i) + ": " + what + " -> " + outcome_);
            // Only the last 12 operations are kept for the failure report.
            if (history_.size() > 12) {
                history_.pop_front();
            }
            SCOPED_TRACE("operation " + std::to_string(i) + ": " + what);
            published_.clear();
            while (auto s = states.tryReceive()) {
                published_.push_back(*s);
            }
            for (const auto& s : published_) {
                // The last state is carried over between operations, so a repeat is also noticed
                // when one operation ends in a state and the next begins with it.
                if (s == last) {
                    fail("two equal states in a row: " + shortLabel(s));
                }
                last = s;
            }
            check();
            // Must run before the capture is cleared, since the tally is taken from the log lines
            // of this operation.
            countNotableLines();
            capture_->clear();
            // Stops at the first operation that reports a failure. Later ones would start from a
            // broken state and add reports with no meaning of their own.
            if (::testing::Test::HasFailure()) {
                std::string recent;
                for (const auto& line : history_) {
                    recent += "\n  " + line;
                }
                // The operation count in the message ends the repeated run right at the failing
                // step, for example 42 when the operation with index 41 failed.
                ADD_FAILURE() << "reproduce with NORVANE_SOAK_SEED=" << seed()
                              << " NORVANE_SOAK_OPERATIONS=" << (i + 1)
                              << "; last operations:" << recent;
                return;
            }
        }
    }

    [[nodiscard]] const std::map<std::string, int>& tally() const { return tally_; }
    [[nodiscard]] std::uint64_t ran() const { return ran_; }

private:
    // MARK: Randomness

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // Uses up random numbers even when the answer is no. Adding, removing or moving a call changes
    // everything that follows for the same seed.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    Duration someSeconds(double low, double high) {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(
            std::uniform_real_distribution<double>(low, high)(random_)));
    }

    // MARK: Groups

    DisplayRef physicalRef(const SimulatedDisplay& d) const {
        // Reads the UUID without a test, so it may only be called for a display that has one. The
        // three machine displays do.
        return DisplayRef::physical(d.uuid->string());
    }

    DisplayGroup makeGroup(std::uint8_t n) {
        DisplayGroup g;
        // The ID depends only on n. Rebuilding a slot gives the same group with other contents,
        // which the engine sees as an edited group.
        g.id = soakUuid(2, n);
        g.name = "Soak " + std::to_string(n);
        std::vector<int> order(specPool().size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        // Shuffling the indices and taking the first few picks displays without repetition, so a
        // group never lists the same virtual display twice.
        std::shuffle(order.begin(), order.end(), random_);
        // Between zero and four of the six displays, so groups without a virtual display occur as
        // well.
        const int count = below(5);
        double x = 0;
        for (int i = 0; i < count; ++i) {
            const auto& variants = specPool()[static_cast<std::size_t>(order[i])];
            const VirtualDisplaySpec spec = variants[static_cast<std::size_t>(below(2))];
            const DisplayRef ref = DisplayRef::virtualDisplay(spec.id);
            g.layout[ref] = Point{x, 0};
            // Displays are laid side by side, measured in points. After Wide with 2560 and Studio
            // with 3840 HiDPI pixels, the next x is 2560 + 1920 = 4480.
            x += static_cast<double>(specMode(spec).pointWidth);
            if (chance(0.3)) {
                g.modes[ref] = specMode(spec);
                if (chance(0.5)) {
                    // Protection is only given together with a wanted mode, because that mode is
                    // what a restore goes back to.
                    g.protectedDisplays.insert(ref);
                }
            }
            g.displays.push_back(spec);
        }
        g.includePhysicalDisplays = chance(0.5);
        // Uses the templates and not the connected displays, so a group can ask for a monitor that
        // is unplugged when it is activated.
        for (const auto& d : templates_) {
            const DisplayRef ref = physicalRef(d);
            std::optional<DisplayModeInfo> wanted;
            if (chance(0.5)) {
                // A mode can be wanted for a physical display even when the group leaves physical
                // displays out of its layout.
                wanted = modeInfo(
                    d.modes[static_cast<std::size_t>(below(static_cast<int>(d.modes.size())))]);
                g.modes[ref] = *wanted;
                if (chance(0.6)) {
                    g.protectedDisplays.insert(ref);
                }
            }
            if (g.includePhysicalDisplays && chance(0.7)) {
                g.layout[ref] = Point{x, 0};
                // The next position follows from the wanted mode, or from the display's first mode
                // if none was chosen.
                x += static_cast<double>(wanted ? wanted->pointWidth
                                                : modeInfo(d.modes[0]).pointWidth);
            }
        }
        // The main display is mostly the first virtual one. The last branch can name the built-in
        // panel even if the layout does not contain it.
        if (!g.displays.empty() && !chance(0.1)) {
            g.mainDisplayRef = DisplayRef::virtualDisplay(g.displays.front().id);
        } else if (!g.layout.empty() && chance(0.8)) {
            g.mainDisplayRef = g.layout.begin()->first;
        } else {
            g.mainDisplayRef = physicalRef(templates_.front());
        }
        return g;
    }

    // MARK: Faults

    void injectNowOrLater(DisplayCall call, int times) {
        // The scheduled task takes its own copy of this shared pointer.
        auto displays = stack_.displays;
        if (chance(0.5)) {
            displays->injectError(call, kFailure, times);
            return;
        }
        // Lands while the operation waits on the clock, at a later stage.
        scheduled_.push_back(stack_.clock->scheduleAfter(
            someSeconds(0.05, 3),
            [displays, call, times] { displays->injectError(call, kFailure, times); }));
    }

    std::string injectFaults() {
        std::string faults;
        // The groups of faults are drawn independently, so several can hit the same operation. The
        // returned text records them for the history.
        if (chance(0.12)) {
            injectNowOrLater(
                chance(0.5) ? DisplayCall::activeDisplayCount : DisplayCall::activeDisplayList,
                1 + below(3));
            faults += " snapshot";
        }
        if (chance(0.12)) {
            static const DisplayCall commitCalls[] = {
                DisplayCall::beginConfiguration, DisplayCall::completeConfiguration,
                DisplayCall::configureOrigin, DisplayCall::configureMode};
            // One or two errors can leave a retry or rollback able to succeed, while six reach
            // further into the attempts that follow.
            injectNowOrLater(commitCalls[below(4)], chance(0.2) ? 6 : 1 + below(2));
            faults += " commit";
        }
        Platform::VirtualDisplayFaults v;
        // The three creation faults exclude each other. A refusal at every density already fails
        // the creation and would hide the other two.
        if (chance(0.08)) {
            // Refused at every density: the creation fails.
            v.refuseDescriptorAtPPI.assign(allRungs_.begin(), allRungs_.end());
            faults += " create-refused";
        } else if (chance(0.05)) {
            v.assignZeroDisplayID = true;
            faults += " create-no-id";
        } else if (chance(0.1)) {
            // Only the highest density of all specs is refused. A spec whose ladder does not
            // contain it is not affected, and lower densities stay available.
            v.refuseDescriptorAtPPI.push_back(*allRungs_.rbegin());
            faults += " create-top-rung-refused";
        }
        if (chance(0.08)) {
            v.leaveMirrored = true;
            faults += " mirrored";
            if (chance(0.3)) {
                // With mirror changes failing for the whole operation, a display that starts out
                // mirrored cannot be separated.
                stack_.displays->injectError(DisplayCall::configureMirror, kFailure, kAlways);
                faults += "-stuck";
            }
        }
        if (chance(0.08)) {
            v.wrongSizeUntilModeSelected = true;
            faults += " wrong-size";
        }
        if (chance(0.2)) {
            // The longest delay is 4 s. The leak check waits slightly longer than that, so the two
            // have to be changed together.
            static const double delays[] = {0.2, 1.0, 2.5, 4.0};
            v.removalDelay = std::chrono::duration_cast<Duration>(
                std::chrono::duration<double>(delays[below(4)]));
            faults += " slow-leave";
        }
        // Set even when no fault was drawn, which replaces whatever the runtime had before.
        stack_.runtime->setFaults(v);
        if (chance(0.1)) {
            const auto listed = physicalIDs();
            if (!listed.empty()) {
                stack_.displays->setModeLag(
                    listed[static_cast<std::size_t>(below(static_cast<int>(listed.size())))],
                    chance(0.3) ? 1000 : 1 + below(3));
                faults += " mode-lag";
            }
        }
        return faults.empty() ? "" : " [faults:" + faults + "]";
    }

    void clearFaults() {
        // Pending injections are cancelled before the errors are cleared. In the other order a
        // task could still add an error for a later operation.
        for (auto& task : scheduled_) {
            task.cancel();
        }
        scheduled_.clear();
        // Also ends the mirror errors that were injected without a limit.
        stack_.displays->clearInjectedErrors();
        stack_.runtime->setFaults({});
        for (const auto id : physicalIDs()) {
            stack_.displays->setModeLag(id, 0);
        }
    }

    // MARK: The machine

    [[nodiscard]] std::vector<std::uint32_t> physicalIDs() const {
        std::vector<std::uint32_t> ids;
        for (const auto& d : stack_.displays->displays()) {
            // Physical displays are told apart by the vendor number, as the simulated machine
            // lists both kinds together.
            if (d.vendorNumber != AppIdentity::virtualDisplayVendorID) {
                ids.push_back(d.displayID);
            }
        }
        return ids;
    }

    [[nodiscard]] std::set<std::uint32_t> ourListedIDs() const {
        // Counts what the machine lists and not what the engine holds. A display that was released
        // but is slow to leave is therefore still included.
        std::set<std::uint32_t> ids;
        for (const auto& d : stack_.displays->displays()) {
            if (d.vendorNumber == AppIdentity::virtualDisplayVendorID) {
                ids.insert(d.displayID);
            }
        }
        return ids;
    }

    [[nodiscard]] bool listed(const SimulatedDisplay& t) const {
        const auto all = stack_.displays->displays();
        // Compared by UUID, which ties a connected display to its template. Both may differ in
        // their current mode or position.
        return std::any_of(all.begin(), all.end(), [&](const auto& d) { return d.uuid == t.uuid; });
    }

    [[nodiscard]] std::optional<std::uint32_t> liveID(const SimulatedDisplay& t) const {
        for (const auto& d : stack_.displays->displays()) {
            if (d.uuid == t.uuid) {
                return d.displayID;
            }
        }
        return std::nullopt;
    }

    // MARK: Operations

    std::string step() {
        // After the kill switch each step has a 30 percent chance to turn virtual displays on
        // again, so some operations usually run with them off.
        if (!stack_.settings.virtualDisplaysEnabled && chance(0.3)) {
            stack_.settings.virtualDisplaysEnabled = true;
        }
        outcome_ = "ok";
        // Assumes an operation that publishes nothing and keeps the session. Activation,
        // deactivation and the kill switch replace this before they call the engine.
        expect_ = Expect{Expect::quiet, {}, stack_.engine.session(), false};
        // One roll selects the operation and each limit is the running total. Activation gets 32
        // of 100, deactivation 44 - 32 = 12, and the 16 left from 84 on let time pass.
        const int roll = below(100);
        if (roll < 32) {
            return activate();
        }
        if (roll < 44) {
            return deactivate();
        }
        if (roll < 52) {
            return capture();
        }
        if (roll < 58) {
            return hotPlug();
        }
        if (roll < 64) {
            return unplug();
        }
        if (roll < 76) {
            return driftMode();
        }
        if (roll < 82) {
            return driftStorm();
        }
        if (roll < 84) {
            return killSwitch();
        }
        const Duration d = someSeconds(0.1, 12);
        // Advancing the clock lets postponed plugs and unplugs happen and older restores leave the
        // rate-limit window. The protection check that follows then sees the changed machine.
        stack_.clock->advance(d);
        restoreProtected();
        return "time passes";
    }

    template <class Work>
    void guarded(const char* operation, Work&& work) {
        try {
            work();
        } catch (const GroupActivationError& error) {
            outcome_ = "threw " + norvane::GroupEngine::reason(error);
            throw;
        } catch (const std::exception& e) {
            fail(std::string(operation) + " threw outside its error family: " + e.what());
        } catch (...) {
            fail(std::string(operation) + " threw something unknown");
        }
    }

    std::string activate() {
        const std::size_t slot = static_cast<std::size_t>(below(static_cast<int>(groups_.size())));
        if (chance(0.25)) {
            // The slot keeps its group ID, so activating it again while it is active replaces a
            // group by an edited version of itself.
            groups_[slot] = makeGroup(static_cast<std::uint8_t>(slot + 1));
        }
        const DisplayGroup group = groups_[slot];
        const std::string faults = injectFaults();
        // The session is taken before the call, because a failed activation is later compared with
        // exactly this one.
        expect_ = Expect{Expect::activation, group.id, stack_.engine.session(), false};
        // Every accepted activation restarts the protected-mode rate limit.
        restores_.clear();
        try {
            guarded("activate", [&] { stack_.engine.activate(group); });
            // Reached only when no activation error was thrown, so it tells a success from a
            // refusal when the states are checked.
            expect_.succeeded = true;
        } catch (const GroupActivationError&) {
        }
        // Faults are removed before the checks run, so the checks read the machine without
        // injected errors.
        clearFaults();
        ++tally_[expect_.succeeded ? "activations succeeded" : "activations failed"];
        return "activate group " + std::to_string(slot + 1) + " (" +
               std::to_string(group.displays.size()) + " virtual, physical " +
               (group.includePhysicalDisplays ? "in" : "out") + ", " +
               std::to_string(group.protectedDisplays.size()) + " protected)" + faults;
    }

    std::string deactivate() {
        const std::string faults = injectFaults();
        // The previous session decides what may be published: nothing without a group, otherwise a
        // release or a refusal that returns to the group.
        expect_ = Expect{Expect::deactivation, {}, stack_.engine.session(), false};
        try {
            guarded("deactivate", [&] { stack_.engine.deactivate(); });
            expect_.succeeded = true;
        } catch (const GroupActivationError&) {
        }
        clearFaults();
        ++tally_["deactivations"];
        return "deactivate" + faults;
    }

    std::string capture() {
        const DisplayGroup& group =
            groups_[static_cast<std::size_t>(below(static_cast<int>(groups_.size())))];
        const std::string faults = injectFaults();
        try {
            guarded("captureCurrent", [&] {
                const DisplayGroup captured = stack_.engine.captureCurrent(group);
                // A capture may change layout and modes but has to keep the ID and name. The
                // expectation stays quiet, so it is also checked that no state was published and
                // the session is unchanged.
                if (captured.id != group.id || captured.name != group.name) {
                    fail("a capture changed the group's identity");
                }
            });
            ++tally_["captures"];
        } catch (const GroupActivationError&) {
            ++tally_["captures refused"];
        }
        clearFaults();
        return "capture" + faults;
    }

    std::string hotPlug() {
        std::vector<const SimulatedDisplay*> unplugged;
        for (const auto& t : templates_) {
            // A display whose postponed plug or unplug has not happened yet is skipped. Otherwise
            // it could be added now and a second time when the task runs.
            if (!listed(t) && !pending(t)) {
                unplugged.push_back(&t);
            }
        }
        // With nothing to plug in, the step does a mode drift instead, so the operation is not
        // wasted.
        if (unplugged.empty()) {
            return driftMode();
        }
        // Works on a copy, because the template has to keep its original description for later
        // plugs.
        SimulatedDisplay d =
            *unplugged[static_cast<std::size_t>(below(static_cast<int>(unplugged.size())))];
        d.currentModeIndex = static_cast<std::size_t>(below(static_cast<int>(d.modes.size())));
        const std::string name = d.name;
        if (chance(0.4)) {
            // Slow to appear: it joins while a later operation waits.
            const Duration delay = someSeconds(0.1, 6);
            pendingUntil_[name] = stack_.clock->now() + delay;
            // Kept apart from the scheduled faults, which are cancelled after each operation. This
            // task has to survive into later ones.
            scheduledPlugs_.push_back(stack_.displays->addDisplayAfter(delay, d));
            return "plug in " + name + " later";
        }
        stack_.displays->addDisplay(d);
        restoreProtected();
        ++tally_["hot-plugs"];
        return "plug in " + name;
    }

    std::string unplug() {
        std::vector<const SimulatedDisplay*> plugged;
        for (const auto& t : templates_) {
            // Only displays that are connected and have no postponed change are candidates, so a
            // display is not removed twice.
            if (listed(t) && !pending(t)) {
                plugged.push_back(&t);
            }
        }
        // Keep the last physical display most of the time; a machine without
        // one is a case of its own, not the usual state of the run.
        if (plugged.empty() || (plugged.size() == 1 && !chance(0.15))) {
            return driftMode();
        }
        const SimulatedDisplay& t =
            *plugged[static_cast<std::size_t>(below(static_cast<int>(plugged.size())))];
        // The display was just found to be listed and the clock has not moved since, so the lookup
        // has a result.
        const std::uint32_t id = *liveID(t);
        if (chance(0.4)) {
            const Duration delay = someSeconds(0.1, 6);
            pendingUntil_[t.name] = stack_.clock->now() + delay;
            scheduledPlugs_.push_back(stack_.displays->removeDisplayAfter(delay, id));
            return "unplug " + t.name + " later";
        }
        stack_.displays->removeDisplay(id);
        restoreProtected();
        ++tally_["unplugs"];
        return "unplug " + t.name;
    }

    [[nodiscard]] bool pending(const SimulatedDisplay& t) const {
        const auto it = pendingUntil_.find(t.name);
        // The due time itself still counts as pending. For a task due at 10 s the display becomes
        // available again only once the clock is past 10 s.
        return it != pendingUntil_.end() && !(it->second < stack_.clock->now());
    }

    /// Changes the mode of a physical display behind the engine's back, or
    /// of one of ours now and then.
    std::string drift() {
        std::vector<SimulatedDisplay> candidates;
        for (const auto& d : stack_.displays->displays()) {
            // A display with a single mode cannot drift, so it is left out.
            if (d.modes.size() > 1) {
                candidates.push_back(d);
            }
        }
        if (candidates.empty()) {
            return "nothing to drift";
        }
        const auto& d =
            candidates[static_cast<std::size_t>(below(static_cast<int>(candidates.size())))];
        // The drawn index can be the current one, in which case nothing changes. The protected
        // variant below avoids that.
        const auto index = static_cast<std::size_t>(below(static_cast<int>(d.modes.size())));
        stack_.displays->updateDisplay(
            d.displayID, [&](SimulatedDisplay& live) { live.currentModeIndex = index; });
        return "drift display " + std::to_string(d.displayID) + " to mode " + std::to_string(index);
    }

    std::string driftMode() {
        const std::string faults = chance(0.2) ? injectFaults() : "";
        const std::string what = chance(0.5) ? driftProtected() : drift();
        // Runs while the faults are still active, so the restore itself can meet a failing commit.
        restoreProtected();
        clearFaults();
        ++tally_["mode drifts"];
        return what + faults;
    }

    /// Moves a protected display of the active group out of its mode.
    std::string driftProtected() {
        const EngineSession session = stack_.engine.session();
        // Without an active group nothing is protected, so an ordinary drift is done instead.
        if (!session.group) {
            return drift();
        }
        std::vector<SimulatedDisplay> guarded;
        for (const auto& d : stack_.displays->displays()) {
            const bool ours = d.vendorNumber == AppIdentity::virtualDisplayVendorID;
            for (const auto& ref : session.group->protectedDisplays) {
                const Uuid* specID = ref.virtualID();
                // A virtual display is matched by the serial number derived from its spec ID,
                // since its display ID changes whenever it is created again. Physical ones are
                // matched by UUID.
                if ((ours && specID != nullptr &&
                     VirtualDisplaySerial::serialNumber(*specID) == d.serialNumber) ||
                    (!ours && d.uuid && ref == physicalRef(d))) {
                    guarded.push_back(d);
                }
            }
        }
        // The index computed below needs a second mode. With only one mode the random range would
        // be empty.
        std::erase_if(guarded, [](const SimulatedDisplay& d) { return d.modes.size() < 2; });
        if (guarded.empty()) {
            return drift();
        }
        const auto& d = guarded[static_cast<std::size_t>(below(static_cast<int>(guarded.size())))];
        const std::size_t current = d.currentModeIndex.value_or(0);
        // Adds at least 1 and at most the number of modes minus 1, so the result differs from the
        // current index. With three modes, current 2 and a draw of 1, the sum 4 gives index 1.
        const std::size_t index =
            (current + 1 + static_cast<std::size_t>(below(static_cast<int>(d.modes.size()) - 1))) %
            d.modes.size();
        stack_.displays->updateDisplay(
            d.displayID, [&](SimulatedDisplay& live) { live.currentModeIndex = index; });
        return "drift protected display " + std::to_string(d.displayID);
    }

    /// Something keeps changing displays back: many drifts close together.
    std::string driftStorm() {
        // Three to ten rounds, each followed by at most 4 s. This can ask for more than five
        // restores within 20 s, which is when the rate limit has to step in.
        const int rounds = 3 + below(8);
        for (int r = 0; r < rounds; ++r) {
            driftProtected();
            restoreProtected();
            stack_.clock->advance(someSeconds(0, 4));
        }
        ++tally_["drift storms"];
        return "drift storm of " + std::to_string(rounds);
    }

    std::string killSwitch() {
        // Switched off before the engine is asked to enforce it, because the engine reads the
        // setting through its callback. A later step turns it on again.
        stack_.settings.virtualDisplaysEnabled = false;
        expect_ = Expect{Expect::panic, {}, stack_.engine.session(), false};
        expect_.succeeded = stack_.engine.enforceVirtualDisplayKillSwitch();
        ++tally_["kill switches"];
        return "virtual displays switched off";
    }

    /// One direct protection check, noting the clock time of each restore it
    /// starts (nothing sleeps between the engine's rate-limit record and its
    /// log line, so the time before the call is the recorded one).
    void restoreProtected() {
        // Taken before the call, since a restore can wait on the clock and would otherwise be
        // noted later than the engine counted it.
        const Clock::Instant at = stack_.clock->now();
        const auto before = restoreLines();
        stack_.engine.restoreProtectedModes();
        const auto after = restoreLines();
        // The lines are compared before and after the call, because the capture keeps everything
        // logged since the operation began.
        if (after > before + 1) {
            fail("one protection check restored more than once");
        }
        if (after > before) {
            restores_.push_back(at);
            ++tally_["protected restores"];
        }
    }

    // Works on the lines of the current operation only, as the capture is emptied between
    // operations. Only the difference of two counts is used.
    std::size_t restoreLines() {
        const auto messages = capture_->messages();
        return static_cast<std::size_t>(
            std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with(kRestoreLine); }));
    }

    /// What the run went through, for the summary.
    void countNotableLines() {
        // Pairs a piece of log text with the name shown in the summary. These counts only describe
        // the run and do not make it fail.
        static const std::pair<const char*, const char*> notable[] = {
            {"conceding until this group is activated again", "restores refused by the rate limit"},
            {"escalating to panic", "rollbacks escalated"},
            {"restoring the physical layout failed", "failed physical restore attempts"},
            {"still listed", "departure waits timed out"},
            {"invariant: ", "invariant breaches logged"},
        };
        for (const auto& m : capture_->messages()) {
            for (const auto& [text, name] : notable) {
                if (m.find(text) != std::string::npos) {
                    ++tally_[name];
                }
            }
        }
    }

    // MARK: Checks

    void fail(const std::string& message) {
        // Records the failure without leaving the function, so the remaining checks of the same
        // operation still run and add their findings.
        ADD_FAILURE() << "seed " << seed() << ", operation " << index_ << ": " << message;
    }

    [[nodiscard]] std::uint64_t seed() const {
        // Reads the variable again with the same default as the test, so it gives the seed the run
        // was started with.
        return environmentNumber("NORVANE_SOAK_SEED", kDefaultSeed);
    }

    void check() {
        auto& engine = stack_.engine;
        // Operations run on this thread and have returned by now, so a busy engine would mean that
        // one did not finish cleanly.
        if (engine.isBusy()) {
            fail("the engine is busy at rest");
        }
        const EngineSession session = engine.session();
        const State current = engine.currentState();
        // An operation that published nothing is left out here. The comparison with the session
        // below still covers its state.
        if (!published_.empty() && published_.back() != current) {
            fail("the current state " + shortLabel(current) + " is not the last one published");
        }
        checkStates(session);
        // Between operations the engine may only be idle or active, and the session tells which.
        // Stopping in a stage such as settling is a failure.
        const State resting = session.group ? State::active(session.group->id) : State::idle();
        if (current != resting) {
            fail("the engine rests in " + shortLabel(current) + " with a session for " +
                 shortLabel(resting));
        }
        checkSession(session);
        checkLeaks(session);
        checkDisplays();
        checkRateLimit();
    }

    void checkStates(const EngineSession& session) {
        const auto& previous = expect_.previous;
        switch (expect_.kind) {
            case Expect::activation: {
                // An empty previous group makes idle the only state a failed activation may return
                // to.
                const std::optional<Uuid> previousGroup =
                    previous.group ? std::optional(previous.group->id) : std::nullopt;
                bool panicked = false;
                const std::string problem = checkActivation(
                    published_, expect_.group, expect_.succeeded, previousGroup, panicked);
                if (!problem.empty()) {
                    fail(problem);
                }
                if (expect_.succeeded) {
                    if (!session.group || session.group->id != expect_.group) {
                        fail("a successful activation left no session for its group");
                    }
                } else if (panicked) {
                    ++tally_["panic restores in a rollback"];
                    // A panic restore gives up the previous group as well, so the session has to
                    // be empty and not the one from before.
                    if (session != EngineSession::none()) {
                        fail("a rollback escalated to a panic restore but a session is left");
                    }
                } else if (session != previous) {
                    // After a normal rollback the whole session has to be equal, including its
                    // handles and plan, not just the group.
                    fail("a failed activation did not leave the previous session intact");
                }
                break;
            }
            case Expect::deactivation: {
                // Deactivating without an active group has to be silent, so even a repeated idle
                // would be reported.
                if (!previous.group) {
                    if (!published_.empty()) {
                        fail("a deactivation without a group published " + labels(published_));
                    }
                    break;
                }
                const Uuid g = previous.group->id;
                // A successful teardown releases the displays and ends in idle. A refused one
                // publishes releasingOld, failed and active for the same group.
                const std::vector<State> released{State::releasingOld(g), State::idle()};
                if (published_ == released) {
                    if (session != EngineSession::none()) {
                        fail("a deactivation left a session behind");
                    }
                    break;
                }
                const auto* failed =
                    published_.size() == 3 ? published_[1].as<State::Failed>() : nullptr;
                // The null test comes first, so the failed state is only read when it is really
                // there. The two branches that follow apply to a correctly published refusal.
                if (failed == nullptr || failed->groupID != g ||
                    published_.front() != State::releasingOld(g) ||
                    published_.back() != State::active(g)) {
                    fail("a deactivation published " + labels(published_));
                } else if (expect_.succeeded) {
                    fail("a refused deactivation reported success");
                } else if (session != previous) {
                    fail("a refused deactivation changed the session");
                }
                break;
            }
            case Expect::panic:
                // Either nothing or a single idle is accepted, since the engine may already have
                // been idle.
                if (!(published_.empty() || published_ == std::vector{State::idle()})) {
                    fail("a panic restore published " + labels(published_));
                }
                if (session != EngineSession::none()) {
                    fail("a panic restore left a session behind");
                }
                break;
            case Expect::quiet:
                // Captures, plugs, drifts and passing time belong here. Restoring a protected mode
                // must neither publish a state nor alter the session.
                if (!published_.empty()) {
                    fail("an operation outside activation and teardown published " +
                         labels(published_));
                }
                if (session != previous) {
                    fail("an operation outside activation and teardown changed the session");
                }
                break;
        }
    }

    /// A session holds one live display of ours per virtual display of its group.
    void checkSession(const EngineSession& session) {
        if (!session.group) {
            // Handles or a plan without a group would belong to nobody and could influence the
            // next activation.
            if (!session.handles.empty() || session.committedPlan) {
                fail("an empty session holds handles or a plan");
            }
            return;
        }
        // Together with the lookup below this gives a one-to-one match. An extra handle changes
        // the count, and a missing one is found by name.
        if (session.handles.size() != session.group->displays.size()) {
            fail("the session does not hold one handle per virtual display");
        }
        for (const auto& spec : session.group->displays) {
            const auto handle = session.handles.find(spec.id);
            if (handle == session.handles.end()) {
                fail("the session has no handle for " + spec.name);
                continue;
            }
            const auto live = stack_.displays->display(handle->second.displayID);
            // The ID alone is not enough, because it could name some other display. Vendor and
            // serial number show that it is the one made for this spec.
            if (!live || live->vendorNumber != AppIdentity::virtualDisplayVendorID ||
                live->serialNumber != VirtualDisplaySerial::serialNumber(spec.id)) {
                fail("the session's handle for " + spec.name + " names display " +
                     std::to_string(handle->second.displayID) + ", which is not that display");
            }
        }
    }

    /// Our displays on the machine are exactly the session's. A display let
    /// go of in this operation may still be leaving (the removal delay
    /// fault, at most 4 s): its departure is waited for on the clock before
    /// it counts as leaked.
    void checkLeaks(const EngineSession& session) {
        std::set<std::uint32_t> held;
        for (const auto& [specID, handle] : session.handles) {
            held.insert(handle.displayID);
        }
        const auto retained = stack_.manager->retainedDisplayIDs();
        // The manager's record is compared without waiting. Only the machine's list may lag behind
        // a release.
        if (std::set(retained.begin(), retained.end()) != held) {
            fail("the virtual-display manager holds displays the session does not");
        }
        auto ours = ourListedIDs();
        // Waiting helps only if each held display is listed and there are extra ones. If a held
        // display is missing, time would not bring it back, so the comparison below fails at once.
        if (ours != held && std::includes(ours.begin(), ours.end(), held.begin(), held.end())) {
            // Longer than the longest removal delay of 4 s, so a display still listed afterwards
            // is not just slow to leave.
            stack_.clock->advance(std::chrono::milliseconds(4100));
            ++tally_["waits for departing displays"];
            ours = ourListedIDs();
        }
        if (ours != held) {
            std::string text;
            for (const auto id : ours) {
                text += " " + std::to_string(id);
            }
            fail("virtual displays listed:" + text + "; the session holds " +
                 std::to_string(held.size()));
        }
    }

    void checkDisplays() {
        const auto all = stack_.displays->displays();
        // With the last monitor unplugged and no virtual display active, the machine can rightly
        // have no display, so this case is only counted.
        if (physicalIDs().empty()) {
            ++tally_["operations without a physical display"];
            return;
        }
        // A display that mirrors another one shows no area of its own. At least one has to stand
        // alone, and the main display has to be in the list.
        const bool drawable = std::any_of(all.begin(), all.end(), [](const SimulatedDisplay& d) {
            return d.mirrorOf == Platform::kNullDisplayID;
        });
        const std::uint32_t main = stack_.displays->mainDisplayID();
        const bool mainListed = std::any_of(
            all.begin(), all.end(), [&](const SimulatedDisplay& d) { return d.displayID == main; });
        if (!drawable || !mainListed) {
            fail("the machine has no active display");
        }
    }

    /// At most five restores in any 20 s since the last activation, which
    /// starts the count afresh.
    void checkRateLimit() {
        // Entries at least two windows old are dropped from the front, as a new restore can no
        // longer fall into a window with them.
        while (!restores_.empty() && restores_.size() > SoakEngine::kRestoresPerWindow &&
               stack_.clock->now() - restores_.front() >= SoakEngine::kRestoreWindow * 2) {
            restores_.pop_front();
        }
        // Compares each restore with the fifth one after it, so six are needed for a failure.
        // Restores at 0, 3, 6, 9, 12 and 19 s fail because 19 is less than 20, while a last one at
        // 20 s would pass.
        for (std::size_t i = 0; i + SoakEngine::kRestoresPerWindow < restores_.size(); ++i) {
            if (restores_[i + SoakEngine::kRestoresPerWindow] - restores_[i] <
                SoakEngine::kRestoreWindow) {
                fail("more than five protected restores within 20 s");
                return;
            }
        }
    }

    // What the current operation may do, together with the session from before it. The step fills
    // it in and the state check reads it after the operation.
    struct Expect {
        enum Kind { activation, deactivation, panic, quiet } kind = quiet;
        Uuid group{};
        EngineSession previous{};
        bool succeeded = false;
    };

    // Declared before the stack, so log lines are captured while the stack is built and until it
    // is destroyed.
    ScopedLogCapture capture_;
    SoakStack stack_;
    std::mt19937_64 random_;
    std::uint64_t operations_ = 0;
    std::uint64_t index_ = 0;
    std::uint64_t ran_ = 0;
    // The physical displays as first described, connected or not. Pointers into this list are used
    // while choosing one, and it is not changed after construction.
    std::vector<SimulatedDisplay> templates_;
    std::vector<DisplayGroup> groups_;
    std::set<double> allRungs_;
    // Holds faults that belong to a single operation, and is cancelled and emptied when the faults
    // are cleared.
    std::vector<ScheduledTask> scheduled_;
    std::vector<ScheduledTask> scheduledPlugs_;
    // Due times by display name. Old entries are not removed, because one whose time has passed no
    // longer counts as pending.
    std::map<std::string, Clock::Instant> pendingUntil_;
    // Clock times of the restores since the last activation attempt, oldest first. The rate check
    // relies on this order.
    std::deque<Clock::Instant> restores_;
    std::vector<State> published_;
    Expect expect_;
    std::string outcome_;
    std::deque<std::string> history_;
    std::map<std::string, int> tally_;
};

TEST(EngineSoak, RandomOperationsAndFaultsKeepTheEngineSound) {
    const std::uint64_t seed = environmentNumber("NORVANE_SOAK_SEED", kDefaultSeed);
    const std::uint64_t operations =
        environmentNumber("NORVANE_SOAK_OPERATIONS", kDefaultOperations);
    SCOPED_TRACE("NORVANE_SOAK_SEED=" + std::to_string(seed));
    Soak soak(seed, operations);
    // A failed check ends the run early but returns normally, so the summary below is printed
    // either way and shows how many operations were reached.
    soak.run();
    std::ostringstream summary;
    summary << "soak seed " << seed << ", " << soak.ran() << " of " << operations
            << " operations run:";
    for (const auto& [what, count] : soak.tally()) {
        summary << " " << what << " " << count << ";";
    }
    std::cout << summary.str() << std::endl;
}

}  // namespace
