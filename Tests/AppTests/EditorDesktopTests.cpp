// The group editor on a real X desktop, used as a person using assistive
// technology uses it: opened from the tray menu, read through the
// accessibility bus, clicked and typed at with xdotool, and its results
// checked in the configuration file and over the command socket.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesktopSession.hpp"
#include "Persistence/ConfigStore.hpp"

namespace norvane::testing {
namespace {

using CoreTypes::Config;
using CoreTypes::DisplayGroup;
using CoreTypes::DisplayRef;

// The pointer leads into `config` itself, so it lasts only while that object lives and its groups
// stay unchanged. On a temporary, as in `named(stored(), "Trip")`, compare it with nullptr in the
// same expression and no more. Of several groups with one name the first is returned.
const DisplayGroup* named(const Config& config, const std::string& name) {
    const auto found = std::find_if(config.groups.begin(), config.groups.end(),
                                    [&](const DisplayGroup& g) { return g.name == name; });
    return found != config.groups.end() ? &*found : nullptr;
}

/// "Home" and "Desk" of the machine's displays, "Desk" with the virtual
/// display "Studio" as its main one; "Travel" with no displays at all.
Config fixture() {
    Config config = Config::empty();
    config.settings.loginWindowService = CoreTypes::LoginWindowServiceConsent::declined;
    // The tests click Activate and then wait for the switch; no step in between answers a
    // question.
    config.settings.confirmBeforeSwitch = false;
    DisplayGroup home;
    home.id = CoreTypes::Uuid::random();
    home.name = "Home";
    home.includePhysicalDisplays = true;
    // SetUp waits for this group to become active before a test begins.
    home.activateOnLaunch = true;
    DisplayGroup desk;
    desk.id = CoreTypes::Uuid::random();
    desk.name = "Desk";
    desk.includePhysicalDisplays = true;
    CoreTypes::VirtualDisplaySpec studio;
    studio.id = CoreTypes::Uuid::random();
    studio.name = "Studio";
    studio.pixelWidth = 1920;
    studio.pixelHeight = 1080;
    studio.refreshRate = 60;
    desk.displays.push_back(studio);
    // The reference is made from the id, so the id has to be set first. Only Studio gets a place
    // in the layout here; the machine's own displays have none until `arranged()` gives them one.
    desk.mainDisplayRef = DisplayRef::virtualDisplay(studio.id);
    desk.layout[desk.mainDisplayRef] = {0, 0};
    DisplayGroup travel;
    travel.id = CoreTypes::Uuid::random();
    travel.name = "Travel";
    // The tests find these groups by index as well as by name: 0 is Home, 1 is Desk, 2 is Travel.
    // Each is copied into the config, so its time must be set before the push. The time is fixed,
    // so that a group saved later by the app can be told from it.
    for (DisplayGroup* group : {&home, &desk, &travel}) {
        group->modifiedAt = DisplayGroup::stamp(CoreTypes::Date::fromUnixSeconds(1'700'000'000));
        config.groups.push_back(*group);
    }
    return config;
}

// Gives each test its own X desktop, buses, home folder and running app. SetUp writes the
// configuration, starts the app and attaches an accessibility client; the helpers then find
// objects through that client, act on them with xdotool, and read results back from the file or
// the socket. A failed assertion in SetUp skips the test's body but not TearDown, so the parts
// started late are optionals.
class EditorOnTheDesktop : public ::testing::Test {
protected:
    // A derived fixture passes another configuration here. It is only kept at this point; SetUp
    // writes it to disk.
    explicit EditorOnTheDesktop(Config written = fixture()) : written_(std::move(written)) {}

    // The order matters: the desktop carries the session, the session's environment is what the
    // app starts with, and the client can look for the app only once both buses are up.
    void SetUp() override {
        ASSERT_TRUE(desktop_.start());
        ASSERT_TRUE(session_.start());
        // Saved before the app starts, so that its first load already finds these groups.
        Persistence::ConfigStore(supportFolder(home_.path())).save(written_);
        app_.emplace(std::vector<std::string>{appPath()}, session_.appEnvironment(home_.path()),
                     (home_.path() / "app.log").string());
        // The client runs in the test's own process, so that process needs the session's variables
        // before the client is made; otherwise it would look for the accessibility bus of whatever
        // session runs the tests.
        here_.emplace(session_.env());
        client_.emplace();
        ASSERT_TRUE(client_->isReady());
        norvane_ = client_->application("Norvane", app_->pid(), after(20s));
        ASSERT_TRUE(norvane_) << "the app is not on the accessibility bus";
        // From here on each focus change adds a name to `focused_`, which is how the menu helpers
        // learn which entry the arrow keys have reached. The listener holds `this`, and TearDown
        // drops the client while the fixture is still whole.
        client_->onFocus([this](const Accessible& object) { focused_.push_back(object.name()); });
        icon_ = desktop_.trayIcon(after(20s));
        ASSERT_FALSE(icon_.empty());
        // The launch group's switch is over first: the menu is rebuilt as it ends.
        ASSERT_EQ(awaitActive("Home"), "");
    }

    // Takes things down in the reverse order of SetUp: the client first, then the environment it
    // relied on, then the app, and the buses last.
    void TearDown() override {
        // Everything this test started ends with it.
        client_.reset();
        here_.reset();
        // Empty when SetUp failed before it launched the app; then there is nothing to quit.
        if (app_) {
            EXPECT_EQ(quitApp(*app_, after(20s)), "");
        }
        // The app carries the session's XDG_RUNTIME_DIR, by which `end()` searches, so it has to
        // be gone before the search or it would count as left behind.
        app_.reset();
        const auto left = session_.end(after(10s));
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the session are still running";
    }

    [[nodiscard]] fs::path file() const {
        return supportFolder(home_.path()) / std::string(Persistence::ConfigStore::fileName);
    }
    // Reads the file anew on each call and returns a copy, so it can be polled until a save
    // arrives. A pointer into the result needs the copy kept in a variable.
    [[nodiscard]] Config stored() const {
        return Persistence::ConfigStore(supportFolder(home_.path())).load().config;
    }
    [[nodiscard]] std::optional<std::string> ask(const std::string& request) const {
        return testing::ask(supportFolder(home_.path()) / "nvctl.sock", request);
    }

    /// Empty once the app reports `group` active, with its switch over;
    /// else its last status.
    [[nodiscard]] std::string awaitActive(const std::string& group) const {
        return testing::awaitActive(supportFolder(home_.path()) / "nvctl.sock", group);
    }

    /// Opens the editor from the tray and returns its showing frame.
    std::optional<Accessible> openEditor() {
        const std::string failure =
            chooseFromTrayMenu(desktop_, icon_, focused_, "Display Groups\u2026");
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // one. The failure is recorded here, and the empty result makes the caller stop.
        EXPECT_EQ(failure, "");
        if (!failure.empty()) {
            return std::nullopt;
        }
        return AccessibilityClient::waitFor(
            [&] { return showingFrame(*norvane_, "Display Groups"); }, after(20s));
    }

    /// The first showing object under `root` of that role and name, by `deadline`.
    static std::optional<Accessible> await(const Accessible& root, AtspiRole role,
                                           const std::string& name,
                                           Deadline deadline = after(10s)) {
        return AccessibilityClient::waitFor([&] { return root.find(role, name); }, deadline);
    }
    /// Whether some showing object under `root` is named `name`, by `deadline`.
    static bool shows(const Accessible& root, const std::string& name,
                      Deadline deadline = after(10s)) {
        return AccessibilityClient::waitUntil(
            [&] {
                return root.find([&](const Accessible& a) { return a.name() == name; }).has_value();
            },
            deadline);
    }
    // True at the first look that does not find the name, so it means something only after a step
    // that has seen the name showing.
    static bool hides(const Accessible& root, const std::string& name,
                      Deadline deadline = after(10s)) {
        return AccessibilityClient::waitUntil(
            [&] {
                return !root.find([&](const Accessible& a) { return a.name() == name; })
                            .has_value();
            },
            deadline);
    }

    /// Clicks the centre of `object`; the pointer stays there, over the editor.
    bool click(const Accessible& object) const {
        const auto extents = object.extents();
        // Without a place on the screen there is nothing to aim at, and a pointer sent to a
        // made-up spot could click something else.
        if (!extents || extents->width <= 0) {
            return false;
        }
        const auto [x, y] = extents->centre();
        return desktop_.xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    /// Scrolls the scroll area of `window` by the wheel over its scroll bar
    /// until `object` is wholly beside the bar; false when it never is.
    bool reveal(const Accessible& window, const Accessible& object) const {
        // Each round measures bar and object again and turns the wheel by one notch. With a bar
        // from y 200 to 700, an object at y 720 and 30 high ends at 750, so the wheel goes down;
        // once it has moved to y 660 it ends at 690 and the loop returns true. An object taller
        // than the bar never fits and gives false after 60 rounds.
        for (int step = 0; step < 60; ++step) {
            const auto bar = window.find(ATSPI_ROLE_SCROLL_BAR, "");
            const auto band = bar ? bar->extents() : std::nullopt;
            const auto at = object.extents();
            // A window without a scroll bar also ends here, so call this only for content that
            // scrolls.
            if (!band || !at) {
                return false;
            }
            if (at->y >= band->y && at->y + at->height <= band->y + band->height) {
                return true;
            }
            // The bar takes the wheel; a field or slider under the pointer
            // might take it as a change of its value.
            const auto [x, y] = band->centre();
            // In X, button 4 is the wheel turned up and button 5 the wheel turned down: up when
            // the object lies above the visible band, down when it reaches below it.
            if (!desktop_.xdotool({"mousemove", std::to_string(x), std::to_string(y), "click",
                                   at->y < band->y ? "4" : "5"})) {
                return false;
            }
            // The next round must not measure the old position, or it would scroll too far. The
            // result is ignored: when a notch moves nothing, the wait runs out after 2 seconds and
            // the loop tries again, so a hopeless search can take two minutes or more.
            AccessibilityClient::waitUntil([&] { return object.extents() != at; }, after(2s));
        }
        return false;
    }
    // Presses the names one after another in a single xdotool call; a '+' joins keys held
    // together. {"ctrl+a", "BackSpace"} becomes `xdotool key ctrl+a BackSpace`, which selects
    // everything and then deletes it.
    bool keys(std::vector<std::string> names) const {
        names.insert(names.begin(), "key");
        return desktop_.xdotool(std::move(names));
    }
    // The 30 is the pause in milliseconds between keystrokes. The text goes to whatever has the
    // focus, so the callers click a field or wait for its focus first.
    bool type(const std::string& text) const {
        return desktop_.xdotool({"type", "--delay", "30", text});
    }

    // The order of these members is part of the design: the desktop is built from this folder's
    // path and the session from both, and destruction runs the other way, so the folder outlives
    // everything that uses it.
    const TempFolder home_{shortPath, colonFree};
    // Room for the editor's whole window below the tray.
    Desktop desktop_{home_.path(), "1280x960x24"};
    // Keeps a reference to `desktop_`, which must therefore stay declared above it.
    DesktopSession session_{desktop_, home_.path()};
    std::optional<ChildProcess> app_;
    std::optional<ScopedEnvironment> here_;
    std::optional<AccessibilityClient> client_;
    std::optional<Accessible> norvane_;
    // Names in the order in which they took the focus. `highlightByKeys` empties it before it
    // starts pressing keys, so nothing may rely on older entries after a menu has been used.
    std::vector<std::string> focused_;
    std::string icon_;
    // The configuration as it was before the app ran. The tests compare against it and take the
    // random ids from it.
    const Config written_;
};

// One long walk in which the steps build on each other: the width saved in step 3 is the one step
// 9 expects to see again, and the window, the list and the Studio card found early are used much
// later. A step that is moved or removed changes what the following ones start from.
TEST_F(EditorOnTheDesktop, EditsSavesAndReloadsGroups) {
    const Config& written = written_;
    // 1. The editor opens on the first group.
    const auto window = openEditor();
    ASSERT_TRUE(window) << "no window named \"Display Groups\"";
    const auto list = await(*window, ATSPI_ROLE_LIST, "Groups");
    ASSERT_TRUE(list) << window->outline();
    // Takes only direct children that are list items, in their order, each as its name and
    // description.
    const auto items = [&] {
        std::vector<std::pair<std::string, std::string>> read;
        for (const Accessible& item : list->children()) {
            if (item.role() == ATSPI_ROLE_LIST_ITEM) {
                read.emplace_back(item.name(), item.description());
            }
        }
        return read;
    };
    using Items = std::vector<std::pair<std::string, std::string>>;
    // The active group shows its state in place of a count. Desk reads "1 display" although it
    // includes the machine's own as well, so only virtual displays are counted.
    EXPECT_EQ(items(),
              (Items{{"Home", "Active"}, {"Desk", "1 display"}, {"Travel", "0 displays"}}));
    // Looks the row up anew at each call, by the name it bears at that moment: after the rename in
    // step 7, "Travel" finds nothing and "Trip" does.
    const auto item = [&](const std::string& name) {
        return list->find(ATSPI_ROLE_LIST_ITEM, name);
    };
    ASSERT_TRUE(item("Home"));
    EXPECT_TRUE(item("Home")->isSelected());
    // At rest the name is a filler whose description holds the text. While it is being edited
    // there is a text field of the same name, which step 7 looks for instead.
    const auto groupName = [&] {
        const auto field = window->find(ATSPI_ROLE_FILLER, "Group name");
        return field ? field->description() : std::string("none");
    };
    EXPECT_EQ(groupName(), "Home");

    // 2. "Desk": its virtual display first, then the machine's own.
    ASSERT_TRUE(click(*item("Desk")));
    ASSERT_TRUE(AccessibilityClient::waitUntil([&] { return groupName() == "Desk"; }, after(10s)))
        << groupName();
    const auto card = [&](const std::string& name) {
        return await(*window, ATSPI_ROLE_PANEL, name);
    };
    const auto studio = card("Studio");
    ASSERT_TRUE(studio) << window->outline();
    EXPECT_EQ(studio->description(), "Virtual display");
    EXPECT_TRUE(shows(*studio, "Main display"));
    EXPECT_TRUE(shows(*studio, "Not connected"));
    EXPECT_TRUE(card("Built-in display"));
    EXPECT_TRUE(card("External display"));
    EXPECT_TRUE(shows(*window, "All changes saved"));
    // Looked up once without waiting, which is enough because the saved state has just been seen.
    EXPECT_FALSE(window->find(ATSPI_ROLE_PUSH_BUTTON, "Save"));

    // 3. A new width, saved with Ctrl+S.
    const auto width = [&] { return studio->find(ATSPI_ROLE_TEXT, "Width"); };
    ASSERT_TRUE(width()) << studio->outline();
    ASSERT_TRUE(click(*width()));
    // Selects the old digits, so that what is typed replaces 1920 and is not inserted into it.
    ASSERT_TRUE(keys({"ctrl+a"}));
    ASSERT_TRUE(type("2560"));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    ASSERT_TRUE(keys({"ctrl+s"}));
    EXPECT_TRUE(shows(*window, "All changes saved"));
    Config saved;
    // The lambda assigns to `saved`, so after the poll it holds the very read that ended it, and
    // the checks below all look at one state of the file.
    EXPECT_TRUE(
        poll([&] { return (saved = stored()).groups[1] != written.groups[1]; }, after(10s)));
    // Points into `saved`; any new assignment to `saved` means looking the group up again.
    const DisplayGroup* desk = named(saved, "Desk");
    ASSERT_TRUE(desk != nullptr && desk->displays.size() == 1);
    EXPECT_EQ(desk->displays[0].pixelWidth, 2560);
    EXPECT_EQ(desk->displays[0].pixelHeight, 1080);
    // Rounding down must change nothing, so the stored time has to be a whole second.
    EXPECT_EQ(desk->modifiedAt.secondsSinceReferenceDate,
              std::floor(desk->modifiedAt.secondsSinceReferenceDate));
    EXPECT_NE(desk->modifiedAt, written.groups[1].modifiedAt);
    // Saving one group must leave the others exactly as they were, their times included.
    EXPECT_EQ(saved.groups[0], written.groups[0]);
    EXPECT_EQ(saved.groups[2], written.groups[2]);
    const std::string afterSave = contents(file());

    // 4. A duplicate, reverted.
    const auto actions = studio->find(ATSPI_ROLE_PUSH_BUTTON, "Display actions");
    ASSERT_TRUE(actions);
    ASSERT_TRUE(click(*actions));
    ASSERT_EQ(chooseByKeys(desktop_, focused_, "Duplicate Display"), "");
    EXPECT_TRUE(card("Studio 2"));
    const auto revert = await(*window, ATSPI_ROLE_PUSH_BUTTON, "Revert");
    ASSERT_TRUE(revert);
    ASSERT_TRUE(click(*revert));
    EXPECT_TRUE(hides(*window, "Studio 2"));
    // The whole text is compared, so neither the duplicate nor the revert may have left any trace
    // in the file.
    EXPECT_EQ(contents(file()), afterSave);

    // 5. Activated: live, with the monitor's hardware controls.
    const auto activate = await(*window, ATSPI_ROLE_PUSH_BUTTON, "Activate");
    ASSERT_TRUE(activate);
    ASSERT_TRUE(click(*activate));
    // Asked over the command socket, so the switch is confirmed apart from what the window shows.
    EXPECT_EQ(awaitActive("Desk"), "");
    EXPECT_TRUE(await(*window, ATSPI_ROLE_PUSH_BUTTON, "Deactivate"));
    EXPECT_TRUE(await(*window, ATSPI_ROLE_LABEL, "Active"));
    EXPECT_TRUE(AccessibilityClient::waitUntil(
        [&] { return item("Desk") && item("Desk")->description() == "Active"; }, after(10s)));
    EXPECT_TRUE(hides(*studio, "Not connected"));
    EXPECT_TRUE(shows(*studio, "Hardware Controls"));
    const auto monitor = card("External display");
    ASSERT_TRUE(monitor);
    struct Reading {
        std::string control;
        double expected;
    };
    for (const Reading& reading :
         std::vector<Reading>{{"Brightness", 70}, {"Contrast", 50}, {"Volume", 30}}) {
        // Declared outside the lambda so that a failure can report the last value read, or -1 when
        // no slider gave one. An empty optional equals no number, so a missing slider keeps the
        // wait going.
        std::optional<double> value;
        EXPECT_TRUE(AccessibilityClient::waitUntil(
            [&] {
                const auto slider = monitor->find(ATSPI_ROLE_SLIDER, reading.control);
                return slider && (value = slider->value()) == reading.expected;
            },
            after(10s)))
            << reading.control << " reads " << value.value_or(-1);
    }
    EXPECT_TRUE(desktop_.screenshot("desktop-editor.png"));

    // 6. A shortcut recorded and saved.
    const auto record = await(*window, ATSPI_ROLE_PUSH_BUTTON, "Record Shortcut");
    ASSERT_TRUE(record);
    // The click goes to a point on the screen, so a button scrolled out of view has to be brought
    // into it first.
    ASSERT_TRUE(reveal(*window, *record));
    ASSERT_TRUE(click(*record));
    ASSERT_TRUE(keys({"ctrl+alt+k"}));
    const auto hotkey = [&] {
        const auto label = window->find(ATSPI_ROLE_LABEL, "Hotkey", false);
        return label ? label->description() : std::string("none");
    };
    EXPECT_TRUE(
        AccessibilityClient::waitUntil([&] { return hotkey() == "\u2325\u2318K"; }, after(10s)))
        << hotkey();
    // The recorder shows the shortcut once it has stopped listening.
    EXPECT_TRUE(await(*window, ATSPI_ROLE_PUSH_BUTTON, "\u2325\u2318K"));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    ASSERT_TRUE(keys({"ctrl+s"}));
    // The file is read once the editor says the group is saved.
    EXPECT_TRUE(shows(*window, "All changes saved"));
    EXPECT_TRUE(poll(
        [&] {
            // The read is stored in `saved` before the lookup, because `desk` is used after the
            // poll. Looked up in a temporary, it would point into a config that is already gone.
            desk = named(saved = stored(), "Desk");
            return desk != nullptr && desk->hotkey.has_value();
        },
        after(10s)));
    // The poll before only records a failure and goes on, so the pointer is checked again before
    // it is followed.
    ASSERT_TRUE(desk != nullptr && desk->hotkey);
    EXPECT_EQ(desk->hotkey->keyCode, 40U);
    EXPECT_EQ(desk->hotkey->modifiers, 2304U);

    // 7. "Travel" renamed from the list, saved, then deleted from it.
    ASSERT_TRUE(click(*item("Travel")));
    ASSERT_TRUE(
        AccessibilityClient::waitUntil([&] { return groupName() == "Travel"; }, after(10s)));
    // Acts on the row that the click has just selected.
    ASSERT_TRUE(keys({"F2"}));
    // Typed only once the name's field has the focus.
    ASSERT_TRUE(AccessibilityClient::waitUntil(
        [&] {
            const auto field = window->find(ATSPI_ROLE_TEXT, "Group name");
            return field && field->has(ATSPI_STATE_FOCUSED);
        },
        after(10s)))
        << window->outline();
    // No Ctrl+A comes first, yet the name is expected to be exactly "Trip": the field has to open
    // with its old text selected.
    ASSERT_TRUE(type("Trip"));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    ASSERT_TRUE(keys({"ctrl+s"}));
    EXPECT_TRUE(shows(*window, "All changes saved"));
    EXPECT_TRUE(poll([&] { return named(stored(), "Trip") != nullptr; }, after(10s)));
    const auto trip = AccessibilityClient::waitFor([&] { return item("Trip"); }, after(10s));
    ASSERT_TRUE(trip) << list->outline();
    ASSERT_TRUE(click(*trip));
    // No Ctrl+S follows: a deletion from the list is expected to reach both the socket and the
    // file on its own.
    ASSERT_TRUE(keys({"Delete"}));
    std::optional<std::string> listed;
    EXPECT_TRUE(poll(
        [&] {
            listed = ask(R"({"list":{}})");
            // Desk must be in the reply as well, or an empty or failed answer would pass as proof
            // that Trip is gone.
            return listed && listed->find("Desk") != std::string::npos &&
                   listed->find("Trip") == std::string::npos;
        },
        after(10s)))
        << listed.value_or("no reply");
    // The id stays the same through the rename, so Travel's original id is the one to look for
    // among the deleted groups.
    EXPECT_TRUE(
        poll([&] { return stored().deletedGroups.contains(written.groups[2].id); }, after(10s)));
    EXPECT_TRUE(poll([&] { return named(stored(), "Trip") == nullptr; }, after(10s)));

    // 8. "New Group…" opens the picker with its search field focused;
    // Escape leaves it.
    const std::string beforePicking = contents(file());
    const auto newGroup = await(*window, ATSPI_ROLE_PUSH_BUTTON, "New Group\u2026");
    ASSERT_TRUE(newGroup);
    ASSERT_TRUE(click(*newGroup));
    // Searched for under the application and not under the editor's window, as the other dialogs
    // here are.
    const auto sheet = AccessibilityClient::waitFor(
        [&] { return norvane_->find(ATSPI_ROLE_DIALOG, "New Display Group"); }, after(10s));
    ASSERT_TRUE(sheet) << norvane_->outline();
    EXPECT_TRUE(AccessibilityClient::waitUntil(
        [&] {
            const auto search = sheet->find(ATSPI_ROLE_TEXT, "Search");
            return search && search->has(ATSPI_STATE_FOCUSED);
        },
        after(10s)))
        << "the search field has not the focus";
    // Keys go to the window under the pointer.
    const auto sheetAt = sheet->extents();
    ASSERT_TRUE(sheetAt);
    // The last click left the pointer on the editor's button. It now goes to the middle of the
    // dialog, 4 pixels below its top edge, so that Escape reaches the dialog.
    ASSERT_TRUE(desktop_.xdotool(
        {"mousemove", std::to_string(sheetAt->centre().first), std::to_string(sheetAt->y + 4)}));
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_TRUE(AccessibilityClient::waitUntil([&] { return !sheet->isShowing(); }, after(10s)));
    EXPECT_EQ(contents(file()), beforePicking);

    // The picker narrows to a search, and a connected display's clone row
    // makes a group of that display's mode.
    ASSERT_TRUE(click(*newGroup));
    const auto picker = AccessibilityClient::waitFor(
        [&] { return norvane_->find(ATSPI_ROLE_DIALOG, "New Display Group"); }, after(10s));
    ASSERT_TRUE(picker);
    const auto pickerAt = picker->extents();
    ASSERT_TRUE(pickerAt);
    ASSERT_TRUE(desktop_.xdotool(
        {"mousemove", std::to_string(pickerAt->centre().first), std::to_string(pickerAt->y + 4)}));
    // `rfind` with position 0 can match only at the very start, which makes this a prefix test: a
    // row is found without spelling out the rest of its name.
    const auto rowStarting = [&](const std::string& start) {
        return picker->find([&](const Accessible& a) {
            return a.role() == ATSPI_ROLE_PUSH_BUTTON && a.name().rfind(start, 0) == 0;
        });
    };
    // Waits for the full list, so that the row's absence after the search is the work of the
    // search and not of a list still being filled.
    ASSERT_TRUE(AccessibilityClient::waitUntil(
        [&] { return rowStarting("Pro Display XDR").has_value(); }, after(10s)));
    EXPECT_TRUE(desktop_.screenshot("desktop-picker.png"));
    ASSERT_TRUE(type("U27"));
    // One row has to go and another has to stay; an empty result list would not pass.
    EXPECT_TRUE(AccessibilityClient::waitUntil(
        [&] { return !rowStarting("Pro Display XDR") && rowStarting("UltraSharp U2720Q"); },
        after(10s)))
        << picker->outline();
    // The clone row is looked for in the whole list, so the search is cleared first.
    ASSERT_TRUE(keys({"ctrl+a", "BackSpace"}));
    const auto clone = AccessibilityClient::waitFor(
        [&] { return rowStarting("Cloned Display, 3840 \u00D7 2160 \u00B7 60 Hz \u00B7 HiDPI"); },
        after(10s));
    ASSERT_TRUE(clone) << picker->outline();
    ASSERT_TRUE(click(*clone));
    EXPECT_TRUE(AccessibilityClient::waitUntil([&] { return !picker->isShowing(); }, after(10s)));
    // Points into `saved`, which must not be assigned again while this is in use.
    const DisplayGroup* cloned = nullptr;
    EXPECT_TRUE(poll(
        [&] {
            saved = stored();
            const auto found =
                std::find_if(saved.groups.begin(), saved.groups.end(), [&](const DisplayGroup& g) {
                    // Tells the new group by its content, as its name is not known beforehand.
                    // Desk also has one virtual display, but that one is 2560 wide by now.
                    return g.displays.size() == 1 && g.displays[0].pixelWidth == 3840;
                });
            cloned = found != saved.groups.end() ? &*found : nullptr;
            return cloned != nullptr;
        },
        after(10s)));
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->displays[0].pixelHeight, 2160);
    EXPECT_EQ(cloned->displays[0].refreshRate, 60);
    EXPECT_TRUE(cloned->displays[0].hiDPI);
    EXPECT_TRUE(AccessibilityClient::waitFor([&] { return item(cloned->name); }, after(10s)))
        << list->outline();

    // A custom display added to it, then reverted.
    const auto addDisplay = await(*window, ATSPI_ROLE_PUSH_BUTTON, "Add Display\u2026");
    ASSERT_TRUE(addDisplay);
    ASSERT_TRUE(reveal(*window, *addDisplay));
    ASSERT_TRUE(click(*addDisplay));
    const auto adding = AccessibilityClient::waitFor(
        [&] { return norvane_->find(ATSPI_ROLE_DIALOG, "Add a Display"); }, after(10s));
    ASSERT_TRUE(adding) << norvane_->outline();
    const auto custom = await(*adding, ATSPI_ROLE_PUSH_BUTTON, "Custom");
    ASSERT_TRUE(custom) << adding->outline();
    ASSERT_TRUE(click(*custom));
    for (const auto& [field, value] :
         std::vector<std::pair<std::string, std::string>>{{"Width", "2560"}, {"Height", "1440"}}) {
        const auto entry = await(*adding, ATSPI_ROLE_TEXT, field);
        ASSERT_TRUE(entry) << adding->outline();
        ASSERT_TRUE(reveal(*adding, *entry));
        ASSERT_TRUE(click(*entry));
        ASSERT_TRUE(keys({"ctrl+a"}));
        ASSERT_TRUE(type(value));
    }
    const auto addCustom = await(*adding, ATSPI_ROLE_PUSH_BUTTON, "Add Custom Display");
    ASSERT_TRUE(addCustom) << adding->outline();
    ASSERT_TRUE(reveal(*adding, *addCustom));
    EXPECT_TRUE(AccessibilityClient::waitUntil([&] { return addCustom->isEnabled(); }, after(10s)));
    ASSERT_TRUE(click(*addCustom));
    EXPECT_TRUE(AccessibilityClient::waitUntil([&] { return !adding->isShowing(); }, after(10s)))
        << adding->outline();
    // The card is named after the two numbers typed in, since the test gave the display no name.
    EXPECT_TRUE(card("2560 \u00D7 1440")) << window->outline();
    const auto revertAdded = await(*window, ATSPI_ROLE_PUSH_BUTTON, "Revert");
    ASSERT_TRUE(revertAdded);
    ASSERT_TRUE(reveal(*window, *revertAdded));
    ASSERT_TRUE(click(*revertAdded));
    EXPECT_TRUE(hides(*window, "2560 \u00D7 1440"));

    // 9. An unsaved width, the window closed by Ctrl+W, a group added to the
    // file meanwhile: the reopened window is the same one, lists the new
    // group and shows the stored width.
    ASSERT_TRUE(click(*item("Desk")));
    ASSERT_TRUE(AccessibilityClient::waitUntil([&] { return groupName() == "Desk"; }, after(10s)));
    const auto studioAgain = card("Studio");
    ASSERT_TRUE(studioAgain);
    // The last argument lets the search find objects that are not showing. It is needed further
    // down, where the same field is read while the window is closed.
    const auto widthAgain = [&] { return studioAgain->find(ATSPI_ROLE_TEXT, "Width", false); };
    ASSERT_TRUE(widthAgain());
    ASSERT_TRUE(reveal(*window, *widthAgain()));
    ASSERT_TRUE(click(*widthAgain()));
    ASSERT_TRUE(keys({"ctrl+a"}));
    ASSERT_TRUE(type("3000"));
    ASSERT_TRUE(keys({"Return"}));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    // Returns X window ids, which allow a stronger check than a title: the same id after reopening
    // means the window was kept and not made anew.
    const auto editorWindows = [&] {
        return desktop_.search({"--onlyvisible", "--name", "^Display Groups$"});
    };
    const auto before = editorWindows();
    ASSERT_EQ(before.size(), 1U);
    ASSERT_TRUE(keys({"ctrl+w"}));
    EXPECT_TRUE(AccessibilityClient::waitUntil([&] { return !window->isShowing(); }, after(10s)));
    EXPECT_TRUE(poll([&] { return editorWindows().empty(); }, after(10s)));

    // Starts from what is stored now, so the save adds one group and keeps the rest. The 3000
    // typed in the editor is not part of it.
    Config outside = stored();
    DisplayGroup later;
    later.id = CoreTypes::Uuid::random();
    later.name = "Later";
    later.modifiedAt = DisplayGroup::stamp(CoreTypes::Date::fromUnixSeconds(1'700'000'000));
    outside.groups.push_back(later);
    Persistence::ConfigStore(supportFolder(home_.path())).save(outside);
    // Once the app lists the new group it has taken in the changed file; only then does its
    // absence from the editor's list prove anything.
    EXPECT_TRUE(poll(
        [&] {
            listed = ask(R"({"list":{}})");
            return listed && listed->find("Later") != std::string::npos;
        },
        after(10s)))
        << listed.value_or("no reply");
    // The reload passed the hidden, dirty editor by.
    EXPECT_FALSE(list->find(ATSPI_ROLE_LIST_ITEM, "Later", false));
    EXPECT_EQ(widthAgain()->textContents(), "3000");

    const auto reopened = openEditor();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(editorWindows(), before);
    EXPECT_TRUE(AccessibilityClient::waitFor([&] { return item("Later"); }, after(10s)))
        << list->outline();
    // Finds card and field anew each time, as the reopened window may have rebuilt them. "none"
    // means there was no such field, an empty text that it could not be read.
    const auto shownWidth = [&]() -> std::string {
        const auto studioNow = reopened->find(ATSPI_ROLE_PANEL, "Studio");
        const auto field =
            studioNow ? studioNow->find(ATSPI_ROLE_TEXT, "Width", false) : std::nullopt;
        return field ? field->textContents().value_or("") : "none";
    };
    // 2560 is the width saved in step 3; the unsaved 3000 has to be gone.
    EXPECT_TRUE(AccessibilityClient::waitUntil([&] { return shownWidth() == "2560"; }, after(10s)))
        << shownWidth();
}

// A reader pressed "New Group…" as the editor closed: the press came after
// the window had gone.
class EditorSheetOnTheDesktop : public EditorOnTheDesktop {};

// Keeps hold of the button while its window is closed, presses it through the accessibility bus,
// and checks that no picker appears. The tray shortcuts then have to work, and the same press on
// the reopened editor has to open the picker, which shows that the press itself is a working one.
TEST_F(EditorSheetOnTheDesktop, APressOnAClosedEditorOpensNoPickerAndTheTrayKeysStillWork) {
    const auto window = openEditor();
    ASSERT_TRUE(window) << "no window named \"Display Groups\"";
    const auto newGroup = await(*window, ATSPI_ROLE_PUSH_BUTTON, "New Group\u2026");
    ASSERT_TRUE(newGroup) << window->outline();
    const auto home = await(*window, ATSPI_ROLE_LIST_ITEM, "Home");
    ASSERT_TRUE(home);
    // Keys go to the window under the pointer.
    ASSERT_TRUE(click(*home));
    ASSERT_TRUE(keys({"ctrl+w"}));
    ASSERT_TRUE(AccessibilityClient::waitUntil([&] { return !window->isShowing(); }, after(10s)));

    // The closed window stays in the tree, and so does its button.
    ASSERT_TRUE(newGroup->act("Press"));
    // Asks the X server itself, so a picker that was mapped would be noticed even if it were
    // missing from the accessibility tree.
    const auto pickers = [&] {
        std::vector<std::string> shown;
        for (const auto& id : desktop_.search({"--onlyvisible", "--name", "^New Display Group$"})) {
            shown.push_back(id);
        }
        return shown;
    };
    // Each key is pressed in the tray's menu, which opens only once the app
    // has handled the press.
    const auto pressInTheMenu = [&](const std::string& key) {
        return pressInTrayMenu(desktop_, icon_, key, after(30s));
    };
    ASSERT_EQ(pressInTheMenu("ctrl+comma"), "");
    EXPECT_TRUE(AccessibilityClient::waitFor(
        [&] { return showingFrame(*norvane_, "Norvane Settings"); }, after(20s)))
        << "Ctrl+, opened no settings window\n"
        << norvane_->outline();
    // Checked only after the settings window has appeared: by then the app has dealt with the
    // earlier press, so a picker would have had its chance to open.
    EXPECT_EQ(pickers(), std::vector<std::string>{}) << "the picker opened without its editor";
    EXPECT_FALSE(norvane_->find(ATSPI_ROLE_DIALOG, "New Display Group"));

    ASSERT_EQ(pressInTheMenu("ctrl+d"), "");
    const auto reopened = AccessibilityClient::waitFor(
        [&] { return showingFrame(*norvane_, "Display Groups"); }, after(20s));
    ASSERT_TRUE(reopened) << "Ctrl+D opened no group editor\n" << norvane_->outline();
    EXPECT_EQ(pickers(), std::vector<std::string>{});

    // The editor, shown again, opens its picker as before.
    const auto again = await(*reopened, ATSPI_ROLE_PUSH_BUTTON, "New Group\u2026");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->act("Press"));
    EXPECT_TRUE(AccessibilityClient::waitFor(
        [&] { return norvane_->find(ATSPI_ROLE_DIALOG, "New Display Group"); }, after(10s)))
        << norvane_->outline();
}

const DisplayRef kBuiltin = DisplayRef::physical("4A1B6C2E-8F3D-4E57-9A61-0C2B7D9E3F10");
const DisplayRef kMonitor = DisplayRef::physical("9C3E5A71-2B4D-4F68-8E19-6D0A3B5C7E21");
/// Studio's top edge: raised so far on the monitor's right that a drag by
/// (-200, +150) pixels at the canvas's scale lands it just under the monitor,
/// within snapping distance of the monitor's bottom edge.
constexpr double kStudioTop = -45;

/// "Desk" with every display arranged: the built-in panel main at (0, 0),
/// the monitor on its right, "Studio" on the monitor's right.
Config arranged() {
    // The displays stand edge to edge: the panel is 1512 wide, so the monitor starts at x 1512,
    // and with its width of 1920 Studio starts at 1512 + 1920 = 3432. Only Desk changes; the main
    // display moves from Studio to the panel.
    Config config = fixture();
    DisplayGroup& desk = config.groups[1];
    const DisplayRef studio = DisplayRef::virtualDisplay(desk.displays[0].id);
    desk.mainDisplayRef = kBuiltin;
    desk.layout = {{kBuiltin, {0, 0}}, {kMonitor, {1512, 0}}, {studio, {3432, kStudioTop}}};
    return config;
}

/// Whether two rectangles share a stretch of edge without overlapping.
bool touches(const CoreTypes::Rect& a, const CoreTypes::Rect& b) {
    // Each value is the signed overlap along one axis: positive when they overlap, 0 when the
    // edges meet, negative when there is a gap. For the monitor at (1512, 0) and Studio at (2000,
    // 1080), both 1920 by 1080, across is 3432 - 2000 = 1432 and down is 1080 - 1080 = 0, so they
    // touch. Two that meet only at a corner give 0 and 0, which does not count.
    const double across = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double down = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return (across == 0 && down > 0) || (down == 0 && across > 0);
}

// Runs the same session with the arranged Desk as the configuration on disk when the app starts.
class EditorCanvasOnTheDesktop : public EditorOnTheDesktop {
protected:
    EditorCanvasOnTheDesktop() : EditorOnTheDesktop(arranged()) {}
};

// Moves Studio by mouse, saves, activates, then moves it by keys. The place where the drag landed
// is read from the file and becomes the starting point for the nudges at the end.
TEST_F(EditorCanvasOnTheDesktop, DragsAndNudgesTilesAndSavesTheArrangement) {
    const DisplayRef studioRef = DisplayRef::virtualDisplay(written_.groups[1].displays[0].id);
    const auto window = openEditor();
    ASSERT_TRUE(window) << "no window named \"Display Groups\"";
    const auto list = await(*window, ATSPI_ROLE_LIST, "Groups");
    ASSERT_TRUE(list) << window->outline();
    const auto desk = list->find(ATSPI_ROLE_LIST_ITEM, "Desk");
    ASSERT_TRUE(desk);
    ASSERT_TRUE(click(*desk));

    // The canvas: a grouping (a panel to AT-SPI) of one button per display.
    const auto canvas = await(*window, ATSPI_ROLE_PANEL, "Display arrangement");
    ASSERT_TRUE(canvas) << window->outline();
    // The tiles may arrive after the canvas: wait for them before reading the set.
    EXPECT_TRUE(AccessibilityClient::waitUntil(
        [&] { return canvas->find(ATSPI_ROLE_PUSH_BUTTON, "Studio").has_value(); }, after(10s)));
    std::set<std::string> tiles;
    for (const Accessible& child : canvas->children()) {
        if (child.role() == ATSPI_ROLE_PUSH_BUTTON) {
            tiles.insert(child.name());
        }
    }
    // The canvas has to hold at least these three; a further tile would not fail the test. The
    // names differ from those on the cards, which say "Built-in display" and "External display".
    for (const std::string name : {"Studio", "Built-in Retina Display", "U27 4K Monitor"}) {
        EXPECT_TRUE(tiles.contains(name)) << name << '\n' << canvas->outline();
    }
    const auto tile = [&](const std::string& name) {
        return canvas->find(ATSPI_ROLE_PUSH_BUTTON, name);
    };

    // Studio dragged down and left in steps, then saved.
    const auto from = tile("Studio") ? tile("Studio")->extents() : std::nullopt;
    const auto monitorAt =
        tile("U27 4K Monitor") ? tile("U27 4K Monitor")->extents() : std::nullopt;
    ASSERT_TRUE(from && monitorAt);
    const auto [x, y] = from->centre();
    // The button stays down after this xdotool call ends, so the separate calls that follow form
    // one drag until the mouseup.
    ASSERT_TRUE(
        desktop_.xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}));
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step) {
        // Ten short moves with a pause after each let the app see a path and not one jump. Step 3
        // is at (-60, +45) from the start and step 10 exactly at (-200, +150).
        ASSERT_TRUE(desktop_.xdotool({"mousemove", std::to_string(x - 200 * step / steps),
                                      std::to_string(y + 150 * step / steps), "sleep", "0.05"}));
    }
    ASSERT_TRUE(desktop_.xdotool({"mouseup", "1"}));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    ASSERT_TRUE(keys({"ctrl+s"}));
    EXPECT_TRUE(shows(*window, "All changes saved"));
    // Returns a copy, because the config it comes from ends with the call. Without a Desk the map
    // is empty, so `contains` has to come before `at`.
    const auto layoutOf = [&]() -> std::map<DisplayRef, CoreTypes::Point> {
        const Config config = stored();
        const DisplayGroup* group = named(config, "Desk");
        return group ? group->layout : std::map<DisplayRef, CoreTypes::Point>{};
    };
    std::map<DisplayRef, CoreTypes::Point> layout;
    // Ends the test on failure, since everything below needs Studio's new place.
    ASSERT_TRUE(poll(
        [&] {
            layout = layoutOf();
            return layout.contains(studioRef) &&
                   layout.at(studioRef) != CoreTypes::Point{3432, kStudioTop};
        },
        after(10s)))
        << contents(file());
    const CoreTypes::Point dropped = layout.at(studioRef);
    EXPECT_EQ(dropped.x, std::floor(dropped.x));
    EXPECT_EQ(dropped.y, std::floor(dropped.y));
    EXPECT_EQ(layout.at(kBuiltin), (CoreTypes::Point{0, 0}));
    EXPECT_EQ(layout.at(kMonitor), (CoreTypes::Point{1512, 0}));
    const CoreTypes::Rect studioFrame{dropped, {1920, 1080}};
    const CoreTypes::Rect builtinFrame{{0, 0}, {1512, 982}};
    const CoreTypes::Rect monitorFrame{{1512, 0}, {1920, 1080}};
    // Either neighbour will do: the exact landing point depends on the scale of the canvas, which
    // the message reports. The edges must meet exactly, so a drop left a little apart fails.
    EXPECT_TRUE(touches(studioFrame, monitorFrame) || touches(studioFrame, builtinFrame))
        << dropped.x << ", " << dropped.y << " at the canvas's scale " << monitorAt->width / 1920.0;
    EXPECT_TRUE(desktop_.screenshot("desktop-editor-canvas.png"));

    // Activated, the machine runs the saved arrangement.
    const auto activate = await(*window, ATSPI_ROLE_PUSH_BUTTON, "Activate");
    ASSERT_TRUE(activate);
    ASSERT_TRUE(click(*activate));
    EXPECT_EQ(awaitActive("Desk"), "");
    const auto displays = ask(R"({"displays":{}})");
    ASSERT_TRUE(displays);
    // The machine runs the group's three displays, the panel main: the
    // reply names no places, which stay those saved.
    std::map<std::string, std::pair<bool, std::int64_t>> running;
    // Malformed JSON or a missing key throws, and GoogleTest reports that as a failure of this
    // test.
    const auto reply = nlohmann::json::parse(*displays);
    for (const auto& display : reply.at("displays").at("_0")) {
        running[display.at("ref").get<std::string>()] = {
            display.at("isMain").get<bool>(), display.at("pointWidth").get<std::int64_t>()};
    }
    using Running = std::map<std::string, std::pair<bool, std::int64_t>>;
    // The maps are compared whole, so a missing display, an extra one or a second main one fails.
    EXPECT_EQ(running, (Running{{CoreTypes::DisplayRefKey::string(kBuiltin), {true, 1512}},
                                {CoreTypes::DisplayRefKey::string(kMonitor), {false, 1920}},
                                {CoreTypes::DisplayRefKey::string(studioRef), {false, 1920}}}))
        << *displays;
    // Activating must not write a different arrangement back to the file.
    EXPECT_EQ(layoutOf(), layout);

    // Three nudges to the right are one step to undo; two more are saved.
    const auto studio = tile("Studio");
    ASSERT_TRUE(studio);
    ASSERT_TRUE(click(*studio));
    // Taken after the click, so it also shows that selecting the tile is not what moves it later.
    const auto before = studio->extents();
    ASSERT_TRUE(keys({"Right", "Right", "Right"}));
    EXPECT_TRUE(
        AccessibilityClient::waitUntil([&] { return studio->extents() != before; }, after(10s)));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    // A single undo has to take back all three nudges; if each were a step of its own, Studio
    // would stay two nudges to the right.
    ASSERT_TRUE(keys({"ctrl+z"}));
    EXPECT_TRUE(
        AccessibilityClient::waitUntil([&] { return studio->extents() == before; }, after(10s)))
        << "the undo did not put Studio back";
    ASSERT_TRUE(keys({"Right", "Right"}));
    EXPECT_TRUE(
        AccessibilityClient::waitUntil([&] { return studio->extents() != before; }, after(10s)));
    EXPECT_TRUE(shows(*window, "Unsaved changes"));
    ASSERT_TRUE(keys({"ctrl+s"}));
    EXPECT_TRUE(shows(*window, "All changes saved"));
    EXPECT_TRUE(poll(
        [&] {
            layout = layoutOf();
            // Two nudges add 20, so each is worth 10 points: a Studio dropped at x 1600 is stored
            // at 1620. The height must not change, and the undone nudges must not count.
            return layout.contains(studioRef) &&
                   layout.at(studioRef) == CoreTypes::Point{dropped.x + 20, dropped.y};
        },
        after(10s)))
        << layout[studioRef].x << ", " << layout[studioRef].y;
}

}  // namespace
}  // namespace norvane::testing
