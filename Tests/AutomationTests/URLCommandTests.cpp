#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Automation/URLCommands/URLCommand.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "TestSupport/ChildProcess.hpp"
#include "TestSupport/CommandFakes.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using ::norvane::testing::after;
using ::norvane::testing::ChildProcess;
using ::norvane::testing::poll;

/// What parsing gives, as one comparable text: "activate <group>",
/// "deactivate" or "error: <message>".
std::string outcome(std::string_view url) {
    try {
        const CLIRequest request = URLCommandParser::parse(url);
        if (const auto* a = request.as<CLIRequest::Activate>()) {
            return "activate " + a->group;
        }
        if (request.is<CLIRequest::Deactivate>()) {
            return "deactivate";
        }
        return "other request";
    } catch (const URLCommandError& e) {
        return "error: " + e.message();
    }
}

TEST(URLCommandParser, AcceptsTheTwoCommandsInTheirSpellings) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"norvane://activate?group=Work", "activate Work"},
        {"norvane:activate?group=Work", "activate Work"},
        {"norvane:///activate?group=Work", "activate Work"},
        {"NORVANE://Activate?group=Work", "activate Work"},
        {"norvane://ACTIVATE?group=Work", "activate Work"},
        {"norvane://activate/?group=Work", "activate Work"},
        {"norvane://deactivate", "deactivate"},
        {"norvane://deactivate/", "deactivate"},
        {"norvane:deactivate", "deactivate"},
        {"norvane://deactivate?", "deactivate"},
        // The value goes to the handler as written; matching is its business.
        {"norvane://activate?group=%20Work%20", "activate  Work "},
        {"norvane://activate?group=Home+Office", "activate Home+Office"},
        {"norvane://activate?group=Say%20%22hi%22", "activate Say \"hi\""},
        {"norvane://activate?group=Caf%C3%A9", "activate Caf\u00e9"},
        {"norvane://activate?group=a=b", "activate a=b"},
        {"norvane://%61ctivate?group=Work", "activate Work"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(outcome(url), expected) << url;
    }
}

TEST(URLCommandParser, RefusesEverythingElseWithItsOwnMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Scheme
        {"https://activate?group=Work", "unsupported scheme \"https\""},
        {"Http://activate", "unsupported scheme \"Http\""},
        {"activate?group=Work", "unsupported scheme \"none\""},
        {"//activate?group=Work", "unsupported scheme \"none\""},
        {"", "unsupported scheme \"none\""},
        // Parts no command uses, in the order user, password, port, fragment
        {"norvane://me@activate?group=Work", "unexpected user in the URL"},
        {"norvane://@activate?group=Work", "unexpected user in the URL"},
        {"norvane://me:pw@activate:80?group=A#x", "unexpected user in the URL"},
        {"norvane://:pw@activate", "unexpected user in the URL"},
        {"norvane://activate:8080?group=Work", "unexpected port in the URL"},
        {"norvane://activate:?group=Work", "unexpected port in the URL"},
        {"norvane://activate:80?group=Work#top", "unexpected port in the URL"},
        {"norvane://activate?group=Work#top", "unexpected fragment in the URL"},
        {"norvane://deactivate#", "unexpected fragment in the URL"},
        // Command
        {"norvane://activate/now?group=A", "unexpected path in the URL"},
        {"norvane:a/b", "unexpected path in the URL"},
        {"norvane:///activate/now", "unexpected path in the URL"},
        {"norvane://", "no command in the URL"},
        {"norvane:", "no command in the URL"},
        {"norvane:///?group=A", "no command in the URL"},
        {"norvane://Open", "unknown command \"Open\""},
        {"norvane://it's", "unknown command \"it\\'s\""},
        {"norvane://a%5Cb", "unknown command \"a\\\\b\""},
        {"norvane://%22%0A%09%00%0D%7F%01", "unknown command \"\\\"\\n\\t\\0\\r\\u{7F}\\u{01}\""},
        // Parameters
        {"norvane://activate", "missing \"group\" parameter"},
        {"norvane://activate?group", "missing \"group\" parameter"},
        {"norvane://activate?group=%20", "\"group\" parameter is empty"},
        {"norvane://activate?group=", "\"group\" parameter is empty"},
        {"norvane://activate?group=%0A%09", "\"group\" parameter is empty"},
        {"norvane://activate?group=A&group=B", "\"group\" given more than once"},
        {"norvane://activate?group&group", "\"group\" given more than once"},
        {"norvane://activate?group=A&extra=1", "unexpected \"extra\" parameter"},
        {"norvane://activate?extra=1&group=A&group=B", "unexpected \"extra\" parameter"},
        {"norvane://activate?Group=A", "unexpected \"Group\" parameter"},
        {"norvane://activate?group=A&", "unexpected \"\" parameter"},
        {"norvane://deactivate?group=A", "unexpected \"group\" parameter"},
        {"norvane://deactivate?x%22y=1", "unexpected \"x\\\"y\" parameter"},
        // Not a URL at all
        {"norvane://activate?group=Two Words", "not a valid URL"},
        {"norvane://activate?group=%zz", "not a valid URL"},
        {"norvane://activate?group=%4", "not a valid URL"},
        {"norvane://activate?group=%FF", "not a valid URL"},
        {"norvane://act[ivate", "not a valid URL"},
        {"norvane://activate:8o", "not a valid URL"},
        {"norvane://activate?group=A#b#c", "not a valid URL"},
        {"norvane://activate?group=\xC3\xA9", "not a valid URL"},
        {"1norvane:activate", "not a valid URL"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(outcome(url), "error: " + expected) << url;
    }
}

TEST(URLCommandParser, ErrorsCarryTheirValuesAsWritten) {
    const auto error = [](std::string_view url) {
        try {
            (void)URLCommandParser::parse(url);
        } catch (const URLCommandError& e) {
            return e;
        }
        return URLCommandError::malformedURL();
    };
    EXPECT_EQ(error("NorVane2://x"), URLCommandError::unsupportedScheme("NorVane2"));
    EXPECT_EQ(error("x"), URLCommandError::unsupportedScheme(std::nullopt));
    EXPECT_EQ(error("norvane://Open"), URLCommandError::unknownCommand("Open"));
    EXPECT_EQ(error("norvane://activate?group=A&group=B"),
              URLCommandError::duplicateParameter("group"));
    EXPECT_EQ(error("norvane://activate?group=A&group=B").description(),
              "duplicateParameter(name: \"group\")");
    EXPECT_EQ(error("x").description(), "unsupportedScheme(nil)");
}

TEST(URLCommandRouter, PassesRequestsToTheHandlerAndAnswersRejectsItself) {
    HandlerRig rig;
    rig.setGroups({makeGroup(1, "Work")});
    const URLCommandRouter router(rig.handler);
    ScopedLogCapture capture;

    EXPECT_EQ(router.handle("norvane://activate?group=work"), CLIReply::ok("activated Work"));
    EXPECT_EQ(router.handle("norvane://deactivate"), CLIReply::ok("deactivated"));
    // The outcome of each is in the log, as nobody reads a URL's reply.
    EXPECT_EQ(capture->lines(), (std::vector<CapturedLine>{
                                    {"automation", LogLevel::info, "URL command: activated Work"},
                                    {"automation", LogLevel::info, "URL command: deactivated"}}));
    capture->clear();
    // A well-formed URL the handler refuses says so in the log, once.
    EXPECT_EQ(router.handle("norvane://activate?group=Gone"),
              CLIReply::error("no group named \"Gone\""));
    EXPECT_EQ(capture->lines(),
              (std::vector<CapturedLine>{
                  {"automation", LogLevel::error, "URL command failed: no group named \"Gone\""}}));
    capture->clear();

    EXPECT_EQ(router.handle("norvane://activate?group=Work&secret=hunter2"),
              CLIReply::error("unexpected \"secret\" parameter"));
    EXPECT_EQ(capture->lines(),
              (std::vector<CapturedLine>{{"automation", LogLevel::error,
                                          "rejected URL: unexpected \"secret\" parameter"}}));
    // Rejected URLs never reach the engine.
    EXPECT_EQ(rig.engine->activated.get().size(), 1U);
    EXPECT_EQ(rig.engine->deactivations.get(), 1);
}

TEST(URLArguments, AreTakenWhereverTheyStandBeforeAToolkitReadsItsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> urls;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {{"Norvane", "-style", "norvane://activate?group=A"},
         {"norvane://activate?group=A"},
         {"Norvane", "-style"}},
        {{"Norvane", "NORVANE:deactivate", "-platform", "offscreen", "norvane://x"},
         {"NORVANE:deactivate", "norvane://x"},
         {"Norvane", "-platform", "offscreen"}},
        {{"Norvane", "norvanex://a", "https://example.com", "norvane"},
         {},
         {"Norvane", "norvanex://a", "https://example.com", "norvane"}},
        {{"norvane://not-the-program-name"}, {}, {"norvane://not-the-program-name"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = c.arguments;
        std::vector<char*> argv;
        for (auto& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        EXPECT_EQ(takeURLArguments(argc, argv.data()), c.urls);
        ASSERT_EQ(argc, static_cast<int>(c.rest.size()));
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
        for (int i = 0; i < argc; ++i) {
            EXPECT_EQ(std::string(argv[static_cast<std::size_t>(i)]),
                      c.rest[static_cast<std::size_t>(i)]);
        }
    }
}

/// An X server of the test's own, for Qt's parse on the X11 platform. Xvfb
/// takes the first free display and writes its number once it listens.
class ProbeXServer {
public:
    explicit ProbeXServer(const fs::path& folder) {
        const fs::path log = folder / "xvfb.log";
        try {
            server_.emplace(
                std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                         "-noreset", "-screen", "0", "640x480x24"},
                std::map<std::string, std::string>{}, log.string());
        } catch (const std::runtime_error& e) {
            failure_ = e.what();
            return;
        }
        const bool up = poll(
            [&] {
                std::ifstream in(log);
                for (std::string line; std::getline(in, line) && !in.eof();) {
                    if (!line.empty() &&
                        line.find_first_not_of("0123456789") == std::string::npos) {
                        display_ = ":" + line;
                        return true;
                    }
                }
                return server_->hasExited();
            },
            after(std::chrono::seconds(30)));
        if (display_.empty()) {
            std::ifstream in(log);
            failure_ = std::string(up ? "Xvfb ended: " : "Xvfb did not come up in 30 s: ") +
                       std::string(std::istreambuf_iterator<char>(in), {});
        }
    }

    /// ":<number>"; empty when the server did not come up, and `failure()` says why.
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    std::optional<ChildProcess> server_;
    std::string display_;
    std::string failure_;
};

/// What Qt leaves of `arguments` (after the program's name) once it has read
/// its own options, the URL arguments taken out first as the app's main
/// does; `failure` tells why there is no answer.
struct QtParse {
    std::vector<std::string> left;
    std::string failure;
};

/// Qt's own parse, by the probe built beside this program, on `platform`
/// (QT_QPA_PLATFORM; empty for none) with `display` as DISPLAY.
QtParse parsedByQt(const std::vector<std::string>& arguments, const std::string& platform,
                   const std::string& display, const fs::path& folder) {
    const fs::path result = folder / "probe-result";
    const fs::path log = folder / "probe.log";
    fs::remove(result);
    fs::remove(log);
    std::vector<std::string> argv = arguments;
    argv.insert(argv.begin(),
                (fs::read_symlink("/proc/self/exe").parent_path() / "qt_options_probe").string());
    const auto said = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::map<std::string, std::string> environment = {{"QT_QPA_PLATFORM", platform},
                                                      {"DISPLAY", display},
                                                      {"NORVANE_PROBE_RESULT", result.string()}};
#if defined(__SANITIZE_THREAD__)
    // The distribution's Qt is not built with the thread sanitizer, which
    // then reports races inside Qt's own threads (the X11 platform's event
    // reader); the probe only reports Qt's parse.
    const char* options = std::getenv("TSAN_OPTIONS");
    environment["TSAN_OPTIONS"] = std::string(options != nullptr ? options : "") + ":report_bugs=0";
#endif
    ChildProcess probe(argv, environment, log.string());
    if (!probe.waitForExit(after(std::chrono::seconds(30)))) {
        return {{}, "the probe did not end within 30 s: " + said()};
    }
    if (!WIFEXITED(probe.status()) || WEXITSTATUS(probe.status()) != 0) {
        return {{},
                (WIFSIGNALED(probe.status())
                     ? "the probe ended on signal " + std::to_string(WTERMSIG(probe.status()))
                     : "the probe exited with " + std::to_string(WEXITSTATUS(probe.status()))) +
                    ": " + said()};
    }
    QtParse parse;
    std::ifstream in(result, std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');) {
        parse.left.push_back(argument);
    }
    return parse;
}

TEST(URLArguments, ALaunchHandsOverWhatQtWouldNotTakeAsItsOwnOptions) {
    const ::norvane::testing::TempFolder folder;
    // Needed only where Qt loads the X11 platform; without it those rows fail
    // with Qt's reason, the others still run.
    const ProbeXServer xServer(folder.path());
    EXPECT_EQ(xServer.failure(), "");
    const std::string display = xServer.display();

    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        std::string platform;
        std::vector<std::string> left;
    };
    // As Qt 6 reads its options; each row is also put to Qt itself.
    const Case cases[] = {
        {{"-style", "fusion", "foo", "--reverse", "-widgetcount"}, "offscreen", {"foo"}},
        {{"--style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:1", "-style="}, "", {}},
        {{"-qwindowtitle", "T", "-qwindowgeometry", "1x1", "-platformtheme", "gtk3"}, "", {}},
        // The X11 platform's own, only there.
        {{"-display", display, "-title", "T", "-nograb", "--visual", "1"}, "xcb", {}},
        {{"-display", display, "-title", "T", "-nograb"}, "", {}},
        {{"-display", ":1", "-title", "T", "-nograb"},
         "offscreen",
         {"-display", ":1", "-title", "T", "-nograb"}},
        {{"-title", "T"}, "offscreen;xcb", {"-title", "T"}},
        {{"-title", "T"}, "xcb:nodpi", {}},
        // "-platform" wins over the setting: for the X11 platform's own
        // options wherever it stands, for those Qt reads itself once read.
        {{"-title", "T", "-platform", "xcb", "-icon", "I", "-display", display},
         "offscreen",
         {"-title", "T"}},
        {{"-display", ":1", "--platform", "offscreen", "-title", "T"},
         "xcb",
         {"-display", ":1", "-title", "T"}},
        // Qt reads its options in passes, each over what the ones before
        // left: the platform's, the X11 platform's own, the core's, the
        // GUI's, the widgets'. An option of a later pass whose value an
        // earlier one took has none, or takes the next argument left.
        {{"-style", "-platform", "offscreen", "norvane://deactivate"}, "", {"-style"}},
        {{"-plugin", "-platform", "offscreen", "norvane://deactivate"}, "", {}},
        {{"-stylesheet", "-platform", "offscreen", "norvane://deactivate"}, "", {"-stylesheet"}},
        {{"-name", "-qmljsdebugger", "foo"}, "xcb", {"foo"}},
        {{"-plugin", "-qmljsdebugger", "foo"}, "offscreen", {}},
        {{"-stylesheet", "-style", "foo"}, "offscreen", {"-stylesheet"}},
        // Last, an option that needs its value is not Qt's; one that takes
        // the next argument when there is one still is.
        {{"foo", "-session"}, "", {"foo", "-session"}},
        {{"foo", "-style"}, "", {"foo", "-style"}},
        {{"foo", "-plugin"}, "", {"foo"}},
        {{"foo", "-display"}, "xcb", {"foo", "-display"}},
        // Not Qt's: no such option, another case, "=" where Qt takes none.
        {{"-", "--", "---reverse", "-REVERSE", "-qwindowgeometry=1x1", "-font", "f"},
         "",
         {"-", "--", "---reverse", "-REVERSE", "-qwindowgeometry=1x1", "-font", "f"}},
    };
    for (const auto& c : cases) {
        const std::string row = ::testing::PrintToString(c.arguments) + " on " + c.platform;
        // As the app's main hands them over: the URL arguments go first.
        std::vector<std::string> storage = c.arguments;
        storage.insert(storage.begin(), "Norvane");
        std::vector<char*> argv;
        for (auto& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        (void)takeURLArguments(argc, argv.data());
        EXPECT_EQ(argumentsBesideToolkitOptions(argc, argv.data(), c.platform), c.left)
            << "the filter, for " << row;

        const QtParse qt = parsedByQt(c.arguments, c.platform, display, folder.path());
        if (!qt.failure.empty()) {
            ADD_FAILURE() << "Qt's own parse, for " << row << ": " << qt.failure;
        } else {
            EXPECT_EQ(qt.left, c.left) << "Qt's own parse, for " << row;
        }
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
