// The built app's command socket meets clients that do not read what they
// asked for: others are still answered at once, and quitting waits for none.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

using Automation::testing::SocketClient;
using Millis = std::chrono::duration<double, std::milli>;

#if defined(__SANITIZE_ADDRESS__)
// The sanitised app is slower.
constexpr int kSocketTestAllowance = 4;
#else
constexpr int kSocketTestAllowance = 1;
#endif

/// How many bytes a socket's send buffer holds by default.
std::size_t defaultSendBuffer() {
    std::size_t bytes = 212'992;
    std::ifstream("/proc/sys/net/core/wmem_default") >> bytes;
    return bytes;
}

/// A configuration whose group list is twice as long as a socket's send
/// buffer holds: groups of the machine's own displays, each named in 100
/// characters (about 4,000 of them).
void writeManyLongNamedGroups(const fs::path& home) {
    CoreTypes::Config config = CoreTypes::Config::empty();
    const auto count = static_cast<int>(2 * defaultSendBuffer() / 100);
    for (int i = 0; i < count; ++i) {
        CoreTypes::DisplayGroup group;
        group.id = CoreTypes::Uuid::random();
        const std::string number = std::to_string(i);
        group.name = "Group " + number + " " + std::string(93 - number.size(), 'n');
        group.includePhysicalDisplays = true;
        config.groups.push_back(group);
    }
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    config.settings.confirmBeforeSwitch = false;
    // No cloud copy, whose merge of so many groups at launch would keep the
    // app busy while it is timed.
    config.settings.syncGroupsToICloud = false;
    Persistence::ConfigStore(supportFolder(home)).save(config);
}

/// How long a `status` round trip takes; nothing when it goes unanswered.
std::optional<Millis> statusRoundTrip(const fs::path& socket) {
    const auto start = std::chrono::steady_clock::now();
    const auto reply = ask(socket, R"({"status":{}})");
    if (!reply || reply->find("stateDescription") == std::string::npos) {
        return std::nullopt;
    }
    return Millis(std::chrono::steady_clock::now() - start);
}

TEST(NorvaneAppSocket, ClientsThatDoNotReadALargeReplyHoldUpNeitherOthersNorQuit) {
    const TempFolder home;
    writeManyLongNamedGroups(home.path());
    auto environment = appEnvironment(home.path());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    const auto untilAnswered = [&] {
        return poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(60s));
    };
    const auto quit = [](ChildProcess& app) -> std::optional<Millis> {
        const auto start = std::chrono::steady_clock::now();
        app.signal(SIGTERM);
        if (!app.waitForExit(after(30s))) {
            return std::nullopt;
        }
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
        return Millis(std::chrono::steady_clock::now() - start);
    };

    // The baseline, from the same app and machine: a status round trip (the
    // median of a few), and a quit, with nobody else connected.
    std::optional<Millis> plainStatus;
    std::optional<Millis> plainQuit;
    {
        ChildProcess app({appPath()}, environment, (home.path() / "plain.log").string());
        ASSERT_TRUE(untilAnswered());
        const auto list = ask(socket, R"({"list":{}})");
        ASSERT_TRUE(list);
        ASSERT_GT(list->size(), 2 * defaultSendBuffer());
        std::vector<Millis> took;
        for (int i = 0; i < 5; ++i) {
            const auto once = statusRoundTrip(socket);
            ASSERT_TRUE(once);
            took.push_back(*once);
        }
        std::sort(took.begin(), took.end());
        plainStatus = took[took.size() / 2];
        plainQuit = quit(app);
        ASSERT_TRUE(plainQuit);
    }

    ChildProcess app({appPath()}, environment, (home.path() / "app.log").string());
    ASSERT_TRUE(untilAnswered());
    // Two clients ask for the list and never read it. A status sent next
    // waits for the handler to make their two replies, each about as long as
    // its own (it names every group too), and for nothing else.
    std::vector<std::unique_ptr<SocketClient>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<SocketClient>(socket));
        idle.back()->send("{\"list\":{}}\n");
    }
    const auto heldStatus = statusRoundTrip(socket);
    ASSERT_TRUE(heldStatus);
    EXPECT_LT(*heldStatus, *plainStatus * 3 + 500ms * kSocketTestAllowance)
        << heldStatus->count() << " ms beside " << plainStatus->count() << " ms";
    for (const auto& client : idle) {
        EXPECT_GT(client->waitingToBeRead(), 0) << "its reply is being written";
    }
    // Quit while their replies are still being written.
    const auto heldQuit = quit(app);
    ASSERT_TRUE(heldQuit);
    EXPECT_LT(*heldQuit, *plainQuit + 1s * kSocketTestAllowance)
        << heldQuit->count() << " ms beside " << plainQuit->count() << " ms";
    // Their replies were cut off, never passed off as whole.
    for (const auto& client : idle) {
        const std::string reply = client->readToEnd();
        EXPECT_TRUE(reply.empty() || reply.back() != '\n') << reply.size();
    }
    std::printf(
        "[ figures  ] status %.1f ms, beside two clients that do not read %.1f ms; "
        "quit %.0f ms, beside them %.0f ms\n",
        plainStatus->count(), heldStatus->count(), plainQuit->count(), heldQuit->count());
}

}  // namespace
}  // namespace norvane::testing
