// The built app's command socket meets clients that do not read what they
// asked for: others are still answered at once, and quitting waits for none.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

using Automation::testing::SocketClient;
using Millis = std::chrono::duration<double, std::milli>;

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
    std::vector<std::string> names;
    const auto count = static_cast<int>(2 * defaultSendBuffer() / 100);
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        names.push_back("Group " + number + " " + std::string(93 - number.size(), 'n'));
    }
    CoreTypes::Config config = physicalGroups(names);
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
    const TempFolder home(shortPath);
    writeManyLongNamedGroups(home.path());
    auto environment = appEnvironment(home.path());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const fs::path socket = supportFolder(home.path()) / "nvctl.sock";
    const auto untilAnswered = [&] {
        return poll([&] { return ask(socket, R"({"status":{}})").has_value(); }, after(60s));
    };

    // One app's session: three times two clients ask for the list, and the
    // time a status sent next takes to be answered; then the time it takes to
    // quit. The lists' replies are read at once, or never: those replies then
    // come back, once the app has ended, as far as they went.
    struct Session {
        Millis status{};
        Millis quit{};
        std::vector<std::string> unread;
    };
    const auto session = [&](bool listsAreRead, const std::string& log) {
        Session result;
        ChildProcess app({appPath()}, environment, (home.path() / log).string());
        if (!untilAnswered()) {
            ADD_FAILURE() << "no answer from the app";
            return result;
        }
        std::vector<Millis> took;
        std::vector<std::unique_ptr<SocketClient>> lists;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::thread> readers;
            for (int i = 0; i < 2; ++i) {
                lists.push_back(std::make_unique<SocketClient>(socket));
                lists.back()->send("{\"list\":{}}\n");
                if (listsAreRead) {
                    readers.emplace_back([&client = *lists.back()] {
                        EXPECT_GT(client.readToEnd().size(), 2 * defaultSendBuffer());
                    });
                }
            }
            // The status waits for the handler to make the two replies, each
            // about as long as its own (it names every group too).
            const auto once = statusRoundTrip(socket);
            EXPECT_TRUE(once) << "round " << round;
            took.push_back(once.value_or(Millis{}));
            for (auto& reader : readers) {
                reader.join();
            }
        }
        std::sort(took.begin(), took.end());
        result.status = took[took.size() / 2];
        const auto start = std::chrono::steady_clock::now();
        app.signal(SIGTERM);
        EXPECT_TRUE(app.waitForExit(after(30s)));
        result.quit = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(WIFEXITED(app.status()) && WEXITSTATUS(app.status()) == 0) << app.status();
        if (!listsAreRead) {
            for (const auto& client : lists) {
                result.unread.push_back(client->readToEnd());
            }
        }
        return result;
    };

    // The baseline, from the same machine and run.
    const Session plain = session(true, "plain.log");
    // Two clients that never read hold up no other client, and the quit
    // does not wait for those whose replies are still being written.
    const Session held = session(false, "app.log");
    // Half again the baseline: a loaded machine makes these round trips of
    // half a megabyte each vary by that much.
    EXPECT_LT(held.status, plain.status * 3 / 2 + 500ms * kSanitiserSlowdown)
        << held.status.count() << " ms beside " << plain.status.count() << " ms";
    EXPECT_LT(held.quit, plain.quit + 1s * kSanitiserSlowdown)
        << held.quit.count() << " ms beside " << plain.quit.count() << " ms";
    // Their replies were cut off, never passed off as whole.
    for (const auto& reply : held.unread) {
        EXPECT_TRUE(reply.empty() || reply.back() != '\n') << reply.size();
    }
    std::printf(
        "[ figures  ] status %.1f ms after two lists read, %.1f ms after two never read; "
        "quit %.0f ms, beside clients that do not read %.0f ms\n",
        plain.status.count(), held.status.count(), plain.quit.count(), held.quit.count());
}

}  // namespace
}  // namespace norvane::testing
