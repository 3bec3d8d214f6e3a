// Launches that hand their URLs to the running app, as scripts make them:
// the URL commands run one after another in the order the app took them,
// and the app keeps its support folder when the folder is removed under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppTestSupport.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

namespace norvane::testing::launch_hand_over {
namespace {

/// An offscreen app over a home of its own, which holds groups of the
/// machine's own displays, switched without asking.
class OffscreenApp {
public:
    explicit OffscreenApp(const std::vector<std::string>& groups) {
        Persistence::ConfigStore(support()).save(physicalGroups(groups));
        environment_ = appEnvironment(home_.path());
        environment_["QT_QPA_PLATFORM"] = "offscreen";
    }

    /// Later starts run on the machine `description` describes.
    void useMachine(const std::string& description) {
        const fs::path file = home_.path() / "machine.json";
        std::ofstream(file) << description;
        environment_["NORVANE_SIMULATED_MACHINE"] = file.string();
    }

    [[nodiscard]] fs::path support() const { return supportFolder(home_.path()); }
    [[nodiscard]] fs::path socket() const { return support() / "nvctl.sock"; }
    [[nodiscard]] fs::path logOf(const std::string& name) const {
        return home_.path() / (name + ".log");
    }

    /// Starts an app process with `urls`; its output goes to `name`.log.
    std::unique_ptr<ChildProcess> start(const std::string& name,
                                        const std::vector<std::string>& urls = {}) const {
        std::vector<std::string> arguments{appPath()};
        arguments.insert(arguments.end(), urls.begin(), urls.end());
        return std::make_unique<ChildProcess>(arguments, environment_, logOf(name).string());
    }
    /// True once the app at the socket answers its status.
    [[nodiscard]] bool answers(Deadline deadline) const {
        return poll([&] { return ask(socket(), R"({"status":{}})").has_value(); }, deadline);
    }
    /// The processes that run over this home.
    [[nodiscard]] std::vector<pid_t> processes() const {
        return processesWith("HOME=" + home_.path().string());
    }

    /// A second launch with `urls`, run to its end; empty when it ended with
    /// 0 and said the app took them, else what went wrong. `atBegin` and
    /// `atClose` are called as its hand-off is seen to begin and to end
    /// (`watchHandOff`).
    std::string handOver(const std::vector<std::string>& urls,
                         const std::function<void()>& atBegin = {},
                         const std::function<void()>& atClose = {}) {
        const std::string name = "launch-" + std::to_string(++launches_);
        auto launch = start(name, urls);
        return handedOver(*launch, name, urls.size(), atBegin, atClose);
    }
    std::string handedOver(ChildProcess& launch, const std::string& name, std::size_t count,
                           const std::function<void()>& atBegin = {},
                           const std::function<void()>& atClose = {}) const {
        // Bounded by the hand-off's own steps: the launch's start before it,
        // and its end after, can take seconds on a loaded machine, twenty
        // launches at once more.
        const auto handOff = watchHandOff(launch, atBegin, atClose);
        if (!handOff) {
            return name + " did not hand over";
        }
        if (!launch.waitForExit(handOff->closed + kProcessPatience)) {
            return name + " did not end";
        }
        const std::string output = contents(logOf(name));
        const std::string took =
            count == 1 ? "took the URL." : "took the " + std::to_string(count) + " URLs.";
        if (!WIFEXITED(launch.status()) || WEXITSTATUS(launch.status()) != 0 ||
            output.find("Norvane is already running and " + took) == std::string::npos) {
            return name + " ended with " + std::to_string(launch.status()) + ": " + output;
        }
        return "";
    }

private:
    TempFolder home_{shortPath};
    std::map<std::string, std::string> environment_;
    int launches_ = 0;
};

/// The outcomes of the URL commands in an app's log, in the order they
/// ended: the reply's text ("activated Work"), or "failed: " and why.
std::vector<std::string> urlOutcomes(const fs::path& log) {
    std::vector<std::string> outcomes;
    std::istringstream in(contents(log));
    for (std::string line; std::getline(in, line);) {
        for (const std::string marker : {"URL command: ", "URL command failed: "}) {
            const auto at = line.find(marker);
            if (at != std::string::npos) {
                outcomes.push_back((marker.find("failed") != std::string::npos ? "failed: " : "") +
                                   line.substr(at + marker.size()));
            }
        }
    }
    return outcomes;
}

/// Waits until the app's log holds `count` URL outcomes, and returns them.
std::vector<std::string> awaitOutcomes(const fs::path& log, std::size_t count) {
    std::vector<std::string> outcomes;
    poll([&] { return (outcomes = urlOutcomes(log)).size() >= count; }, after(60s));
    return outcomes;
}

/// The active group's name in the app's status, "" when none is active
/// with its switch over, or what the status said otherwise.
std::string activeGroup(const fs::path& socket) {
    const auto status = ask(socket, R"({"status":{}})");
    if (!status) {
        return "no reply";
    }
    const std::string key = R"("activeGroupName":")";
    const auto at = status->find(key);
    if (at == std::string::npos) {
        return status->find(R"("stateDescription":"idle")") != std::string::npos ? "" : *status;
    }
    if (status->find(R"("stateDescription":"active")") == std::string::npos) {
        return *status;
    }
    const auto start = at + key.size();
    return status->substr(start, status->find('"', start) - start);
}

/// How a launch handed its URLs over during a moment of the app's.
struct TimedHandOver {
    /// What `handOver` said: empty when the app took them.
    std::string failure;
    /// Whether the app's log did not show yet the line that ends the moment
    /// as the launch was seen to begin to hand over, and as it was seen to
    /// have the app's answer.
    bool beganInTime = false;
    bool answeredInTime = false;
};

/// A moment of the app's lasts seconds, and on a loaded machine a launch can
/// take longer than that to start: one that began to hand over only once
/// the moment was over tried nothing, and the moment is tried again, up to
/// this many times.
constexpr int kMomentTries = 3;

/// Hands `urls` over to `app` in a moment that lasts until the app's log
/// shows `momentOver`.
TimedHandOver handOverBefore(OffscreenApp& app, const std::vector<std::string>& urls,
                             const std::string& momentOver) {
    TimedHandOver result;
    const auto before = [&] {
        return contents(app.logOf("app")).find(momentOver) == std::string::npos;
    };
    result.failure = app.handOver(
        urls, [&] { result.beganInTime = before(); }, [&] { result.answeredInTime = before(); });
    return result;
}

TEST(NorvaneLaunches, URLCommandsRunOneAfterAnotherInTheOrderTheAppTookThem) {
    std::vector<std::string> groups{"Work", "Home"};
    for (int i = 0; i < 20; ++i) {
        groups.push_back("G" + std::to_string(i));
    }
    OffscreenApp app(groups);
    const std::string work = "norvane://activate?group=Work";
    const std::string home = "norvane://activate?group=Home";
    const fs::path log = app.logOf("app");

    // A first launch's URLs run in their order too.
    auto running = app.start("app", {work, home});
    ASSERT_TRUE(startsAnswering(*running, app.socket()));
    std::vector<std::string> expected{"activated Work", "activated Home"};
    EXPECT_EQ(awaitOutcomes(log, expected.size()), expected);

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(app.handOver({work, home}), "");
        expected.insert(expected.end(), {"activated Work", "activated Home"});
        ASSERT_EQ(awaitOutcomes(log, expected.size()), expected);
        EXPECT_EQ(activeGroup(app.socket()), "Home");
    }
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("deactivating round " + std::to_string(round));
        ASSERT_EQ(app.handOver({work, "norvane://deactivate"}), "");
        expected.insert(expected.end(), {"activated Work", "deactivated"});
        ASSERT_EQ(awaitOutcomes(log, expected.size()), expected);
        EXPECT_EQ(activeGroup(app.socket()), "");
    }

    // Twenty launches at once, each with a switch of its own: every switch
    // runs, in the order the app took them, and the last one stays.
    std::vector<std::unique_ptr<ChildProcess>> launches;
    for (int i = 0; i < 20; ++i) {
        launches.push_back(app.start("burst-" + std::to_string(i),
                                     {"norvane://activate?group=G" + std::to_string(i)}));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(app.handedOver(*launches[i], "burst-" + std::to_string(i), 1), "");
    }
    const auto outcomes = awaitOutcomes(log, expected.size() + 20);
    ASSERT_EQ(outcomes.size(), expected.size() + 20);
    std::vector<std::string> burst(outcomes.begin() + static_cast<long>(expected.size()),
                                   outcomes.end());
    std::vector<std::string> sorted = burst;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> every;
    for (int i = 0; i < 20; ++i) {
        every.push_back("activated G" + std::to_string(i));
    }
    std::sort(every.begin(), every.end());
    EXPECT_EQ(sorted, every) << "each switch once, none refused";
    EXPECT_EQ("activated " + activeGroup(app.socket()), burst.back());
    EXPECT_EQ(app.processes(), std::vector<pid_t>{running->pid()});

    running->signal(SIGTERM);
    ASSERT_TRUE(running->waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(running->status()) && WEXITSTATUS(running->status()) == 0);
}

using Json = nlohmann::json;

/// The default machine with a virtual display of the app's that an earlier
/// run left behind and that never leaves: a launch waits its full bound for
/// it to go before it switches to its group.
Json machineWithADisplayLeftBehind() {
    Json machine = Json::parse(Platform::SimulatedMachine::defaultDescription());
    machine["displays"].push_back(
        Json{{"displayID", 3},
             {"name", "Left behind"},
             {"vendorNumber", CoreTypes::AppIdentity::virtualDisplayVendorID},
             {"modelNumber", 1},
             {"serialNumber", 7},
             {"origin", {3432, 0}},
             {"modes", Json::array({Json{{"pixelWidth", 1920},
                                         {"pixelHeight", 1080},
                                         {"pointWidth", 1920},
                                         {"pointHeight", 1080},
                                         {"refreshRate", 60}}})},
             {"currentMode", 0}});
    return machine;
}

/// An offscreen app whose launch restores "Work", the last active group.
class RestoringApp : public OffscreenApp {
public:
    explicit RestoringApp(const Json& machine) : OffscreenApp({"Work", "Home"}) {
        CoreTypes::Config config = Persistence::ConfigStore(support()).load().config;
        config.activeGroupID = config.groups[0].id;
        Persistence::ConfigStore(support()).save(config);
        useMachine(machine.dump());
    }
};

// The launch ends by switching to its group (here the last active one). A
// URL that comes before that switch is over, whether the app's own launch
// brought it or a later launch handed it over, waits for it and then runs:
// the group it names is the one the app ends on, never refused as busy nor
// undone by the launch's switch. The machine holds the launch at each
// moment: a display left behind keeps it before its switch, and displays
// that take seconds to take a new arrangement keep it inside the switch.
TEST(NorvaneLaunches, AURLThatComesWhileTheLaunchSwitchesToItsGroupRunsAfterIt) {
    const Json leftBehind = machineWithADisplayLeftBehind();
    Json slow = Json::parse(Platform::SimulatedMachine::defaultDescription());
    for (auto& display : slow["displays"]) {
        // Beyond what a launch takes to hand its URL over on a loaded machine.
        display["configurationDelay"] = 8;
    }
    const auto logged = [](const std::string& text) {
        return [text](const OffscreenApp& app) {
            return contents(app.logOf("app")).find(text) != std::string::npos;
        };
    };
    struct Moment {
        const char* name;
        const Json& machine;
        /// Whether the moment has come; none: the URL is given to the app's
        /// own launch instead of handed over.
        std::function<bool(const OffscreenApp&)> hasCome;
        /// What the app's log does not show yet while the moment lasts.
        const char* notYet;
    };
    const std::vector<Moment> moments = {
        {"given to the app's own launch", leftBehind, nullptr, ""},
        {"before the launch's switch begins", leftBehind, logged("without a live owner"),
         "outlived the wait"},
        {"as the command socket comes up", slow,
         [](const OffscreenApp& app) { return app.answers(after(0s)); },
         "activated Work at launch"},
        {"while the switch arranges the displays", slow,
         [](const OffscreenApp& app) {
             return ask(app.socket(), R"({"status":{}})")
                        .value_or("")
                        .find(R"("stateDescription":"committing arrangement")") !=
                    std::string::npos;
         },
         "activated Work at launch"},
    };
    const std::string home = "norvane://activate?group=Home";
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        for (int attempt = 1;; ++attempt) {
            RestoringApp app(moment.machine);
            const fs::path log = app.logOf("app");

            auto running = app.start("app", moment.hasCome ? std::vector<std::string>{}
                                                           : std::vector<std::string>{home});
            if (moment.hasCome) {
                ASSERT_TRUE(poll([&] { return moment.hasCome(app); }, after(kProcessPatience)))
                    << contents(log);
                const auto handed = handOverBefore(app, {home}, moment.notYet);
                ASSERT_EQ(handed.failure, "");
                if (!handed.beganInTime && attempt < kMomentTries) {
                    continue;
                }
                ASSERT_TRUE(handed.beganInTime)
                    << "each of " << kMomentTries
                    << " launches began to hand over only after the moment";
                // Begun in time, it has the app's answer in time.
                EXPECT_TRUE(handed.answeredInTime) << "the URL came too late for the moment\n"
                                                   << contents(log);
            }
            EXPECT_EQ(awaitOutcomes(log, 1), std::vector<std::string>{"activated Home"});
            // Whichever came first, both switches are over once the launch is.
            ASSERT_TRUE(poll([&] { return logged("launch sequence complete")(app); }, after(60s)))
                << contents(log);
            const std::string output = contents(log);
            EXPECT_LT(output.find("activated Work at launch"),
                      output.find("URL command: activated Home"))
                << output;
            EXPECT_EQ(activeGroup(app.socket()), "Home");

            running->signal(SIGTERM);
            ASSERT_TRUE(running->waitForExit(after(30s)));
            EXPECT_TRUE(WIFEXITED(running->status()) && WEXITSTATUS(running->status()) == 0);
            break;
        }
    }
}

// A quit while URLs wait for the launch's switch drops them, as it drops
// any not begun, and counts them in the log.
TEST(NorvaneLaunches, URLsThatWaitForTheLaunchAreDroppedByAQuit) {
    const std::string momentOver = "outlived the wait";
    for (int attempt = 1;; ++attempt) {
        RestoringApp app(machineWithADisplayLeftBehind());
        const fs::path log = app.logOf("app");
        auto running = app.start("app", {"norvane://activate?group=Home"});
        ASSERT_TRUE(
            poll([&] { return contents(log).find("without a live owner") != std::string::npos; },
                 after(kProcessPatience)))
            << contents(log);
        const auto handed = handOverBefore(app, {"norvane://deactivate"}, momentOver);
        ASSERT_EQ(handed.failure, "");
        // The quit too must come while the URLs wait.
        const bool quitInTime = contents(log).find(momentOver) == std::string::npos;
        running->signal(SIGTERM);
        ASSERT_TRUE(running->waitForExit(after(60s)));
        EXPECT_TRUE(WIFEXITED(running->status()) && WEXITSTATUS(running->status()) == 0);
        if (!(handed.beganInTime && quitInTime) && attempt < kMomentTries) {
            continue;
        }
        ASSERT_TRUE(handed.beganInTime && quitInTime)
            << "each of " << kMomentTries
            << " tries began to hand over or quit only after the wait";
        const std::string output = contents(log);
        EXPECT_NE(output.find("quitting: 2 URL commands not run"), std::string::npos) << output;
        EXPECT_TRUE(urlOutcomes(log).empty()) << output;
        break;
    }
}

// The support folder is removed under the running app. It claims the folder
// again as its command socket comes back, so a later launch hands its URL to
// it. Another app that started while the folder was gone keeps the folder
// while it runs; the first takes it back once that one has quit.
TEST(NorvaneLaunches, AFolderRemovedUnderTheAppIsClaimedAgainWithItsCommandSocket) {
    OffscreenApp app({"Work"});
    const std::string work = "norvane://activate?group=Work";
    auto first = app.start("first");
    ASSERT_TRUE(startsAnswering(*first, app.socket()));
    const auto firstURLs = [&] { return urlOutcomes(app.logOf("first")).size(); };

    // Made again at once, as by the app's next save.
    fs::remove_all(app.support());
    fs::create_directories(app.support());
    ASSERT_TRUE(poll([&] { return fs::exists(app.socket()); }, after(60s)));
    ASSERT_TRUE(app.answers(after(60s)));
    EXPECT_TRUE(fs::exists(app.support() / "instance.lock"));
    EXPECT_TRUE(fs::exists(app.support() / "instance.sock"));
    EXPECT_EQ(app.handOver({work}), "");
    EXPECT_TRUE(poll([&] { return firstURLs() == 1; }, after(60s)));
    EXPECT_EQ(app.processes(), std::vector<pid_t>{first->pid()});

    // Another app starts while the folder is gone (the first, stopped, has
    // no chance to make it again first).
    first->signal(SIGSTOP);
    fs::remove_all(app.support());
    auto other = app.start("other");
    const bool otherAnswers = startsAnswering(*other, app.socket());
    first->signal(SIGCONT);
    ASSERT_TRUE(otherAnswers);
    EXPECT_EQ(app.handOver({"norvane://deactivate"}), "");
    EXPECT_TRUE(poll([&] { return urlOutcomes(app.logOf("other")).size() == 1; }, after(60s)))
        << "the folder is the other app's while it runs";
    EXPECT_EQ(firstURLs(), 1U);

    other->signal(SIGTERM);
    ASSERT_TRUE(other->waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(other->status()) && WEXITSTATUS(other->status()) == 0);
    ASSERT_TRUE(poll([&] { return fs::exists(app.socket()); }, after(60s)));
    ASSERT_TRUE(app.answers(after(60s)));
    EXPECT_EQ(app.handOver({work}), "");
    EXPECT_TRUE(poll([&] { return firstURLs() == 2; }, after(60s)));
    EXPECT_EQ(app.processes(), std::vector<pid_t>{first->pid()});

    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitForExit(after(30s)));
    EXPECT_TRUE(WIFEXITED(first->status()) && WEXITSTATUS(first->status()) == 0);
}

}  // namespace
}  // namespace norvane::testing::launch_hand_over
