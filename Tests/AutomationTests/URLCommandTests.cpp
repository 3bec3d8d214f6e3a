#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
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
#include "TestSupport/DisplayFd.hpp"

namespace norvane::Automation::testing {
namespace {

namespace fs = std::filesystem;
using ::norvane::testing::after;
using ::norvane::testing::ChildProcess;
using ::norvane::testing::poll;
using ::norvane::testing::ScopedEnvironment;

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

/// A program's argument vector, argv[0] first and a null pointer last.
class ArgumentVector {
public:
    explicit ArgumentVector(std::vector<std::string> arguments)
        : storage_(std::move(arguments)), argc_(static_cast<int>(storage_.size())) {
        for (auto& argument : storage_) {
            pointers_.push_back(argument.data());
        }
        pointers_.push_back(nullptr);
    }
    [[nodiscard]] int& argc() { return argc_; }
    [[nodiscard]] char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
    int argc_;
};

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
        ArgumentVector arguments(c.arguments);
        int& argc = arguments.argc();
        char** argv = arguments.argv();
        EXPECT_EQ(takeURLArguments(argc, argv), c.urls);
        ASSERT_EQ(argc, static_cast<int>(c.rest.size()));
        EXPECT_EQ(argv[argc], nullptr);
        for (int i = 0; i < argc; ++i) {
            EXPECT_EQ(std::string(argv[i]), c.rest[static_cast<std::size_t>(i)]);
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
                display_ = ::norvane::testing::displayWrittenTo(log);
                return !display_.empty() || server_->hasExited();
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

/// Of `arguments` (after the program's name), the URL arguments taken out
/// first as the app's main does: what Qt leaves once it has read its own
/// options, and what the launch's filter, run by the probe before Qt as
/// the app's main runs it, says Qt leaves. `failure` tells why there is no
/// answer.
struct ProbeParse {
    std::vector<std::string> qtLeft;
    std::vector<std::string> filterLeft;
    std::string failure;
};

std::vector<std::string> argumentsIn(const fs::path& file) {
    std::vector<std::string> arguments;
    std::ifstream in(file, std::ios::binary);
    for (std::string argument; std::getline(in, argument, '\0');) {
        arguments.push_back(argument);
    }
    return arguments;
}

/// Both parses, by the probe built beside this program, in `environment`
/// (which the probe does not inherit from the session, see ChildProcess).
/// The probe's runtime folder is the test's own, so that it finds no
/// Wayland compositor.
ProbeParse parsedByProbe(const std::vector<std::string>& arguments,
                         std::map<std::string, std::string> environment, const fs::path& folder) {
    const fs::path result = folder / "probe-result";
    const fs::path filterResult = folder / "probe-filter-result";
    const fs::path log = folder / "probe.log";
    for (const auto& file : {result, filterResult, log}) {
        fs::remove(file);
    }
    const fs::path runtime = ::norvane::testing::privateFolder(folder, "runtime");
    std::vector<std::string> argv = arguments;
    argv.insert(argv.begin(),
                (fs::read_symlink("/proc/self/exe").parent_path() / "qt_options_probe").string());
    const auto said = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    environment["NORVANE_PROBE_RESULT"] = result.string();
    environment["NORVANE_PROBE_FILTER_RESULT"] = filterResult.string();
#if defined(__SANITIZE_THREAD__)
    // The distribution's Qt is not built with the thread sanitizer, which
    // then reports races inside Qt's own threads (the X11 platform's event
    // reader); the probe only reports parses.
    const char* options = std::getenv("TSAN_OPTIONS");
    environment["TSAN_OPTIONS"] = std::string(options != nullptr ? options : "") + ":report_bugs=0";
#endif
    ChildProcess probe(argv, environment, log.string());
    if (!probe.waitForExit(after(std::chrono::seconds(30)))) {
        return {{}, {}, "the probe did not end within 30 s: " + said()};
    }
    if (!WIFEXITED(probe.status()) || WEXITSTATUS(probe.status()) != 0) {
        return {{},
                {},
                (WIFSIGNALED(probe.status())
                     ? "the probe ended on signal " + std::to_string(WTERMSIG(probe.status()))
                     : "the probe exited with " + std::to_string(WEXITSTATUS(probe.status()))) +
                    ": " + said()};
    }
    return {argumentsIn(result), argumentsIn(filterResult), {}};
}

TEST(URLArguments, ALaunchHandsOverWhatQtWouldNotTakeAsItsOwnOptions) {
    const ::norvane::testing::TempFolder folder;
    // Needed only where Qt loads the X11 platform; without it those rows fail
    // with Qt's reason, the others still run.
    const ProbeXServer xServer(folder.path());
    EXPECT_EQ(xServer.failure(), "");
    const std::string display = xServer.display();
    const std::map<std::string, std::string> onX = {{"DISPLAY", display}};
    const std::string url = "norvane://deactivate";

    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;  // after the program's name
        std::vector<std::string> left;
    };
    // As Qt 6 reads its options; each row is put both to Qt itself and to
    // the filter as the app's main runs it.
    const Case cases[] = {
        {{{"QT_QPA_PLATFORM", "offscreen"}},
         {"-style", "fusion", "foo", "--reverse", "-widgetcount"},
         {"foo"}},
        {onX, {"--style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:1", "-style="}, {}},
        {onX, {"-qwindowtitle", "T", "-qwindowgeometry", "1x1", "-platformtheme", "gtk3"}, {}},
        // The X11 platform's own, only where Qt tries it; "-geometry",
        // "-title" and "-icon" only where the platform named so far starts
        // with "xcb", in that case.
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}},
         {"-display", display, "-title", "T", "-nograb", "--visual", "1"},
         {}},
        {onX, {"-display", display, "-title", "T", "-nograb"}, {}},
        {{{"QT_QPA_PLATFORM", "offscreen"}},
         {"-display", ":1", "-title", "T", "-nograb"},
         {"-display", ":1", "-title", "T", "-nograb"}},
        {{{"QT_QPA_PLATFORM", "offscreen;xcb"}},
         {"-title", "T", "-display", ":1"},
         {"-title", "T", "-display", ":1"}},
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb:nodpi"}}, {"-title", "T"}, {}},
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "Xcb:nodpi"}},
         {"-title", "T", "-display", display},
         {"-title", "T"}},
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", ";xcb"}},
         {"-title", "T", "-nograb"},
         {"-title", "T"}},
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "XCB"}}, {"-display", display, url}, {}},
        // Qt tries each platform named in turn; one without its plugin (no
        // Wayland here) is passed over.
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "wayland;xcb"}},
         {"-display", display, "-name", "n", url},
         {}},
        // In a Wayland session, Qt's own choice is "wayland;xcb".
        {{{"DISPLAY", display}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {"-geometry", "1x1", "-title", "t", url},
         {"-geometry", "1x1", "-title", "t"}},
        {{{"DISPLAY", display}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
         {"-icon", "i", url},
         {"-icon", "i"}},
        {{{"DISPLAY", display}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {"-title", "t", url},
         {"-title", "t"}},
        {{{"DISPLAY", display}, {"XDG_SESSION_TYPE", "x11"}}, {"-geometry", "1x1", url}, {}},
        {{{"DISPLAY", display}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "xcb"}},
         {"-title", "t", url},
         {}},
        // "-platform" wins over the setting: for the X11 platform's own
        // options wherever it stands, for those Qt reads itself once read.
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "offscreen"}},
         {"-title", "T", "-platform", "xcb", "-icon", "I", "-display", display},
         {"-title", "T"}},
        {{{"QT_QPA_PLATFORM", "xcb"}},
         {"-display", ":1", "--platform", "offscreen", "-title", "T"},
         {"-display", ":1", "-title", "T"}},
        {onX, {"-platform", "wayland;xcb", "-title", "T", "-display", display}, {"-title", "T"}},
        // Qt reads its options in passes, each over what the ones before
        // left: the platform's, the X11 platform's own, the core's, the
        // GUI's, the widgets'. An option of a later pass whose value an
        // earlier one took has none, or takes the next argument left.
        {{}, {"-style", "-platform", "offscreen", url}, {"-style"}},
        {{}, {"-plugin", "-platform", "offscreen", url}, {}},
        {{}, {"-stylesheet", "-platform", "offscreen", url}, {"-stylesheet"}},
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}},
         {"-name", "-qmljsdebugger", "foo"},
         {"foo"}},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-plugin", "-qmljsdebugger", "foo"}, {}},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-stylesheet", "-style", "foo"}, {"-stylesheet"}},
        // Last, an option that needs its value is not Qt's; one that takes
        // the next argument when there is one still is.
        {onX, {"foo", "-session"}, {"foo", "-session"}},
        {onX, {"foo", "-style"}, {"foo", "-style"}},
        {onX, {"foo", "-plugin"}, {"foo"}},
        {{{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}},
         {"foo", "-display"},
         {"foo", "-display"}},
        // Not Qt's: no such option, another case, "=" where Qt takes none.
        {onX,
         {"-", "--", "---reverse", "-REVERSE", "-qwindowgeometry=1x1", "-font", "f"},
         {"-", "--", "---reverse", "-REVERSE", "-qwindowgeometry=1x1", "-font", "f"}},
    };
    for (const auto& c : cases) {
        const std::string row = ::testing::PrintToString(c.arguments) + " in " +
                                ::testing::PrintToString(c.environment);
        const ProbeParse parse = parsedByProbe(c.arguments, c.environment, folder.path());
        if (!parse.failure.empty()) {
            ADD_FAILURE() << "the probe, for " << row << ": " << parse.failure;
            continue;
        }
        EXPECT_EQ(parse.filterLeft, c.left) << "the filter, for " << row;
        EXPECT_EQ(parse.qtLeft, c.left) << "Qt's own parse, for " << row;
    }
}

TEST(URLArguments, TheFilterTriesEachNamedPlatformAsQtDoes) {
    using Asked = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string platform;
        bool waylandSession;
        std::string pluginPath;
        /// The plugins that load, with the plugin folder they need.
        Asked loading;
        std::vector<std::string> arguments;
        std::vector<std::string> left;
        /// What the plugin test was asked, in order.
        Asked asked;
    };
    // What Qt here cannot show: a Wayland plugin that loads, and a plugin
    // found in the folder "-platformpluginpath" names.
    const Case cases[] = {
        {"",
         true,
         "",
         {{"wayland", ""}},
         {"-title", "T", "-display", ":1"},
         {"-title", "T", "-display", ":1"},
         {{"wayland", ""}}},
        // One that does not load (no compositor) is passed over, for X11.
        {"", true, "", {}, {"-title", "T", "-display", ":1"}, {"-title", "T"}, {{"wayland", ""}}},
        // Asked by the key lower-cased, without its options.
        {"Wayland-EGL:opt;;xcb", false, "", {}, {"-display", ":1"}, {}, {{"wayland-egl", ""}}},
        // The plugin folder is the setting's, or the argument's wherever it
        // stands.
        {"wayland-egl;xcb",
         false,
         "/plugins",
         {{"wayland-egl", "/plugins"}},
         {"-display", ":1"},
         {"-display", ":1"},
         {{"wayland-egl", "/plugins"}}},
        {"wayland-egl;xcb",
         false,
         "/other",
         {{"wayland-egl", "/plugins"}},
         {"-platformpluginpath", "/plugins", "-display", ":1"},
         {"-display", ":1"},
         {{"wayland-egl", "/plugins"}}},
        {"wayland-egl;xcb",
         false,
         "/plugins",
         {{"wayland-egl", "/plugins"}},
         {"-display", ":1", "-platformpluginpath", "/other"},
         {},
         {{"wayland-egl", "/other"}}},
        // An ordinary launch asks nothing.
        {"", false, "", {}, {"-display", ":1"}, {}, {}},
        {"xcb;wayland", false, "", {}, {"-display", ":1"}, {}, {}},
        // Nor does one where no argument could be an option of Qt's: the
        // platform is not even chosen. One option is enough to ask.
        {"", true, "", {{"wayland", ""}}, {}, {}, {}},
        {"", true, "", {{"wayland", ""}}, {"foo", "x-y"}, {"foo", "x-y"}, {}},
        {"wayland", false, "", {}, {"-", "foo", "--"}, {"-", "foo", "--"}, {}},
        {"", true, "", {{"wayland", ""}}, {"foo", "-reverse"}, {"foo"}, {{"wayland", ""}}},
    };
    for (const auto& c : cases) {
        Asked asked;
        const ToolkitPlatformEnvironment environment{
            c.platform, c.waylandSession, c.pluginPath,
            [&](std::string_view key, const std::string& pluginPath) {
                asked.emplace_back(key, pluginPath);
                return std::find(c.loading.begin(), c.loading.end(),
                                 std::pair(std::string(key), pluginPath)) != c.loading.end();
            }};
        std::vector<std::string> withProgram = c.arguments;
        withProgram.insert(withProgram.begin(), "Norvane");
        ArgumentVector arguments(withProgram);
        const std::string row = ::testing::PrintToString(c.arguments) + " on \"" + c.platform +
                                "\" from \"" + c.pluginPath + "\"";
        EXPECT_EQ(argumentsBesideToolkitOptions(arguments.argc(), arguments.argv(), environment),
                  c.left)
            << row;
        EXPECT_EQ(asked, c.asked) << row;
    }
}

/// The variables Qt chooses its platform by: those of `values` set, the
/// others unset.
ScopedEnvironment::Values platformVariables(const std::map<std::string, std::string>& values) {
    ScopedEnvironment::Values all;
    for (const char* name : {"QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY",
                             "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
        const auto value = values.find(name);
        all[name] = value == values.end() ? std::nullopt : std::optional(value->second);
    }
    return all;
}

TEST(ToolkitPlatformEnvironment, ReadsWhatQtChoosesItsPlatformBy) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string platform;
        bool waylandSession;
        std::string pluginPath;
    };
    const Case cases[] = {
        {{}, "", false, ""},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", "/plugins"}},
         "wayland;xcb",
         false,
         "/plugins"},
        {{{"WAYLAND_DISPLAY", ""}}, "", true, ""},
        {{{"XDG_SESSION_TYPE", "wayland"}}, "", true, ""},
        {{{"XDG_SESSION_TYPE", "Wayland"}}, "", false, ""},
        {{{"XDG_SESSION_TYPE", "x11"}, {"QT_QPA_PLATFORM", ""}}, "", false, ""},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment variables(platformVariables(c.variables));
        const auto environment = ToolkitPlatformEnvironment::ofThisProcess(
            [](std::string_view, const std::string&) { return false; });
        const std::string row = ::testing::PrintToString(c.variables);
        EXPECT_EQ(environment.platform, c.platform) << row;
        EXPECT_EQ(environment.waylandSession, c.waylandSession) << row;
        EXPECT_EQ(environment.pluginPath, c.pluginPath) << row;
    }
}

/// A Unix socket bound at `path`, listening (queueing up to `backlog`
/// connections it does not accept) or, once `stopListening`, left behind as
/// a compositor that ended leaves it.
class UnixSocket {
public:
    explicit UnixSocket(const fs::path& path, int backlog = 4)
        : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        std::copy(text.begin(), text.end(), address.sun_path);
        if (fd_ < 0 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, backlog) != 0) {
            throw std::runtime_error("cannot listen at " + text);
        }
    }
    ~UnixSocket() { stopListening(); }
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    void stopListening() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

TEST(ToolkitPlatformEnvironment, AWaylandPluginLoadsOnlyWhereACompositorAnswers) {
    const ::norvane::testing::TempFolder runtime(::norvane::testing::shortPath);
    const UnixSocket compositor(runtime.path() / "wayland-0");
    UnixSocket ended(runtime.path() / "wayland-1");
    ended.stopListening();
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string connected = std::to_string(pair[0]);
    const std::string folder = runtime.path().string();

    struct Case {
        std::map<std::string, std::string> variables;
        std::string key;
        bool installed;
        bool loads;
    };
    const Case cases[] = {
        {{{"XDG_RUNTIME_DIR", folder}}, "wayland", true, true},
        {{{"XDG_RUNTIME_DIR", folder}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "wayland-egl",
         true,
         true},
        {{{"XDG_RUNTIME_DIR", folder}, {"WAYLAND_DISPLAY", "wayland-0"}}, "wayland", false, false},
        // Installed, but no compositor answers.
        {{{"XDG_RUNTIME_DIR", folder}, {"WAYLAND_DISPLAY", "wayland-1"}}, "wayland", true, false},
        {{{"XDG_RUNTIME_DIR", folder}, {"WAYLAND_DISPLAY", "wayland-2"}}, "wayland", true, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "wayland", true, false},
        {{{"WAYLAND_DISPLAY", folder + "/wayland-0"}}, "wayland", true, true},
        // A descriptor handed down is the connection, the only one tried.
        {{{"WAYLAND_SOCKET", connected}}, "wayland", true, true},
        {{{"XDG_RUNTIME_DIR", folder}, {"WAYLAND_SOCKET", "x"}}, "wayland", true, false},
        // Only a Wayland plugin needs a compositor.
        {{}, "offscreen", true, true},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment variables(platformVariables(c.variables));
        const auto environment = ToolkitPlatformEnvironment::ofThisProcess(
            [&](std::string_view key, const std::string& pluginPath) {
                EXPECT_EQ(key, c.key);
                EXPECT_EQ(pluginPath, "/plugins");
                return c.installed;
            });
        EXPECT_EQ(environment.pluginLoads(c.key, "/plugins"), c.loads)
            << c.key << " in " << ::testing::PrintToString(c.variables);
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(ToolkitPlatformEnvironment, ACompositorThatNeverAcceptsAnswersAtOnce) {
    const ::norvane::testing::TempFolder runtime(::norvane::testing::shortPath);
    const fs::path path = runtime.path() / "wayland-0";
    // It queues one connection and accepts none: connect until it queues no
    // more, as a compositor that hangs with its backlog full.
    UnixSocket compositor(path, 0);
    std::vector<int> queued;
    bool full = false;
    for (int attempt = 0; attempt < 16 && !full; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        std::copy(text.begin(), text.end(), address.sun_path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            queued.push_back(fd);
            continue;
        }
        full = errno == EAGAIN;
        ::close(fd);
    }
    ASSERT_TRUE(full) << "the listener's backlog never filled";

    const ScopedEnvironment variables(platformVariables(
        {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"WAYLAND_DISPLAY", "wayland-0"}}));
    const auto environment = ToolkitPlatformEnvironment::ofThisProcess(
        [](std::string_view, const std::string&) { return true; });
    auto loads =
        std::async(std::launch::async, [&] { return environment.pluginLoads("wayland", ""); });
    const bool answered = loads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A check still waiting is let go: the listener's end refuses it.
    compositor.stopListening();
    EXPECT_TRUE(answered) << "the check still waited on the compositor after 10 s";
    EXPECT_TRUE(loads.get()) << "a compositor that is there but busy answers";
    for (const int fd : queued) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
