// What the tests put into the variables of the programs they start, where a
// path meets a grammar of its own: a D-Bus address, which escapes, and the
// loader's list of folders, which cannot. And a desktop session in a folder
// whose name means something in both an address and a shell.

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

/// The value of `key` in `address` as libdbus reads it, where the address
/// is one entry of the transport `method`; nothing otherwise.
std::optional<std::string> addressValue(const std::string& address, const char* method,
                                        const char* key) {
    DBusError error;
    dbus_error_init(&error);
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    std::optional<std::string> value;
    if (dbus_parse_address(address.c_str(), &entries, &count, &error) != FALSE) {
        if (count == 1 && std::string(dbus_address_entry_get_method(entries[0])) == method) {
            if (const char* found = dbus_address_entry_get_value(entries[0], key)) {
                value = found;
            }
        }
        dbus_address_entries_free(entries);
    }
    dbus_error_free(&error);
    return value;
}

TEST(DBusAddressValue, EscapesEveryByteButThoseAnAddressTakesAsTheyAre) {
    struct Case {
        std::string value;
        std::string escaped;
    };
    const Case cases[] = {
        {"/tmp/Build-2_x.y/a\\b*c", "/tmp/Build-2_x.y/a\\b*c"},
        {" ", "%20"},
        {"'", "%27"},
        {"\"", "%22"},
        {"%", "%25"},
        {",", "%2c"},
        {";", "%3b"},
        {"$", "%24"},
        {":", "%3a"},
        {"=", "%3d"},
        {"#~+[", "%23%7e%2b%5b"},
        {"\x01\x7f", "%01%7f"},
        {"caf\xC3\xA9 \xE2\x80\x94", "caf%c3%a9%20%e2%80%94"},
        {"/tmp/t a'b%2c,d$x", "/tmp/t%20a%27b%252c%2cd%24x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dbusAddressValue(c.value), c.escaped) << c.value;
    }
}

TEST(DBusAddressValue, ReadsBackThroughLibdbusAsEveryByteItWasGiven) {
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    for (const std::string& value : {everyByte, std::string("/tmp/t a'b%2c,d$x\"e;f/runtime")}) {
        const std::string address = "unix:dir=" + dbusAddressValue(value) + ",tmpdir=/tmp";
        EXPECT_EQ(addressValue(address, "unix", "dir"), value) << address;
        EXPECT_EQ(addressValue(address, "unix", "tmpdir"), "/tmp") << address;
    }
}

TEST(LoaderPathProblem, NamesWhatTheLoaderWouldSplitAtOrReplace) {
    struct Case {
        std::string folder;
        std::string problem;
    };
    const Case cases[] = {
        {"/work/build/App", ""},
        {"/tmp/t a'b%2c,d$x\"e/App", ""},
        {"/tmp/$LIBRARY/$LIB_x/${ORIGINAL}/$origin", ""},
        {"/tmp/a:b", "it holds a ':', where the loader splits the list"},
        {"/tmp/a;b", "it holds a ';', where the loader splits the list"},
        {"/tmp/$ORIGIN/App", "it holds $ORIGIN, which the loader replaces"},
        {"/tmp/x$LIB", "it holds $LIB, which the loader replaces"},
        {"/tmp/$LIBRARY/$LIB-2", "it holds $LIB, which the loader replaces"},
        {"/tmp/${PLATFORM}x", "it holds ${PLATFORM}, which the loader replaces"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loaderPathProblem(c.folder), c.problem) << c.folder;
    }
}

/// The address the accessibility bus's launcher on the session bus at
/// `session` gives for its bus; nothing where it gives none.
std::optional<std::string> accessibilityBusAddress(const std::string& session) {
    DBusError error;
    dbus_error_init(&error);
    std::optional<std::string> address;
    DBusConnection* connection = dbus_connection_open_private(session.c_str(), &error);
    if (connection != nullptr) {
        DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                         "org.a11y.Bus", "GetAddress");
        if (call != nullptr && dbus_bus_register(connection, &error) != FALSE) {
            DBusMessage* reply =
                dbus_connection_send_with_reply_and_block(connection, call, 60'000, &error);
            const char* text = nullptr;
            if (reply != nullptr && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text,
                                                          DBUS_TYPE_INVALID) != FALSE) {
                address = text;
            }
            if (reply != nullptr) {
                dbus_message_unref(reply);
            }
        }
        if (call != nullptr) {
            dbus_message_unref(call);
        }
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return address;
}

TEST(DesktopSessionInAnOddFolder, ItsBusesListenThereTheAppJoinsThemAndScreenshotsGoThere) {
    const TempFolder folder(shortPath, colonFree);
    // Every byte of the name but the letters means something in a D-Bus
    // address, in a shell or in a printf format.
    const fs::path scratch = folder.path() / "a b'c%2c,d;%d$e\"f";
    fs::create_directories(scratch);
    Desktop desktop(scratch);
    ASSERT_TRUE(desktop.startServer());
    DesktopSession session(desktop, scratch);
    ASSERT_TRUE(session.start());

    // Both buses listen in the session's runtime folder, and their addresses
    // read back as it.
    const fs::path runtime = scratch / "runtime";
    const std::string sessionBus = session.env().at("DBUS_SESSION_BUS_ADDRESS");
    const auto sessionSocket = addressValue(sessionBus, "unix", "path");
    ASSERT_TRUE(sessionSocket) << sessionBus;
    EXPECT_EQ(fs::path(*sessionSocket).parent_path(), runtime) << sessionBus;
    const auto accessibilityBus = accessibilityBusAddress(sessionBus);
    ASSERT_TRUE(accessibilityBus) << "the launcher gave no address";
    const auto accessibilitySocket = addressValue(*accessibilityBus, "unix", "path");
    ASSERT_TRUE(accessibilitySocket) << *accessibilityBus;
    EXPECT_EQ(fs::path(*accessibilitySocket).parent_path(), runtime / "at-spi")
        << *accessibilityBus;

    // The app finds both from the session's variables.
    const fs::path home = folder.path() / "home";
    Persistence::ConfigStore(supportFolder(home)).save(physicalGroups({"Home"}));
    const fs::path log = folder.path() / "app.log";
    ChildProcess app({appPath()}, session.appEnvironment(home), log.string());
    {
        const ScopedEnvironment here(session.env());
        AccessibilityClient client;
        ASSERT_TRUE(client.isReady());
        EXPECT_TRUE(client.application("Norvane", app.pid(), after(kProcessPatience)))
            << "the app is not on the accessibility bus; it said:\n"
            << contents(log);
    }
    EXPECT_EQ(quitApp(app, after(kProcessPatience)), "") << contents(log);
    EXPECT_EQ(session.end(after(10s)), std::vector<pid_t>{});

    // Without a screenshot folder of the run's, the desktop's own.
    const ScopedEnv inScratch("NORVANE_SCREENSHOT_DIR", std::nullopt);
    EXPECT_TRUE(desktop.screenshot("screen.png")) << contents(scratch / "import.txt");
}

}  // namespace
}  // namespace norvane::testing
