#include <gtest/gtest.h>

#include "Automation/URLCommands/URLCommand.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "TestSupport/CommandFakes.hpp"

namespace norvane::Automation::testing {
namespace {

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

TEST(URLArguments, ALaunchHandsOverWhatQtWouldNotTakeAsItsOwnOptions) {
    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        std::string platform;
        std::vector<std::string> left;
    };
    // As Qt 6 reads its options, seen with the real application object.
    const Case cases[] = {
        {{"-style", "fusion", "foo", "--reverse", "-widgetcount"}, "offscreen", {"foo"}},
        {{"--style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:1", "-style="}, "", {}},
        {{"-qwindowtitle", "T", "-qwindowgeometry", "1x1", "-platformtheme", "gtk3"}, "", {}},
        // The X11 platform's own, only there.
        {{"-display", ":1", "-title", "T", "-nograb", "--visual", "1"}, "xcb", {}},
        {{"-display", ":1", "-title", "T", "-nograb"}, "", {}},
        {{"-display", ":1", "-title", "T", "-nograb"},
         "offscreen",
         {"-display", ":1", "-title", "T", "-nograb"}},
        {{"-title", "T"}, "offscreen;xcb", {"-title", "T"}},
        {{"-title", "T"}, "xcb:nodpi", {}},
        // "-platform" wins over the setting: for the X11 platform's own
        // options wherever it stands, for those Qt reads itself once read.
        {{"-title", "T", "-platform", "xcb", "-icon", "I", "-display", ":1"},
         "offscreen",
         {"-title", "T"}},
        {{"-display", ":1", "--platform", "offscreen", "-title", "T"},
         "xcb",
         {"-display", ":1", "-title", "T"}},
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
        std::vector<std::string> storage = c.arguments;
        storage.insert(storage.begin(), "Norvane");
        std::vector<char*> argv;
        for (auto& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(argumentsBesideToolkitOptions(static_cast<int>(storage.size()), argv.data(),
                                                c.platform),
                  c.left)
            << ::testing::PrintToString(c.arguments) << " on " << c.platform;
    }
}

}  // namespace
}  // namespace norvane::Automation::testing
